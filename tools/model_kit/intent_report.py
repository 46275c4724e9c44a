"""The evaluation report of an intent classifier on labelled utterances.

`evaluate(model, rows, ...)` measures a model (ModelDirectory: a trained
directory read with python3-torch; ServiceModel: a running service asked
over HTTP) on (utterance, intent) rows, intent `ofc` for out-of-context
ones, and returns the figures; `write(report, directory)` writes
`report.json` and a self-contained `report.html` (tables, and plots drawn
by python3-matplotlib as SVG inside the page: nothing to fetch to view it).

What the figures mean is told in docs/evaluation.md. The classifier-alone
figures (accuracy, calibration errors) are over the in-context utterances;
the out-of-context decision is the service's: nearest training sentence by
inner product, its label `ofc` or `ambig` answers so, otherwise a
similarity rounded to one decimal below `ofc_threshold` answers `ofc`.
"""
import csv
import html
import io
import json
import math
import pathlib
import urllib.request

import classification_metrics as metrics

EXTRA_INTENTS = ("ambig", "ofc")
OUT_OF_CONTEXT = "ofc"
ECE_BINS = 15
WRONG_SHOWN = 100


class Prediction:
    """What a model answers for one utterance: probabilities over its
    classes before calibration, and the out-of-context detector's nearest
    training sentence (similarity and label; None when unknown)."""

    def __init__(self, probabilities, similarity=None, nearest=None):
        self.probabilities, self.similarity, self.nearest = probabilities, similarity, nearest


class ModelDirectory:
    """A classifier directory as train_intents.py writes it (model.pt,
    classes.txt, calibration.json, and for the detector train.csv and
    encoder/), read with the service's normalisation and tokenizer."""

    def __init__(self, directory, tokenizer_dir, max_length, table=None, encoder_dir=None):
        import torch
        import make_demo_intents as kit
        self.torch, self.kit = torch, kit
        directory = pathlib.Path(directory)
        self.name = directory.name
        self.classes = (directory / "classes.txt").read_text(encoding="utf-8").strip().split(",")
        self.model = torch.jit.load(str(directory / "model.pt"))
        calibration = directory / "calibration.json"
        self.temperature = json.loads(calibration.read_text())["temperature"] \
            if calibration.exists() else 1.0
        self.tokenizer = kit.WordPiece(
            (pathlib.Path(tokenizer_dir) / "vocab.txt").read_text(encoding="utf-8")
            .split("\n")[:-1])
        self.max_length = max_length
        table = pathlib.Path(table) if table else directory / "train.csv"
        encoder_dir = pathlib.Path(encoder_dir) if encoder_dir else directory / "encoder"
        self.table = None
        if table.exists() and (encoder_dir / "model.pt").exists():
            with open(table, encoding="utf-8") as f:
                self.table = [(r[0], r[1]) for r in list(csv.reader(f, delimiter=";"))[1:]]
            self.encoder = torch.jit.load(str(encoder_dir / "model.pt"))
            self.encoder_tokenizer = kit.WordPiece(
                (encoder_dir / "vocab.txt").read_text(encoding="utf-8").split("\n")[:-1])
            self.table_vectors = self._run(self.encoder, self.encoder_tokenizer,
                                           [t for t, _ in self.table])

    def _run(self, model, tokenizer, texts):
        out = []
        with self.torch.no_grad():
            for b in range(0, len(texts), 64):
                ids, mask = self.kit.batch_tensors(
                    [tokenizer.row(t, self.max_length) for t in texts[b:b + 64]],
                    tokenizer.ids["[PAD]"])
                out.append(model(ids, mask).to(self.torch.float64))
        return self.torch.cat(out)

    def predict(self, texts):
        norm = [self.kit.normalise(t) for t in texts]
        probabilities = self._run(self.model, self.tokenizer, norm)
        similarity = [None] * len(texts)
        nearest = [None] * len(texts)
        if self.table is not None:
            s = self._run(self.encoder, self.encoder_tokenizer, norm) @ self.table_vectors.t()
            best = s.argmax(dim=1).tolist()
            similarity = [float(s[i, j]) for i, j in enumerate(best)]
            nearest = [self.table[j][1] for j in best]
        return [Prediction(p, s, n) for p, s, n in zip(probabilities.tolist(), similarity, nearest)]


