"""Precision, recall, F1 and support per class, their macro and weighted
averages, and the confusion matrix, with the conventions of
scikit-learn's `classification_report` (a class never predicted has
precision 0; averages over the classes given). Written here because
python3-sklearn cannot be installed beside libboost1.81-dev on Debian 12
(python3-scipy needs python3-pythran, which needs libboost-dev 1.74)."""


def confusion(truth, predicted, classes):
    """matrix[i][j]: utterances of class i predicted as class j."""
    index = {c: i for i, c in enumerate(classes)}
    matrix = [[0] * len(classes) for _ in classes]
    for t, p in zip(truth, predicted):
        matrix[index[t]][index[p]] += 1
    return matrix


def per_class(truth, predicted, classes):
    matrix = confusion(truth, predicted, classes)
    rows = {}
    for i, c in enumerate(classes):
        hits = matrix[i][i]
        said = sum(matrix[k][i] for k in range(len(classes)))
        support = sum(matrix[i])
        precision = hits / said if said else 0.0
        recall = hits / support if support else 0.0
        f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
        rows[c] = {"precision": precision, "recall": recall, "f1": f1, "support": support}
    total = sum(r["support"] for r in rows.values())

    # Averages of the unrounded figures; everything rounded to 4 decimals.
    def average(weights):
        norm = sum(weights.values())
        return {k: round(sum(rows[c][k] * weights[c] for c in classes) / norm, 4) if norm else 0.0
                for k in ("precision", "recall", "f1")}
    macro = average({c: 1 for c in classes})
    weighted = average({c: rows[c]["support"] for c in classes})
    macro["support"] = weighted["support"] = total
    rounded = {c: {k: round(v, 4) if k != "support" else v for k, v in r.items()}
               for c, r in rows.items()}
    return {"per_class": rounded, "macro": macro, "weighted": weighted}
