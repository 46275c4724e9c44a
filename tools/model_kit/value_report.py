"""The values part of an evaluation report: what a running service's
`POST /values` reads from utterances, against what a file says it should.

The file has one utterance a line, `text<TAB>type:value|type:value...`
(nothing after the tab: no value expected; `#` starts a comment line), for
any of the types of docs/values.md, dates (`date:2025-03-17`) and clock
times included. A value counts as found when the service answers that type
with that value text; per type, precision is the share of the answered
values that were expected, recall the share of the expected ones answered.
"""
import json
import urllib.request


def read(path):
    """(line number, text, [(type, value)]) rows; ValueError on a bad line."""
    rows = []
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), start=1):
        if not line.strip() or line.startswith("#"):
            continue
        text, tab, expected = line.partition("\t")
        if not tab:
            raise ValueError(f"{path}:{number}: expected text<TAB>type:value|...")
        pairs = []
        for item in filter(None, (p.strip() for p in expected.split("|"))):
            kind, colon, value = item.partition(":")
            if not colon:
                raise ValueError(f"{path}:{number}: \"{item}\" is not type:value")
            pairs.append((kind.strip(), value.strip()))
        rows.append((number, text.strip(), pairs))
    return rows


def ask(url, token, text):
    """[(type, value)] that the service reads from `text`."""
    request = urllib.request.Request(
        url.rstrip("/") + "/values", method="POST",
        data=json.dumps({"text": text}).encode("utf-8"),
        headers={"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    with urllib.request.urlopen(request, timeout=30) as reply:
        return [(v["type"], v["value"]) for v in json.loads(reply.read())["values"]]


def score(rows, answers):
    """Per type precision, recall, F1, support; and the utterances whose
    values differ (missed: expected and not answered; extra: answered and
    not expected)."""
    counts, misses = {}, []
    for (number, text, expected), got in zip(rows, answers):
        left = list(got)
        missed = []
        for pair in expected:
            if pair in left:
                left.remove(pair)
                counts.setdefault(pair[0], [0, 0, 0])[0] += 1
            else:
                missed.append(pair)
                counts.setdefault(pair[0], [0, 0, 0])[2] += 1
        for pair in left:
            counts.setdefault(pair[0], [0, 0, 0])[1] += 1
        if missed or left:
            misses.append({"line": number, "text": text,
                           "missed": [f"{k}:{v}" for k, v in missed],
                           "extra": [f"{k}:{v}" for k, v in left]})
    per_type = {}
    for kind in sorted(counts):
        hits, extra, missed = counts[kind]
        p = hits / (hits + extra) if hits + extra else 0.0
        r = hits / (hits + missed) if hits + missed else 0.0
        per_type[kind] = {"precision": round(p, 4), "recall": round(r, 4),
                          "f1": round(2 * p * r / (p + r), 4) if p + r else 0.0,
                          "support": hits + missed}
    return {"utterances": len(rows), "per_type": per_type, "misses": misses}


def evaluate(path, url, token):
    rows = read(path)
    return score(rows, [ask(url, token, text) for _, text, _ in rows])