class ServiceModel:
    """A classifier of a running service: POST /intent/ with a ranking of
    every class. The service answers calibrated confidences, so the figures
    before calibration are those after (temperature 1 here); `similarity`
    is there when the service's out-of-context mode is on."""

    def __init__(self, url, token, model, classes):
        self.url, self.token, self.name = url.rstrip("/"), token, model
        self.classes, self.temperature = classes, 1.0

    def _ask(self, text):
        body = json.dumps({"text": text, "model": self.name, "client": "evaluate",
                           "regex": "", "ranking": min(20, len(self.classes))}).encode("utf-8")
        request = urllib.request.Request(self.url + "/intent/", data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        if self.token:
            request.add_header("Authorization", f"Bearer {self.token}")
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def predict(self, texts):
        out = []
        for text in texts:
            answer = self._ask(text)
            p = [0.0] * len(self.classes)
            for r in answer.get("ranking", []):
                if r["intent"] in self.classes:
                    p[self.classes.index(r["intent"])] = r["confidence"]
            result = answer["result"]
            nearest = result if result in EXTRA_INTENTS else None
            if not answer.get("ranking") and result in self.classes:
                p[self.classes.index(result)] = 1.0
            out.append(Prediction(p, answer.get("similarity"), nearest))
        return out


def softmax_at(probabilities, temperature):
    """softmax(log p / T): the service's calibrated confidences."""
    logs = [math.log(max(p, 1e-30)) / temperature for p in probabilities]
    top = max(logs)
    e = [math.exp(v - top) for v in logs]
    return [v / sum(e) for v in e]


def ofc_decision(prediction, threshold):
    """The service's out-of-context rule (True: answered without the
    classifier). Unknown similarity: never."""
    if prediction.nearest in EXTRA_INTENTS:
        return True
    if prediction.similarity is None:
        return False
    return float("%.1f" % prediction.similarity) < threshold


def reliability(confidences, correct):
    """Per bin (ECE_BINS equal widths): (mean confidence, accuracy, count);
    and the expected calibration error."""
    bins, error, n = [], 0.0, len(confidences)
    for b in range(ECE_BINS):
        low, high = b / ECE_BINS, (b + 1) / ECE_BINS
        inside = [i for i, c in enumerate(confidences) if (low < c <= high or (b == 0 and c <= high))]
        if inside:
            conf = sum(confidences[i] for i in inside) / len(inside)
            acc = sum(correct[i] for i in inside) / len(inside)
            error += len(inside) / n * abs(conf - acc)
            bins.append((round(conf, 4), round(acc, 4), len(inside)))
        else:
            bins.append((None, None, 0))
    return bins, round(error, 4)


def ofc_sweep(predictions, rows, classes, threshold_marked):
    """Per tenth: coverage (share of all utterances answered with an
    intent), accuracy of those answers, out-of-context precision, recall."""
    points = []
    for tenth in range(0, 11):
        t = tenth / 10
        answered = right = said = hits = 0
        for p, (_, label) in zip(predictions, rows):
            if ofc_decision(p, t):
                said += 1
                hits += label == OUT_OF_CONTEXT
            else:
                answered += 1
                right += classes[max(range(len(classes)), key=lambda k: p.probabilities[k])] == label
        real = sum(l == OUT_OF_CONTEXT for _, l in rows)
        points.append({"value": t, "coverage": round(answered / len(rows), 4),
                       "accuracy": round(right / answered, 4) if answered else None,
                       "ofc_precision": round(hits / said, 4) if said else 1.0,
                       "ofc_recall": round(hits / real, 4) if real else 1.0,
                       "configured": abs(t - threshold_marked) < 1e-9})
    return points


def margin_sweep(confidences, correct, margin_marked):
    """Per margin: coverage (share of in-context utterances whose two best
    confidences differ by more than it: not ambiguous) and accuracy there."""
    points = []
    margins = sorted({round(m * 0.02, 2) for m in range(0, 46)} | {round(margin_marked, 4)})
    for m in margins:
        kept = [i for i, c in enumerate(confidences) if c[0] - c[1] > m]
        points.append({"value": m, "coverage": round(len(kept) / len(confidences), 4),
                       "accuracy": round(sum(correct[i] for i in kept) / len(kept), 4)
                       if kept else None, "configured": abs(m - margin_marked) < 1e-9})
    return points


def reaching(points, target, best_is_low):
    """The value with the most coverage whose accuracy reaches `target`."""
    good = [p for p in points if p["accuracy"] is not None and p["accuracy"] >= target]
    if not good:
        return None
    return max(good, key=lambda p: (p["coverage"], -p["value"] if best_is_low else p["value"]))[
        "value"]


def evaluate(model, rows, ofc_threshold, ambiguity_margin, target_accuracy, title):
    classes = model.classes
    predictions = model.predict([t for t, _ in rows])
    inside = [i for i, (_, l) in enumerate(rows) if l != OUT_OF_CONTEXT]
    unknown = sorted({rows[i][1] for i in inside} - set(classes))
    if unknown:
        raise ValueError(f"labels that are not classes of the model: {', '.join(unknown)}")
    truth = [rows[i][1] for i in inside]
    raw = [predictions[i].probabilities for i in inside]
    calibrated = [softmax_at(p, model.temperature) for p in raw]
    predicted = [classes[max(range(len(classes)), key=lambda k: p[k])] for p in raw]
    correct = [int(a == b) for a, b in zip(predicted, truth)]
    scores = metrics.per_class(truth, predicted, classes)
    matrix = metrics.confusion(truth, predicted, classes)

    top = [sorted(range(len(classes)), key=lambda k: -p[k]) for p in calibrated]
    wrong = sorted(
        ({"text": rows[i][0], "intent": truth[n], "predicted": predicted[n],
          "confidence": round(calibrated[n][top[n][0]], 4),
          "top3": [[classes[k], round(calibrated[n][k], 4)] for k in top[n][:3]]}
         for n, i in enumerate(inside) if not correct[n]),
        key=lambda w: -w["confidence"])
    pairs = sorted(((matrix[a][b], classes[a], classes[b]) for a in range(len(classes))
                    for b in range(len(classes)) if a != b and matrix[a][b]), reverse=True)[:10]
    confused = [{"intent": a, "predicted": b, "count": n,
                 "examples": [w["text"] for w in wrong if w["intent"] == a and
                              w["predicted"] == b][:3]} for n, a, b in pairs]

    before_bins, ece_before = reliability([max(p) for p in raw], correct)
    after_bins, ece_after = reliability([max(p) for p in calibrated], correct)
    two_best = [sorted(p, reverse=True)[:2] + [0.0] for p in calibrated]
    margins = margin_sweep(two_best, correct, ambiguity_margin)
    has_detector = any(p.similarity is not None or p.nearest for p in predictions)
    sweep = ofc_sweep(predictions, rows, classes, ofc_threshold) if has_detector else []
    at_threshold = next((p for p in sweep if p["configured"]), None)
    with_ofc = None
    if has_detector:
        right = 0
        for p, (_, label) in zip(predictions, rows):
            said = ofc_decision(p, ofc_threshold)
            best = classes[max(range(len(classes)), key=lambda k: p.probabilities[k])]
            right += said if label == OUT_OF_CONTEXT else (not said and best == label)
        with_ofc = round(right / len(rows), 4)
    return {
        "title": title,
        "model": model.name,
        "classes": classes,
        "utterances": len(rows),
        "in_context": len(inside),
        "out_of_context": len(rows) - len(inside),
        "accuracy": round(sum(correct) / len(correct), 4) if correct else None,
        "accuracy_with_ofc": with_ofc,
        "per_intent": scores["per_class"],
        "macro": scores["macro"],
        "weighted": scores["weighted"],
        "confusion_matrix": matrix,
        "most_confused": confused,
        "wrong": wrong,
        "temperature": model.temperature,
        "ece_before": ece_before,
        "ece_after": ece_after,
        "reliability_before": before_bins,
        "reliability_after": after_bins,
        "confidence_right": [round(calibrated[n][top[n][0]], 4) for n in range(len(inside))
                             if correct[n]],
        "confidence_wrong": [w["confidence"] for w in wrong],
        "ofc_threshold": ofc_threshold,
        "ofc_precision": at_threshold["ofc_precision"] if at_threshold else None,
        "ofc_recall": at_threshold["ofc_recall"] if at_threshold else None,
        "ofc_sweep": sweep,
        "ambiguity_margin": ambiguity_margin,
        "margin_sweep": margins,
        "target_accuracy": target_accuracy,
        "ofc_threshold_reaching_target": reaching(sweep, target_accuracy, True),
        "margin_reaching_target": reaching(margins, target_accuracy, True),
    }


# --- The page ----------------------------------------------------------------

def _svg(figure) -> str:
    import matplotlib.pyplot as plt
    buffer = io.StringIO()
    figure.savefig(buffer, format="svg", bbox_inches="tight")
    plt.close(figure)
    text = buffer.getvalue()
    return text[text.index("<svg"):]


def plots(report):
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "corvanel"  # the same page from the same figures
    import matplotlib.pyplot as plt
    classes, matrix = report["classes"], report["confusion_matrix"]
    out = {}

    size = max(4.0, 0.55 * len(classes) + 2)
    fig, ax = plt.subplots(figsize=(size, size * 0.85))
    image = ax.imshow(matrix, cmap="Blues")
    ax.set_xticks(range(len(classes)), classes, rotation=60, ha="right")
    ax.set_yticks(range(len(classes)), classes)
    ax.set_xlabel("predicted")
    ax.set_ylabel("true intent")
    top = max((max(r) for r in matrix), default=0)
    for a, row in enumerate(matrix):
        for b, n in enumerate(row):
            if n:
                ax.text(b, a, str(n), ha="center", va="center", fontsize=8,
                        color="white" if n > top / 2 else "black")
    fig.colorbar(image, ax=ax, fraction=0.046)
    out["confusion"] = _svg(fig)

    fig, ax = plt.subplots(figsize=(5, 4.5))
    ax.plot([0, 1], [0, 1], ":", color="grey", label="perfect")
    for key, name in (("reliability_before", f"before (ECE {report['ece_before']})"),
                      ("reliability_after", f"after, T={report['temperature']} "
                                            f"(ECE {report['ece_after']})")):
        points = [(c, a) for c, a, n in report[key] if n]
        ax.plot([c for c, _ in points], [a for _, a in points], "o-", label=name)
    ax.set_xlabel("confidence")
    ax.set_ylabel("accuracy")
    ax.legend()
    out["reliability"] = _svg(fig)

    fig, ax = plt.subplots(figsize=(6, 3.5))
    edges = [b / 20 for b in range(21)]
    ax.hist([report["confidence_right"], report["confidence_wrong"]], bins=edges,
            label=["right", "wrong"], color=["#3a7", "#c44"])
    ax.set_xlabel("confidence of the answer")
    ax.set_ylabel("utterances")
    ax.legend()
    out["histogram"] = _svg(fig)

    for key, name in (("ofc_sweep", "ofc_threshold"), ("margin_sweep", "ambiguity margin")):
        points = [p for p in report[key] if p["accuracy"] is not None]
        if not points:
            continue
        fig, ax = plt.subplots(figsize=(5, 4))
        ax.plot([p["coverage"] for p in points], [p["accuracy"] for p in points], "o-")
        for p in points:
            ax.annotate(f"{p['value']:g}", (p["coverage"], p["accuracy"]), fontsize=7,
                        textcoords="offset points", xytext=(3, 3))
            if p["configured"]:
                ax.plot(p["coverage"], p["accuracy"], "s", color="red", markersize=10,
                        fillstyle="none", label=f"configured ({p['value']:g})")
        ax.axhline(report["target_accuracy"], color="grey", linestyle=":",
                   label=f"target accuracy {report['target_accuracy']}")
        ax.set_xlabel("coverage")
        ax.set_ylabel("accuracy of the answers")
        ax.set_title(name)
        ax.legend(fontsize=8)
        out[key] = _svg(fig)
    return out


STYLE = ("body{font-family:sans-serif;margin:2em;max-width:75em}table{border-collapse:collapse;"
         "margin:1em 0}td,th{border:1px solid #ccc;padding:.25em .6em;text-align:left}"
         "th{background:#eee}svg{max-width:100%;height:auto}")


def _pct(x):
    return "–" if x is None else f"{100 * x:.1f} %"


def _value(v):
    return "none of the values swept reaches it" if v is None else f"{v:g}"


def _table(table_id, header, rows):
    head = "".join(f"<th>{html.escape(str(h))}</th>" for h in header)
    body = "".join("<tr>" + "".join(f"<td>{html.escape(str(c))}</td>" for c in r) + "</tr>"
                   for r in rows)
    return f'<table id="{table_id}"><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>'


def values_part(values) -> str:
    """The values section: per type, then the utterances read wrong."""
    return "".join([
        f"<h2>Values ({values['utterances']} utterances)</h2>",
        _table("values-per-type", ["type", "precision", "recall", "F1", "support"],
               [(k, _pct(s["precision"]), _pct(s["recall"]), _pct(s["f1"]), s["support"])
                for k, s in values["per_type"].items()]),
        f"<h3>Misses ({len(values['misses'])})</h3>",
        _table("values-misses", ["line", "utterance", "expected, not read", "read, not expected"],
               [(m["line"], m["text"], " | ".join(m["missed"]), " | ".join(m["extra"]))
                for m in values["misses"]]),
    ])


def page(report) -> str:
    e = html.escape
    if "classes" not in report:
        return ("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                f"<title>{e(report['title'])}</title><style>{STYLE}</style></head><body>"
                f"<h1>{e(report['title'])}</h1>{values_part(report['values'])}</body></html>\n")
    svg = plots(report)
    per = [(c, _pct(s["precision"]), _pct(s["recall"]), _pct(s["f1"]), s["support"])
           for c, s in report["per_intent"].items()]
    for name in ("macro", "weighted"):
        s = report[name]
        per.append((f"{name} average", _pct(s["precision"]), _pct(s["recall"]), _pct(s["f1"]),
                    s["support"]))
    parts = [
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">",
        f"<title>{e(report['title'])}</title><style>",
        STYLE, "</style></head><body>",
        f"<h1>{e(report['title'])}</h1>",
        f"<p id=\"summary\">Model <b>{e(report['model'])}</b>: {report['utterances']} utterances, "
        f"{report['in_context']} in context, {report['out_of_context']} out of context. "
        f"Classifier accuracy <b>{_pct(report['accuracy'])}</b>"
        + (f"; with the out-of-context mode on (ofc_threshold {report['ofc_threshold']}) "
           f"{_pct(report['accuracy_with_ofc'])}, out-of-context precision "
           f"{_pct(report['ofc_precision'])}, recall {_pct(report['ofc_recall'])}"
           if report["accuracy_with_ofc"] is not None else "") + ".</p>",
        "<h2>Per intent</h2>",
        _table("per-intent", ["intent", "precision", "recall", "F1", "support"], per),
        "<h2>Confusion matrix</h2>", f"<div id=\"confusion-matrix\">{svg['confusion']}</div>",
        "<h2>Most confused pairs</h2>",
        _table("confused-pairs", ["true intent", "predicted", "count", "examples"],
               [(c["intent"], c["predicted"], c["count"], " | ".join(c["examples"]))
                for c in report["most_confused"]]),
        f"<h2>Wrong predictions ({len(report['wrong'])}, most confident first)</h2>",
        _table("wrong-predictions", ["utterance", "true intent", "predicted", "confidence",
                                     "top three"],
               [(w["text"], w["intent"], w["predicted"], f"{w['confidence']:.3f}",
                 ", ".join(f"{c} {p:.3f}" for c, p in w["top3"]))
                for w in report["wrong"][:WRONG_SHOWN]]),
        "<h2>Calibration</h2>",
        f"<p id=\"calibration\">Expected calibration error ({ECE_BINS} bins): "
        f"{report['ece_before']} before, {report['ece_after']} after dividing the logits by "
        f"the temperature {report['temperature']}.</p>",
        f"<div id=\"reliability\">{svg['reliability']}</div>",
        "<h2>Confidence of right and wrong answers</h2>",
        f"<div id=\"confidence-histogram\">{svg['histogram']}</div>",
        "<h2>Thresholds</h2>",
        f"<p id=\"target\">Target accuracy {report['target_accuracy']}: the ofc_threshold "
        f"reaching it with the most coverage: {_value(report['ofc_threshold_reaching_target'])}; "
        f"the ambiguity margin: {_value(report['margin_reaching_target'])}.</p>",
    ]
    if "ofc_sweep" in svg:
        parts += [f"<div id=\"ofc-sweep\">{svg['ofc_sweep']}</div>",
                  _table("ofc-sweep-table", ["ofc_threshold", "coverage", "accuracy",
                                             "ofc precision", "ofc recall", "configured"],
                         [(p["value"], _pct(p["coverage"]), _pct(p["accuracy"]),
                           _pct(p["ofc_precision"]), _pct(p["ofc_recall"]),
                           "yes" if p["configured"] else "") for p in report["ofc_sweep"]])]
    if "margin_sweep" in svg:
        parts += [f"<div id=\"margin-sweep\">{svg['margin_sweep']}</div>",
                  _table("margin-sweep-table", ["ambiguity margin", "coverage", "accuracy",
                                                "configured"],
                         [(p["value"], _pct(p["coverage"]), _pct(p["accuracy"]),
                           "yes" if p["configured"] else "") for p in report["margin_sweep"]])]
    if "values" in report:
        parts.append(values_part(report["values"]))
    parts.append("</body></html>\n")
    return "".join(parts)


def write(report, directory):
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "report.json").write_text(json.dumps(report, indent=1, ensure_ascii=False)
                                           + "\n", encoding="utf-8")
    (directory / "report.html").write_text(page(report), encoding="utf-8")
