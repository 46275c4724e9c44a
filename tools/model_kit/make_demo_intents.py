#!/usr/bin/python3
"""Trains the French demo intent classifier and its sentence encoder.

Run with Debian's Python and python3-torch (the python3 first on PATH may
be another one), from the repository root:

    /usr/bin/python3 tools/model_kit/make_demo_intents.py demo

It reads the phrases of intents_fr/ (through intents_fr.py), the
hand-written evaluation utterances of intents_fr_heldout.tsv, the
`ofc_threshold` of conf/config.ini.example and Debian's French word list
(/usr/share/dict/french, package wfrench), and writes:

  demo/models/vocab/        WordPiece vocabulary (vocab.txt,
                            tokenizer_config.json: lower-cased, accents
                            stripped, as transcriptions often lack them)
  demo/models/intent_demo/  the classifier (model.pt), ten intents
  demo/encoder/             the sentence encoder (model.pt, vocab.txt,
                            config.json)
  demo/train/intent_demo.csv
                            the training table of the out-of-context mode:
                            every training utterance, normalised as the
                            service normalises requests, with its label;
                            out-of-context examples carry the label "ofc"
  demo/models/intent_demo/calibration.json
                            the temperature of the classifier's
                            confidences, fitted on the held-out split, and
                            the expected calibration error before and after
  demo/models/intent_demo/report.json
                            the figures on the held-out split and on the
                            hand-written utterances

The held-out split holds every variant of one phrase in five, and no text
that normalises to a training one (checked). The kit prints, for the split
and the hand-written file, the accuracy per label, the out-of-context
precision and recall at the configured threshold (and the threshold the
split would choose), and the calibration error. Deterministic: fixed seeds,
one thread.
"""
import argparse
import configparser
import csv
import json
import pathlib
import random
import sys
import time
import unicodedata

import torch
from torch.nn import functional as F

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import intent_encoder  # noqa: E402
import intents_fr  # noqa: E402
import kit_process  # noqa: E402

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
FRENCH_WORDS = pathlib.Path("/usr/share/dict/french")
# Utterances written by hand to measure on, never trained on, and the demo
# configuration whose out-of-context threshold the figures are given at.
HAND_WRITTEN = HERE / "intents_fr_heldout.tsv"
DEMO_CONFIG = HERE.parent.parent / "conf" / "config.ini.example"
MAX_LENGTH = 48
SEED = 15
# One thread: the same sums in the same order from run to run (so the same
# models), and the other core stays free for the entity pipelines built
# alongside.
THREADS = 1

# Encoder size and training schedule.
HIDDEN, LAYERS, HEADS, INTERMEDIATE = 256, 2, 4, 512
SCALE = 16.0
EPOCHS = 12
BATCH = 32
LEARNING_RATE = 1e-3
PIECE_DROPOUT = 0.15

# Vocabulary: word starts and word ends taken from the word list.
STEM_PIECES = 7000
END_PIECES = 1500

# Labels that the service answers directly when the nearest training
# sentence carries them ([Classes] extra_intents of the demo configuration).
EXTRA_INTENTS = ("ambig", "ofc")


# --- The service's normalisation of an utterance ---------------------------

# The leading filler and politeness phrases of the service, in its order;
# "+" repeats the last letter.
LEADING_PHRASES = [
    "je vous appelle pour", "je vous contacte pour", "je voudrais vous parler de",
    "je voulais savoir si", "je voulais avoir des infos sur", "je viens vers vous pour",
    "je vous écris concernant", "je veux", "je voudrais", "je souhaiterais", "je souhaite",
    "j'aimerais", "en fait", "bonjour", "bah+", "ah bah", "euh+", "bah", "alors+", "ben+",
    "hmm+", "voyons voir", "c'est pour", "c'est par rapport", "je pense que", "je crois que",
    "jaimerais savoir si", "il me semble que", "je ne suis pas sûr mais", "c'est à propos de",
    "c'est au sujet de", "je vous appelle concernant", "par rapport à", "ça concerne",
]


def _is_word_char(c: str) -> bool:
    return c.isalpha() or c == "_" or unicodedata.category(c) in ("Nd", "Nl", "No")


