#!/usr/bin/python3
"""Builds the demo named-entity pipelines of conf/ner_models.ini:

    /usr/bin/python3 tools/model_kit/ner_demo.py [demo/models/ner] [--force]

  fr_date/   DATE and TIME: spoken French dates and hours
  fr_sm/     PER, LOC and ORG: people, places and organisations

Each is an entity ruler (ner_demo_rules.py) and a small BERT-like token
tagger trained here on synthetic French sentences (ner_demo_dates.py,
ner_demo_people.py, names in ner_demo_names.py) with a WordPiece
vocabulary made from them and Debian's French word list (wfrench,
/usr/share/dict/french). Seeds are fixed; nothing is downloaded.

The held-out sentences of fr_date use carrier sentences that training never
sees; those of fr_sm use names that training never sees; the entity F1 printed is exact span match over the
whole pipeline, ruler and tagger together, as the service runs it.

The result is cached: a second run with the same kit is instant (the
stamp file holds a digest of the kit's sources and of the word list).
"""
import argparse
import hashlib
import json
import pathlib
import random
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import kit_process  # noqa: E402

WORD_LIST = pathlib.Path("/usr/share/dict/french")
STAMP = ".kit_digest"
SEED = 20250312


def kit_digest() -> str:
    h = hashlib.sha256()
    for path in sorted(HERE.glob("ner_demo*.py")) + [HERE / "bertlike.py"]:
        h.update(path.name.encode() + b"\0" + path.read_bytes())
    h.update(str(WORD_LIST.stat().st_size).encode())
    return h.hexdigest()


def french_words():
    """Every tenth entry of the French word list (enough for word pieces)."""
    words = WORD_LIST.read_text(encoding="utf-8").split("\n")
    return [w for i, w in enumerate(words) if w and i % 10 == 0]


def write_json(path: pathlib.Path, value):
    path.write_text(json.dumps(value, ensure_ascii=False) + "\n", encoding="utf-8")


def write_pipeline(out: pathlib.Path, patterns, model, vocab, labels, lower: bool):
    import ner_demo_model as m
    out.mkdir(parents=True, exist_ok=True)
    write_json(out / "pipeline.json", {"lang": "fr", "components": ["entity_ruler", "ner"]})
    (out / "patterns.jsonl").write_text(
        "".join(json.dumps(p, ensure_ascii=False) + "\n" for p in patterns), encoding="utf-8")
    ner = out / "ner"
    m.export(model, ner / "model.pt")
    (ner / "vocab.txt").write_text("".join(e + "\n" for e in vocab.entries), encoding="utf-8")
    write_json(ner / "labels.json", labels)
    write_json(ner / "config.json", {"max_length": m.MAX_LENGTH, "do_lower_case": lower})


def strip_accents_sometimes(text: str, p: float) -> str:
    import ner_demo_rules as rules
    return rules.strip_accents(text) if random.random() < p else text


# ---- fr_date --------------------------------------------------------------


def date_segments(carriers):
    """Segments of one sentence: a carrier with dates and hours."""
    import ner_demo_dates as d
    import ner_demo_sentences as sentences

    def fill(slot):
        if slot == "T":
            return d.time_expression(), "TIME"
        return (d.period_expression() if slot == "P" else d.date_expression()), "DATE"

    segments = sentences.parse_template(random.choice(carriers), fill)
    # "à le 15 mars" is said "au 15 mars", "de le" "du".
    for k in range(1, len(segments)):
        (before, _), (value, label) = segments[k - 1], segments[k]
        if (label == "DATE" and value.startswith("le ")
                and (before in ("à ", "de ") or before.endswith((" à ", " de ")))):
            cut = 2 if before.endswith("à ") else 3
            segments[k - 1] = (before[:-cut] + ("au " if cut == 2 else "du "), None)
            segments[k] = (value[3:], label)
    return segments


def date_samples(count, held_out, words):
    import ner_demo_dates as d
    import ner_demo_sentences as sentences
    carriers = [c for i, c in enumerate(d.CARRIERS) if (i % 5 == 4) == held_out]
    periods = [c for i, c in enumerate(d.PERIOD_CARRIERS) if (i % 5 == 4) == held_out]
    samples = []
    for _ in range(count):
        r = random.random()
        if r < 0.04:  # French words at random: no entity
            samples.append((" ".join(random.choice(words) for _ in range(random.randint(2, 8))).lower(), []))
            continue
        if r < 0.09:  # articles before words that are no date
            segments = [(random.choice(d.ARTICLE_NEGATIVES).format(random.choice(words).lower()), None)]
        elif r < 0.26:
            segments = [(d.negative_sentence(), None)]
        else:
            segments = date_segments(periods if random.random() < 0.2 else carriers)
        if random.random() < 0.12:
            segments = sentences.join(segments, date_segments(carriers) if random.random() < 0.6
                                      else [(d.negative_sentence(), None)])
        text, spans = sentences.to_example(sentences.augment(segments, words))
        text = sentences.with_final_mark(text)
        # The service lower-cases before the pipeline runs; transcriptions
        # often lose their accents (same length, so spans hold).
        samples.append((strip_accents_sometimes(text.lower(), 0.15), spans))
    return samples


# ---- fr_sm ----------------------------------------------------------------


