#!/usr/bin/python3
"""Trains an intent classifier from a customer's labelled utterances.

Run with Debian's Python and python3-torch, from the repository root:

    /usr/bin/python3 tools/model_kit/train_intents.py EXAMPLES OUT [options]

EXAMPLES is a folder with one `<intent>.txt` per intent (one utterance a
line; `ofc.txt` for out-of-context examples) or a CSV `text,intent`
(intent_examples.py). OUT receives, ready for conf/intent_models.ini:

  model.pt            the classifier (probabilities over the intents)
  classes.txt         its intents, in the order of its outputs
  vocab/              its own WordPiece vocabulary (not with --tokenizer)
  calibration.json    the temperature fitted on the held-out part
  train.csv           the out-of-context training table (`train_data`)
  encoder/            the classifier's sentence encoder
  held_out.tsv        the held-out part, intent<TAB>utterance
  report.json, report.html
                      the evaluation of the held-out part (intent_report.py)
  intent_models.ini   the section to copy into conf/intent_models.ini

The held-out part is --held-out when given, otherwise one group of
near-copies in five (intent_examples.split). Fixed seeds, one thread by
default: the same data give the same model.
"""
import argparse
import json
import pathlib
import random
import sys
import time

import torch
from torch.nn import functional as F

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import intent_encoder  # noqa: E402
import intent_examples  # noqa: E402
import intent_report  # noqa: E402
import kit_process  # noqa: E402
import make_demo_intents as kit  # noqa: E402

# Model sizes: (hidden, layers, heads, intermediate, epochs). "demo" is the
# demo classifier's; "tiny" trains a small folder in seconds.
SIZES = {
    "tiny": (64, 1, 2, 128, 30),
    "small": (128, 2, 4, 256, 10),
    "demo": (kit.HIDDEN, kit.LAYERS, kit.HEADS, kit.INTERMEDIATE, kit.EPOCHS),
}


def accuracy(encoder, head, tokenizer, rows, n_intents, max_length):
    if not rows:
        return None
    logits = logits_of(encoder, head, tokenizer, [t for t, _ in rows], n_intents, max_length)
    return float((logits.argmax(dim=1) == torch.tensor([l for _, l in rows])).double().mean())


@torch.no_grad()
def logits_of(encoder, head, tokenizer, texts, n_intents, max_length):
    was_training = encoder.training
    encoder.eval()
    out = []
    for b in range(0, len(texts), 64):
        ids, mask = kit.batch_tensors([tokenizer.row(t, max_length) for t in texts[b:b + 64]],
                                      tokenizer.ids["[PAD]"])
        out.append(head(encoder(ids, mask))[:, :n_intents])
    encoder.train(was_training)
    return torch.cat(out).to(torch.float64)


def train(tokenizer, examples, n_classes, n_intents, size, epochs, seed, max_length, held):
    """examples: (normalised text, class index); held: the in-context
    held-out rows, measured after every epoch. The demo kit's schedule:
    AdamW, one-cycle learning rate, label smoothing, piece dropout."""
    hidden, layers, heads, intermediate, _ = size
    torch.manual_seed(seed)
    rng = random.Random(seed)
    encoder = intent_encoder.UtteranceEncoder(len(tokenizer.entries), hidden, layers, heads,
                                              intermediate, max_length, dropout=0.1)
    head = intent_encoder.CosineHead(hidden, n_classes, kit.SCALE)
    parameters = list(encoder.parameters()) + list(head.parameters())
    optimiser = torch.optim.AdamW(parameters, lr=kit.LEARNING_RATE, weight_decay=0.01)
    rows = [(tokenizer.row(text, max_length), label) for text, label in examples]
    steps = epochs * len(kit.length_batches(random.Random(0), rows))
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, kit.LEARNING_RATE,
                                                   total_steps=steps, pct_start=0.1)
    pad = tokenizer.ids["[PAD]"]
    started = time.time()
    for epoch in range(epochs):
        encoder.train()
        total, loss_sum = 0, 0.0
        for batch in kit.length_batches(rng, rows):
            chosen = [rows[i] for i in batch]
            ids, mask = kit.batch_tensors([kit.drop_pieces(rng, r) for r, _ in chosen], pad)
            labels = torch.tensor([label for _, label in chosen])
            loss = F.cross_entropy(head(encoder(ids, mask)), labels, label_smoothing=0.1)
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(parameters, 1.0)
            optimiser.step()
            schedule.step()
            loss_sum += loss.item() * len(chosen)
            total += len(chosen)
        held_accuracy = accuracy(encoder, head, tokenizer, held, n_intents, max_length)
        elapsed = time.time() - started
        left = elapsed / (epoch + 1) * (epochs - epoch - 1)
        shown = "-" if held_accuracy is None else f"{100 * held_accuracy:.1f} %"
        print(f"  epoch {epoch + 1:2d}/{epochs}: loss {loss_sum / total:.3f}, held-out accuracy "
              f"{shown}, {elapsed:.0f} s, about {left:.0f} s left", flush=True)
    encoder.eval()
    return encoder, head