def _match_phrase(text: str, pos: int, entry: str) -> int:
    repeated = entry.endswith("+")
    if repeated:
        entry = entry[:-1]
    if text[pos:pos + len(entry)].casefold() != entry.casefold() or \
            len(text) < pos + len(entry):
        return 0
    end = pos + len(entry)
    if repeated:
        while end < len(text) and text[end].casefold() == entry[-1]:
            end += 1
    return end - pos


def normalise(utterance: str) -> str:
    """What the classifier and the detector of /intent/ see of an utterance:
    lower-cased, then punctuation and symbols removed, one leading filler or
    politeness phrase removed, trimmed."""
    s = "".join(c for c in utterance.lower()
                if (0x27 <= ord(c) <= 0x3B or _is_word_char(c) or c.isspace())
                and c not in ".,()")
    start = len(s) - len(s.lstrip())
    for entry in LEADING_PHRASES:
        length = _match_phrase(s, start, entry)
        if length:
            end = start + length
            while end < len(s) and s[end].isspace():
                end += 1
            s = s[end:]
            break
    first = 0
    while first < len(s) and not _is_word_char(s[first]):
        first += 1
    return s[first:].strip().lower()


# --- WordPiece, as the service tokenises -----------------------------------

def _is_punctuation(c: str) -> bool:
    o = ord(c)
    if 33 <= o <= 47 or 58 <= o <= 64 or 91 <= o <= 96 or 123 <= o <= 126:
        return True
    return unicodedata.category(c).startswith("P")


def basic_words(text: str):
    """Lower-cased, accents stripped, cut at whitespace and punctuation."""
    text = "".join(c for c in text if c not in "\x00\ufffd" and
                   not (unicodedata.category(c) in ("Cc", "Cf") and c not in "\t\n\r"))
    text = unicodedata.normalize("NFD", text.lower())
    text = "".join(c for c in text if unicodedata.category(c) != "Mn")
    words = []
    for chunk in text.split():
        current = ""
        for c in chunk:
            if _is_punctuation(c):
                if current:
                    words.append(current)
                words.append(c)
                current = ""
            else:
                current += c
        if current:
            words.append(current)
    return words


class WordPiece:
    def __init__(self, entries):
        self.entries = entries
        self.ids = {e: i for i, e in enumerate(entries)}
        self.unk = self.ids["[UNK]"]

    def pieces(self, word: str):
        if len(word) > 100:
            return ["[UNK]"]
        out, start = [], 0
        while start < len(word):
            end = len(word)
            while end > start:
                piece = word[start:end] if start == 0 else "##" + word[start:end]
                if piece in self.ids:
                    break
                end -= 1
            if end == start:
                return ["[UNK]"]
            out.append(piece)
            start = end
        return out

    def encode(self, text: str):
        return [self.ids[p] for w in basic_words(text) for p in self.pieces(w)]

    def row(self, text: str, max_length: int = MAX_LENGTH):
        ids = self.encode(text)[:max_length - 2]
        return [self.ids["[CLS]"]] + ids + [self.ids["[SEP]"]]


def build_vocabulary(train_texts, dictionary_words):
    """Specials, punctuation and single characters (so that no French word
    is ever [UNK]), every word of the training utterances, then the most
    frequent word starts and word ends of the French word list, so that
    words never seen split into pieces that carry their stem and ending."""
    chars = list("abcdefghijklmnopqrstuvwxyz0123456789") + ["œ", "æ"]
    punctuation = list("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~") + ["\u2019", "\u00ab",
                                                                  "\u00bb", "\u2026", "\u20ac"]
    entries = SPECIALS + punctuation + chars + ["##" + c for c in chars]
    counts = {}
    for text in train_texts:
        for w in basic_words(text):
            counts[w] = counts.get(w, 0) + 1
    entries += sorted(counts, key=lambda w: (-counts[w], w))
    starts, ends = {}, {}
    for raw in dictionary_words:
        words = basic_words(raw)
        if len(words) != 1:
            continue
        w = words[0]
        for n in range(2, min(len(w), 9) + 1):
            starts[w[:n]] = starts.get(w[:n], 0) + 1
        for n in range(2, min(len(w) - 1, 6) + 1):
            ends[w[-n:]] = ends.get(w[-n:], 0) + 1
    # Longer pieces are worth more: weigh each count by the piece's length.
    entries += sorted(starts, key=lambda p: (-starts[p] * len(p), p))[:STEM_PIECES]
    entries += ["##" + p for p in sorted(ends, key=lambda p: (-ends[p] * len(p), p))[:END_PIECES]]
    seen = set()
    return [e for e in entries if not (e in seen or seen.add(e))]


