#!/usr/bin/python3
"""Exact-span scores of a built named-entity pipeline on sentences whose
entities are marked between [ and ]:

    /usr/bin/python3 tools/model_kit/ner_demo_eval.py demo/models/ner/fr_date \\
        tools/model_kit/ner_demo_periods_heldout.tsv [--label DATE] [--show]

The pipeline runs as the service runs it: each sentence lower-cased when the
pipeline asks for it, "." appended, the ruler's spans first and the
tagger's spans that overlap none of them. A span counts when its start, end
and label are those marked; precision is over the spans of that label the
pipeline gives, recall over the marked ones. Lines starting with # are
comments.
"""
import argparse
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def read_marked(path: pathlib.Path):
    """[(text, [(start, end)])] of the marked lines."""
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        text, spans, start = "", [], None
        for c in line:
            if c == "[":
                start = len(text)
            elif c == "]":
                spans.append((start, len(text)))
            else:
                text += c
        rows.append((text, spans))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pipeline", type=pathlib.Path)
    parser.add_argument("marked", type=pathlib.Path)
    parser.add_argument("--label", default="DATE")
    parser.add_argument("--show", action="store_true", help="print the sentences missed")
    args = parser.parse_args()
    import torch
    import ner_demo_model as m
    torch.set_num_threads(1)
    ner = args.pipeline / "ner"
    config = json.loads((ner / "config.json").read_text(encoding="utf-8"))
    labels = json.loads((ner / "labels.json").read_text(encoding="utf-8"))
    entries = (ner / "vocab.txt").read_text(encoding="utf-8").split("\n")[:-1]
    vocab = m.WordPiece(entries, config["do_lower_case"])
    model = torch.jit.load(str(ner / "model.pt"))
    patterns = [json.loads(line) for line in
                (args.pipeline / "patterns.jsonl").read_text(encoding="utf-8").splitlines() if line]
    ruler = m.Ruler(patterns)

    rows = read_marked(args.marked)
    texts = [(t.lower() if config["do_lower_case"] else t) + "." for t, _ in rows]
    tagged = m.model_spans(model, vocab, labels, texts)
    found = [[(a, b) for a, b, lab in m.merge(ruler.find(t), s) if lab == args.label]
             for t, s in zip(texts, tagged)]
    gold = [s for _, s in rows]
    precision, recall, f1 = m.f1(gold, found)
    alone = m.f1(gold, [[(a, b) for a, b, lab in s if lab == args.label] for s in tagged])[2]
    if args.show:
        for text, g, f in zip(texts, gold, found):
            if sorted(g) != sorted(f):
                print(f"  {text!r}: marked {[text[a:b] for a, b in g]}, "
                      f"found {[text[a:b] for a, b in f]}")
    print(f"{args.pipeline}: {len(rows)} sentences, {sum(len(g) for g in gold)} {args.label} spans; "
          f"exact span F1 {100 * f1:.1f}% (precision {100 * precision:.1f}%, "
          f"recall {100 * recall:.1f}%); tagger alone {100 * alone:.1f}%")


if __name__ == "__main__":
    main()
