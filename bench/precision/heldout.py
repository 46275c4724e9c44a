#!/usr/bin/python3
"""Held-out accuracy of a running service's /intent/ answers on the demo
intent model: the kit's held-out split (phrases never trained on, with all
their variants) and the hand-written file tools/model_kit/intents_fr_heldout.tsv.

    /usr/bin/python3 bench/precision/heldout.py URL TOKEN OUT.tsv

Writes one row per utterance (set, label, answer, utterance) to OUT.tsv and
prints the accuracy of each set; an "ofc" answer counts as right only for
out-of-context utterances.
"""
import http.client
import json
import pathlib
import sys
import urllib.parse

KIT = pathlib.Path(__file__).resolve().parents[2] / "tools" / "model_kit"
sys.path.insert(0, str(KIT))
import intents_fr  # noqa: E402
import make_demo_intents  # noqa: E402


def utterances():
    _, held, _ = intents_fr.split(intents_fr.generate(), make_demo_intents.normalise)
    hand = intents_fr.read_evaluation(KIT / "intents_fr_heldout.tsv")
    return [("split", t, l) for t, l in held] + [("hand-written", t, l) for t, l in hand]


def main():
    url, token, out = sys.argv[1], sys.argv[2], sys.argv[3]
    parts = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(parts.hostname, parts.port)
    headers = {"Content-Type": "application/json", "Authorization": "Bearer " + token}
    rows = []
    for name, text, label in utterances():
        body = json.dumps({"text": text, "model": "intent_demo", "client": "heldout",
                           "regex": ""})
        conn.request("POST", "/intent/", body, headers)
        reply = conn.getresponse()
        data = json.loads(reply.read())
        if reply.status != 200:
            sys.exit(f"/intent/ answered {reply.status}: {data}")
        rows.append((name, label, data["result"], text))
    with open(out, "w", encoding="utf-8") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")
    for name in ("split", "hand-written"):
        mine = [r for r in rows if r[0] == name]
        right = sum(1 for r in mine if r[1] == r[2])
        print(f"{name}: {right}/{len(mine)} = {100.0 * right / len(mine):.1f} %")


if __name__ == "__main__":
    main()