def read_dictionary():
    if not FRENCH_WORDS.exists():
        sys.exit(f"make_demo_intents: {FRENCH_WORDS} is missing: install Debian's wfrench "
                 "(scripts/setup does)")
    return FRENCH_WORDS.read_text(encoding="utf-8").split()


# --- Training ---------------------------------------------------------------

def batch_tensors(rows, pad_id: int):
    length = max(len(r) for r in rows)
    ids = torch.full((len(rows), length), pad_id, dtype=torch.long)
    mask = torch.zeros((len(rows), length), dtype=torch.long)
    for i, r in enumerate(rows):
        ids[i, :len(r)] = torch.tensor(r)
        mask[i, :len(r)] = 1
    return ids, mask


def drop_pieces(rng: random.Random, row):
    """Training noise: each word piece is left out with PIECE_DROPOUT."""
    inner = [t for t in row[1:-1] if rng.random() >= PIECE_DROPOUT]
    return [row[0]] + inner + [row[-1]]


def length_batches(rng: random.Random, rows):
    """Batches of rows of similar length (less padding to compute), in a
    shuffled order: rows are shuffled, sorted by length within windows of
    fifty batches, cut into batches, and the batches shuffled."""
    order = list(range(len(rows)))
    rng.shuffle(order)
    window = 50 * BATCH
    batches = []
    for w in range(0, len(order), window):
        part = sorted(order[w:w + window], key=lambda i: len(rows[i][0]))
        batches += [part[b:b + BATCH] for b in range(0, len(part), BATCH)]
    rng.shuffle(batches)
    return batches


@torch.no_grad()
def embed(encoder, tokenizer: WordPiece, texts):
    out = []
    for b in range(0, len(texts), 64):
        ids, mask = batch_tensors([tokenizer.row(t) for t in texts[b:b + 64]],
                                  tokenizer.ids["[PAD]"])
        out.append(encoder(ids, mask))
    return torch.cat(out).to(torch.float32)


def round_to_one_decimal(score: float) -> float:
    """The service's rounding of a similarity: the float's exact value to
    one decimal, ties to even (as printf does)."""
    return float("%.1f" % score)


def ofc_decisions(similarities, nearest_labels, threshold: float):
    """The service's out-of-context rule for each utterance: True when the
    answer is an extra intent or "ofc" (nearest training sentence labelled
    so, or rounded similarity below the threshold)."""
    return [label in EXTRA_INTENTS or round_to_one_decimal(score) < threshold
            for score, label in zip(similarities, nearest_labels)]


def choose_threshold(scores, labels, truth):
    """The `ofc_threshold` (in tenths, as the service rounds) whose
    precision and recall are best (the higher of the two minimums, then of
    the two sums). Several thresholds often do equally well; the similarity
    rule is then the guard for utterances unlike every training sentence, so
    the choice is the next below the highest of them: strict, with a margin
    for in-context phrasings unlike the data. Returns (threshold,
    precision, recall)."""
    figures = []
    for tenth in range(0, 11):
        p, r = precision_recall(ofc_decisions(scores, labels, tenth / 10), truth)
        figures.append((min(p, r), p + r))
    best = max(figures)
    equal = [tenth for tenth, f in enumerate(figures) if f == best]
    tenth = equal[-2] if len(equal) > 1 else equal[0]
    p, r = precision_recall(ofc_decisions(scores, labels, tenth / 10), truth)
    return tenth / 10, p, r


def precision_recall(decisions, truth):
    hits = sum(1 for d, t in zip(decisions, truth) if d and t)
    said = sum(decisions)
    real = sum(truth)
    return (hits / said if said else 1.0), (hits / real if real else 1.0)


# --- Outputs ----------------------------------------------------------------

def training_table(train_rows):
    """(normalised text, label) rows of the table: first label of a text
    wins, as in the service, and an empty text (a lone "bonjour") is left
    out, since the service cannot embed an empty cell."""
    table, seen = [], set()
    for text, label in train_rows:
        if text and text not in seen:
            seen.add(text)
            table.append((text, label))
    return table