def encoder_similar_pairs(encoder_dir: pathlib.Path):
    """The near-duplicate finder of the checks: the sentence encoder of
    `encoder_dir` (model.pt, vocab.txt), or None when there is none."""
    if not (encoder_dir / "model.pt").exists():
        return None
    model = torch.jit.load(str(encoder_dir / "model.pt"))
    tokenizer = kit.WordPiece((encoder_dir / "vocab.txt").read_text(encoding="utf-8").split("\n")
                              [:-1])

    @torch.no_grad()
    def pairs(texts):
        vectors = []
        for b in range(0, len(texts), 64):
            ids, mask = kit.batch_tensors([tokenizer.row(t) for t in texts[b:b + 64]],
                                          tokenizer.ids["[PAD]"])
            vectors.append(model(ids, mask).to(torch.float32))
        v = torch.cat(vectors) if vectors else torch.zeros((0, 1))
        # Each text's nearest other text: an intent-trained encoder puts
        # every utterance of an intent close together, so a pair counts
        # only when one is the other's nearest.
        found = set()
        for start in range(0, len(texts), 512):
            block = v[start:start + 512] @ v.t()
            for k in range(block.size(0)):
                block[k, start + k] = -2.0
            best, nearest = block.max(dim=1)
            for k in range(block.size(0)):
                if float(best[k]) >= intent_examples.NEAR_DUPLICATE:
                    i, j = sorted((start + k, int(nearest[k])))
                    found.add((i, j, float(best[k])))
        return sorted(found)
    return pairs


def read_checked(args):
    """(examples, held-out examples or None, findings); exits with the
    messages when an error was found."""
    findings = intent_examples.Findings()
    examples = intent_examples.read(args.examples, findings)
    if args.ofc:
        examples += [intent_examples.Example(e.text, intent_examples.OUT_OF_CONTEXT, e.where)
                     for e in intent_examples.read(args.ofc, findings)]
    held = intent_examples.read(args.held_out, findings) if args.held_out else None
    if not findings.errors:
        pairs = encoder_similar_pairs(args.encoder) if args.encoder else None
        if args.encoder and pairs is None:
            findings.warnings.append(f"{args.encoder}: no sentence encoder there, near-duplicates "
                                     f"across intents not looked for")
        intent_examples.check(examples + (held or []), kit.normalise, findings, pairs)
    findings.report(sys.stderr)
    if findings.errors:
        sys.exit(f"train_intents: {len(findings.errors)} error(s) in the examples, nothing trained")
    return examples, held