def people_samples(count, held_out, words):
    import ner_demo_people as p
    import ner_demo_sentences as sentences
    # Held out: the names (every fifth of each list). The sentences are new
    # draws over the same carriers and clauses, which say what kind of
    # entity a name is; a name's kind cannot be told from an unseen name in
    # an unseen sentence.
    p.use_names(held_out)
    carriers, clauses = p.CARRIERS, p.CLAUSES

    def carrier():
        if random.random() < 0.5:
            return sentences.parse_template(random.choice(carriers), p.slot_value)
        segments = sentences.parse_template(random.choice(clauses), p.slot_value)
        if random.random() < 0.5:
            segments = sentences.join(segments, sentences.parse_template(random.choice(clauses),
                                                                         p.slot_value))
        return segments

    samples = []
    for _ in range(count):
        r = random.random()
        if r < 0.12:
            segments = [(random.choice(p.NEGATIVES), None)]
        elif r < 0.17:
            segments = [(" ".join(random.choice(words) for _ in range(random.randint(2, 8))), None)]
        else:
            segments = carrier()
        if random.random() < 0.12:
            segments = sentences.join(segments, carrier())
        text, spans = sentences.to_example(sentences.augment(segments, words))
        text = sentences.with_final_mark(text)
        if random.random() < 0.5:
            text = text[:1].upper() + text[1:]
        if random.random() < 0.08:  # transcriptions without capitals
            text = text.lower()
        samples.append((strip_accents_sometimes(text, 0.05), spans))
    return samples


# ---- Building ---------------------------------------------------------------


def build(name, out, samples_of, patterns, types, lower, words, epochs, n_train, n_test,
          names_in_pieces=False, lr=1e-3):
    import torch
    import ner_demo_model as m
    started = time.time()
    random.seed(SEED)
    torch.manual_seed(SEED)
    train = samples_of(n_train, False, words)
    test = samples_of(n_test, True, words)
    valid = samples_of(n_test // 3, True, words)
    # Whole words come from the text around the entities only: names then
    # always split into word pieces, in training as for names never seen.
    context = ["".join(" " if any(a <= i < b for a, b, _ in s) else c for i, c in enumerate(t))
               for t, s in train]
    vocab = m.WordPiece(m.build_vocabulary(context if names_in_pieces else [t for t, _ in train],
                                           words, lower), lower)
    labels = m.bio_labels(types)
    print(f"{name}: {len(train)} training and {len(test)} held-out sentences, "
          f"{len(vocab.entries)} word pieces, labels {labels}", flush=True)
    model = m.train(name, vocab, labels, train, epochs, random.Random(SEED), lr=lr)
    ruler = m.Ruler(patterns)
    margin, valid_f1 = m.calibrate_outside(model, vocab, labels, ruler, valid)
    print(f"{name}: margin of \"O\" {margin} (validation F1 {100 * valid_f1:.1f}%)", flush=True)
    texts = [t for t, _ in test]
    gold = [sorted(s) for _, s in test]
    tagged = m.model_spans(model, vocab, labels, texts)
    whole = [m.merge(ruler.find(t), s) for t, s in zip(texts, tagged)]
    tp, tr, tf = m.f1(gold, tagged)
    pp, pr, pf = m.f1(gold, whole)
    print(f"{name}: held-out entity F1 (exact span) {100 * pf:.1f}% "
          f"(precision {100 * pp:.1f}%, recall {100 * pr:.1f}%); "
          f"tagger alone {100 * tf:.1f}%", flush=True)
    write_pipeline(out / name, patterns, model, vocab, labels, lower)
    print(f"{name}: written to {out / name} in {time.time() - started:.0f} s", flush=True)
    return pf


def main():
    kit_process.fix_hash_seed()
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", type=pathlib.Path, default=pathlib.Path("demo/models/ner"))
    parser.add_argument("--force", action="store_true", help="rebuild even when up to date")
    parser.add_argument("--only", choices=["fr_date", "fr_sm"], help="build this pipeline alone")
    args = parser.parse_args()
    if not WORD_LIST.is_file():
        sys.exit(f"ner_demo: {WORD_LIST} is missing: install Debian's wfrench (scripts/setup)")
    digest = kit_digest()
    stamp = args.out / STAMP
    if (not args.force and stamp.is_file() and stamp.read_text().strip() == digest
            and all((args.out / n / "ner" / "model.pt").is_file() for n in ("fr_date", "fr_sm"))):
        print(f"ner_demo: {args.out} is up to date")
        return
    import torch
    import ner_demo_rules as rules
    torch.set_num_threads(1)  # two threads spin against each other on a busy machine
    started = time.time()
    words = french_words()
    figures = []
    if args.only in (None, "fr_date"):
        figures.append(("fr_date", build("fr_date", args.out, date_samples, rules.date_patterns(),
                                         ["DATE", "TIME"], True, words, epochs=5, n_train=6000,
                                         n_test=1500)))
    if args.only in (None, "fr_sm"):
        figures.append(("fr_sm", build("fr_sm", args.out, people_samples, rules.people_patterns(),
                                       ["PER", "LOC", "ORG"], False, words, epochs=11, n_train=8000,
                                       n_test=1500, names_in_pieces=True, lr=1.5e-3)))
    if args.only is None:
        stamp.write_text(digest + "\n")
    print(f"ner_demo: done in {time.time() - started:.0f} s; held-out entity F1: "
          + ", ".join(f"{n} {100 * f:.1f}%" for n, f in figures), flush=True)


if __name__ == "__main__":
    main()