def write_table(path: pathlib.Path, table):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out, delimiter=";", lineterminator="\n")
        writer.writerow(["text", "label"])
        writer.writerows(table)


def write_vocabulary(directory: pathlib.Path, entries):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "vocab.txt").write_text("".join(e + "\n" for e in entries), encoding="utf-8")
    config = {"do_lower_case": True, "strip_accents": True, "tokenize_chinese_chars": True}
    (directory / "tokenizer_config.json").write_text(json.dumps(config, indent=2) + "\n",
                                                     encoding="utf-8")


def export(module, path: pathlib.Path):
    module.eval()
    path.parent.mkdir(parents=True, exist_ok=True)
    torch.jit.script(module).save(str(path))


# --- Measurement -------------------------------------------------------------

ECE_BINS = 15


@torch.no_grad()
def intent_logits(encoder, head, tokenizer: WordPiece, texts):
    """The classifier's logits over the ten intents (float64 [N, 10]): the
    exported model answers their softmax."""
    out = []
    for b in range(0, len(texts), 64):
        ids, mask = batch_tensors([tokenizer.row(t) for t in texts[b:b + 64]],
                                  tokenizer.ids["[PAD]"])
        out.append(head(encoder(ids, mask))[:, :len(intents_fr.LABELS)])
    return torch.cat(out).to(torch.float64)


def expected_calibration_error(probabilities, truth) -> float:
    """Mean gap between the top confidence and the accuracy over ECE_BINS
    equal-width confidence bins, weighted by the bins' sizes."""
    confidence, predicted = probabilities.max(dim=1)
    correct = (predicted == truth).to(torch.float64)
    error = 0.0
    for b in range(ECE_BINS):
        low, high = b / ECE_BINS, (b + 1) / ECE_BINS
        inside = (confidence > low) & (confidence <= high) if b else (confidence <= high)
        if inside.any():
            gap = confidence[inside].mean() - correct[inside].mean()
            error += float(inside.to(torch.float64).mean() * gap.abs())
    return error


def fit_temperature(logits, truth) -> float:
    """The T > 0 minimising the negative log-likelihood of
    softmax(logits / T): a golden-section search on log T (the likelihood
    is unimodal in it), to three decimals."""
    def nll(log_t: float) -> float:
        return float(F.cross_entropy(logits / float(torch.tensor(log_t).exp()), truth))
    low, high = float(torch.tensor(0.02).log()), float(torch.tensor(50.0).log())
    ratio = (5 ** 0.5 - 1) / 2
    a, b = high - ratio * (high - low), low + ratio * (high - low)
    fa, fb = nll(a), nll(b)
    for _ in range(80):
        if fa < fb:
            high, b, fb = b, a, fa
            a = high - ratio * (high - low)
            fa = nll(a)
        else:
            low, a, fa = a, b, fb
            b = low + ratio * (high - low)
            fb = nll(b)
    return round(float(torch.tensor((low + high) / 2).exp()), 3)


def configured_threshold() -> float:
    """The demo configuration's `[ofc] ofc_threshold`."""
    config = configparser.ConfigParser()
    config.read(DEMO_CONFIG, encoding="utf-8")
    return float(config["ofc"]["ofc_threshold"])