def build(args):
    started = time.time()
    torch.set_num_threads(args.threads)
    examples, held_examples = read_checked(args)
    intents = args.classes.split(",") if args.classes else sorted(
        {e.intent for e in examples} - {intent_examples.OUT_OF_CONTEXT})
    unknown = {e.intent for e in examples} - set(intents) - {intent_examples.OUT_OF_CONTEXT}
    if unknown:
        sys.exit(f"train_intents: intents not in --classes: {', '.join(sorted(unknown))}")
    if held_examples is None:
        train_rows, held_rows = intent_examples.split(examples, kit.normalise, kit.basic_words)
    else:
        train_rows, held_rows = intent_examples.dedupe(examples, held_examples, kit.normalise)
    has_ofc = any(l == intent_examples.OUT_OF_CONTEXT for _, l in train_rows)
    class_names = intents + ([intent_examples.OUT_OF_CONTEXT] if has_ofc else [])
    index = {name: i for i, name in enumerate(class_names)}
    train_norm = [(kit.normalise(t), l) for t, l in train_rows]
    held_norm = [(kit.normalise(t), l) for t, l in held_rows]
    print(f"data: {len(intents)} intents, {len(train_norm)} training and {len(held_norm)} "
          f"held-out utterances ({sum(l == 'ofc' for _, l in held_norm)} of them out of "
          f"context)", flush=True)

    if args.tokenizer:
        entries = (args.tokenizer / "vocab.txt").read_text(encoding="utf-8").split("\n")[:-1]
    else:
        words = kit.read_dictionary() if args.dictionary else []
        entries = kit.build_vocabulary([t for t, _ in train_norm], words)
    tokenizer = kit.WordPiece(entries)
    size = SIZES[args.size]
    epochs = args.epochs or size[4]
    print(f"training: {epochs} epochs, {size[1]} layer(s) of {size[0]}, vocabulary of "
          f"{len(entries)}, {args.threads} thread(s)", flush=True)
    held_in_context = [(t, index[l]) for t, l in held_norm if l in intents]
    encoder, head = train(tokenizer, [(t, index[l]) for t, l in train_norm], len(class_names),
                          len(intents), size, epochs, args.seed, args.max_length,
                          held_in_context)

    out = args.out
    out.mkdir(parents=True, exist_ok=True)
    classifier = intent_encoder.IntentClassifier(encoder, head, len(intents)).eval()
    kit.export(classifier, out / "model.pt")
    (out / "classes.txt").write_text(",".join(intents) + "\n", encoding="utf-8")
    if not args.tokenizer:
        kit.write_vocabulary(out / "vocab", entries)
    kit.export(intent_encoder.SentenceEncoder(encoder), out / "encoder" / "model.pt")
    (out / "encoder" / "vocab.txt").write_text("".join(e + "\n" for e in entries),
                                               encoding="utf-8")
    (out / "encoder" / "config.json").write_text(json.dumps(
        {"max_length": args.max_length, "do_lower_case": True, "strip_accents": True},
        indent=2) + "\n", encoding="utf-8")
    table = kit.training_table(train_norm)
    kit.write_table(out / "train.csv", table)
    with open(out / "held_out.tsv", "w", encoding="utf-8") as f:
        f.writelines(f"{l}\t{t}\n" for t, l in held_rows)

    # Calibration on the held-out part, in context.
    temperature = 1.0
    ece_before = ece_after = None
    if held_in_context:
        logits = logits_of(encoder, head, tokenizer, [t for t, _ in held_in_context],
                           len(intents), args.max_length)
        truth = torch.tensor([l for _, l in held_in_context])
        temperature = kit.fit_temperature(logits, truth)
        ece_before = round(kit.expected_calibration_error(torch.softmax(logits, 1), truth), 4)
        ece_after = round(kit.expected_calibration_error(
            torch.softmax(logits / temperature, 1), truth), 4)
    (out / "calibration.json").write_text(json.dumps(
        {"temperature": temperature, "ece_before": ece_before, "ece_after": ece_after},
        indent=2) + "\n", encoding="utf-8")

    tokenizer_line = "" if args.tokenizer else f"tokenizer = {out / 'vocab'}\n"
    (out / "intent_models.ini").write_text(
        f"[{args.name}]\npath = {out}\nclasses = {','.join(intents)}\n"
        f"max_length = {args.max_length}\nactivation = true\ntrain_data = {out / 'train.csv'}\n"
        + tokenizer_line, encoding="utf-8")
    if held_rows:
        model = intent_report.ModelDirectory(out, tokenizer_dir=args.tokenizer or out / "vocab",
                                             max_length=args.max_length)
        report = intent_report.evaluate(model, held_rows, ofc_threshold=args.ofc_threshold,
                                        ambiguity_margin=args.ambiguity_margin,
                                        target_accuracy=args.target_accuracy,
                                        title=f"{args.name}: held-out part")
        intent_report.write(report, out)
        print(f"held-out accuracy {100 * report['accuracy']:.1f} % over "
              f"{report['in_context']} utterances; report in {out / 'report.html'}")
    print(f"classifier written to {out}/ in {time.time() - started:.0f} s; its section for "
          f"conf/intent_models.ini is in {out / 'intent_models.ini'}", flush=True)


def parser():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("examples", type=pathlib.Path, help="folder of <intent>.txt or CSV text,intent")
    p.add_argument("out", type=pathlib.Path, help="directory to write the classifier into")
    p.add_argument("--ofc", type=pathlib.Path, help="out-of-context examples (one a line)")
    p.add_argument("--held-out", type=pathlib.Path,
                   help="labelled utterances to measure on instead of a split")
    p.add_argument("--classes", help="the intents in output order (default: sorted)")
    p.add_argument("--name", default="customer", help="the section name (default customer)")
    p.add_argument("--tokenizer", type=pathlib.Path,
                   help="use this shared WordPiece vocabulary instead of one of its own")
    p.add_argument("--encoder", type=pathlib.Path, default=pathlib.Path("demo/encoder"),
                   help="sentence encoder for the near-duplicate check (default demo/encoder)")
    p.add_argument("--size", choices=sorted(SIZES), default="demo")
    p.add_argument("--epochs", type=int, help="default: the size's")
    p.add_argument("--max-length", type=int, default=kit.MAX_LENGTH)
    p.add_argument("--no-dictionary", dest="dictionary", action="store_false",
                   help="build the vocabulary from the examples alone")
    p.add_argument("--threads", type=int, default=1)
    p.add_argument("--seed", type=int, default=kit.SEED)
    p.add_argument("--ofc-threshold", type=float, default=0.8)
    p.add_argument("--ambiguity-margin", type=float, default=0.1)
    p.add_argument("--target-accuracy", type=float, default=0.9)
    return p


def main():
    kit_process.fix_hash_seed()
    build(parser().parse_args())


if __name__ == "__main__":
    main()