class Measure:
    """The figures of one set of (normalised text, label) rows, as the
    service answers them: the classifier alone (out-of-context mode off),
    and the out-of-context rule over the training table at a threshold."""

    def __init__(self, encoder, head, tokenizer, table, table_vectors, rows):
        self.rows = rows
        n = len(intents_fr.LABELS)
        self.in_context = [i for i, (_, l) in enumerate(rows) if l != intents_fr.OUT_OF_CONTEXT]
        logits = intent_logits(encoder, head, tokenizer, [t for t, _ in rows])
        self.logits = logits[self.in_context]
        index = {name: i for i, name in enumerate(intents_fr.LABELS[:n])}
        self.truth = torch.tensor([index[rows[i][1]] for i in self.in_context])
        self.predicted = [intents_fr.LABELS[int(k)] for k in logits.argmax(dim=1)]
        similarities = embed(encoder, tokenizer, [t for t, _ in rows]) @ table_vectors.t()
        best = similarities.argmax(dim=1).tolist()
        self.scores = [float(similarities[i, j]) for i, j in enumerate(best)]
        self.nearest = [table[j][1] for j in best]
        self.is_ofc = [l == intents_fr.OUT_OF_CONTEXT for _, l in rows]

    def figures(self, threshold: float, temperature: float):
        decisions = ofc_decisions(self.scores, self.nearest, threshold)
        precision, recall = precision_recall(decisions, self.is_ofc)
        per_label = {}
        for label in intents_fr.LABELS + [intents_fr.OUT_OF_CONTEXT]:
            mine = [i for i, (_, l) in enumerate(self.rows) if l == label]
            if label == intents_fr.OUT_OF_CONTEXT:
                right_alone = None
                right_with_ofc = sum(decisions[i] for i in mine)
            else:
                right_alone = sum(self.predicted[i] == label for i in mine)
                right_with_ofc = sum(not decisions[i] and self.predicted[i] == label
                                     for i in mine)
            per_label[label] = {
                "utterances": len(mine),
                "accuracy": round(right_alone / len(mine), 4) if mine and
                right_alone is not None else None,
                "accuracy_with_ofc": round(right_with_ofc / len(mine), 4) if mine else None,
            }
        correct = sum(self.predicted[i] == self.rows[i][1] for i in self.in_context)
        with_ofc = sum(not decisions[i] and self.predicted[i] == self.rows[i][1]
                       for i in range(len(self.rows))) + \
            sum(d and t for d, t in zip(decisions, self.is_ofc))
        return {
            "intents": len(self.in_context),
            "out_of_context": sum(self.is_ofc),
            "accuracy": round(correct / len(self.in_context), 4),
            "accuracy_with_ofc": round(with_ofc / len(self.rows), 4),
            "ofc_precision": round(precision, 4),
            "ofc_recall": round(recall, 4),
            "ece_before": round(expected_calibration_error(
                torch.softmax(self.logits, dim=1), self.truth), 4),
            "ece_after": round(expected_calibration_error(
                torch.softmax(self.logits / temperature, dim=1), self.truth), 4),
            "per_label": per_label,
        }


def print_figures(name: str, f, threshold: float):
    print(f"{name}: {f['intents']} in context, {f['out_of_context']} out of context")
    print(f"  {'label':<14} {'n':>4} {'classifier':>10} {'with ofc':>9}")
    for label, row in f["per_label"].items():
        alone = "" if row["accuracy"] is None else f"{100 * row['accuracy']:.1f} %"
        both = "" if row["accuracy_with_ofc"] is None else f"{100 * row['accuracy_with_ofc']:.1f} %"
        print(f"  {label:<14} {row['utterances']:>4} {alone:>10} {both:>9}")
    print(f"  classifier accuracy {100 * f['accuracy']:.1f} %; with the out-of-context mode on "
          f"(ofc_threshold {threshold}) {100 * f['accuracy_with_ofc']:.1f} %, out-of-context "
          f"precision {100 * f['ofc_precision']:.1f} %, recall {100 * f['ofc_recall']:.1f} %")
    print(f"  expected calibration error ({ECE_BINS} bins): {f['ece_before']:.4f} before, "
          f"{f['ece_after']:.4f} after the temperature", flush=True)


def build(root: pathlib.Path):
    started = time.time()
    torch.set_num_threads(THREADS)
    train_rows, held_rows, dropped = intents_fr.split(intents_fr.generate(), normalise)
    class_names = intents_fr.LABELS + [intents_fr.OUT_OF_CONTEXT]
    index = {name: i for i, name in enumerate(class_names)}
    train_norm = [(normalise(t), label) for t, label in train_rows]
    held_norm = [(normalise(t), label) for t, label in held_rows]
    overlap = {t for t, _ in held_norm} & {t for t, _ in train_norm}
    assert not overlap, "held-out texts seen in training"
    print(f"data: {len(train_rows)} training and {len(held_rows)} held-out utterances "
          f"({sum(1 for _, l in held_rows if l == 'ofc')} of them out of context); "
          f"held out by phrase, {dropped} held-out variants dropped as empty or seen in "
          f"training once normalised; held-out and training normalised texts in common: "
          f"{len(overlap)}", flush=True)
    hand_written_raw = intents_fr.read_evaluation(HAND_WRITTEN) if HAND_WRITTEN.exists() else []
    hand_written = [(normalise(t), l) for t, l in hand_written_raw]
    seen = {t for t, _ in train_norm} & {t for t, _ in hand_written}
    assert not seen, f"hand-written utterances seen in training: {sorted(seen)[:5]}"

    entries = build_vocabulary([t for t, _ in train_norm], read_dictionary())
    tokenizer = WordPiece(entries)
    print(f"vocabulary: {len(entries)} entries", flush=True)

    print(f"training: {EPOCHS} epochs, {LAYERS} layers of {HIDDEN}", flush=True)
    # The training loop of train_intents.py, at the demo's size; it reports
    # the held-out accuracy after each epoch.
    import train_intents
    held_in_context = [(t, index[l]) for t, l in held_norm if l in intents_fr.LABELS]
    encoder, head = train_intents.train(
        tokenizer, [(t, index[l]) for t, l in train_norm], len(class_names),
        len(intents_fr.LABELS), train_intents.SIZES["demo"], EPOCHS, SEED, MAX_LENGTH,
        held_in_context)

    # The detector's training table, as the service loads it.
    table = training_table(train_norm)
    table_vectors = embed(encoder, tokenizer, [t for t, _ in table])
    held = Measure(encoder, head, tokenizer, table, table_vectors, held_norm)
    temperature = fit_temperature(held.logits, held.truth)
    threshold = configured_threshold()
    best_threshold, _, _ = choose_threshold(held.scores, held.nearest, held.is_ofc)
    report = {
        "training_utterances": len(train_rows),
        "vocabulary": len(entries),
        "temperature": temperature,
        "ofc_threshold": threshold,
        "ofc_threshold_best_on_held_out": best_threshold,
        "held_out": held.figures(threshold, temperature),
    }
    print(f"temperature fitted on the held-out split: {temperature}")
    print_figures("held-out split", report["held_out"], threshold)
    if hand_written:
        report["hand_written"] = Measure(encoder, head, tokenizer, table, table_vectors,
                                         hand_written).figures(threshold, temperature)
        print_figures(f"hand-written ({HAND_WRITTEN.name})", report["hand_written"], threshold)
    print(f"ofc_threshold: {threshold} in {DEMO_CONFIG.name}; the held-out split's best is "
          f"{best_threshold}", flush=True)
    calibration = {"temperature": temperature, "ece_before": report["held_out"]["ece_before"],
                   "ece_after": report["held_out"]["ece_after"]}

    classifier = intent_encoder.IntentClassifier(encoder, head, len(intents_fr.LABELS)).eval()
    write_vocabulary(root / "models" / "vocab", entries)
    export(classifier, root / "models" / "intent_demo" / "model.pt")
    (root / "models" / "intent_demo" / "classes.txt").write_text(
        ",".join(intents_fr.LABELS) + "\n", encoding="utf-8")
    (root / "models" / "intent_demo" / "report.json").write_text(
        json.dumps(report, indent=2) + "\n", encoding="utf-8")
    (root / "models" / "intent_demo" / "calibration.json").write_text(
        json.dumps(calibration, indent=2) + "\n", encoding="utf-8")
    export(intent_encoder.SentenceEncoder(encoder), root / "encoder" / "model.pt")
    (root / "encoder" / "vocab.txt").write_text("".join(e + "\n" for e in entries),
                                                encoding="utf-8")
    (root / "encoder" / "config.json").write_text(json.dumps(
        {"max_length": MAX_LENGTH, "do_lower_case": True, "strip_accents": True},
        indent=2) + "\n", encoding="utf-8")
    write_table(root / "train" / "intent_demo.csv", table)
    # The measured utterances, for tools/evaluate (scripts/demo_models makes
    # demo/report/ from them).
    for name, rows in (("held_out.tsv", held_rows), ("hand_written.tsv", hand_written_raw)):
        with open(root / "models" / "intent_demo" / name, "w", encoding="utf-8") as f:
            f.writelines(f"{label}\t{text}\n" for text, label in rows)
    print(f"intent models written under {root}/ in {time.time() - started:.0f} s", flush=True)


def main():
    # TorchScript writes some module attributes in set order: fix the string
    # hash seed so that the models come out the same.
    kit_process.fix_hash_seed()
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", type=pathlib.Path, help="the demo directory (demo)")
    args = parser.parse_args()
    build(args.out)


if __name__ == "__main__":
    main()
