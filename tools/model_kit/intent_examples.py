"""A customer's labelled utterances: reading, checking and splitting them.

Two input forms:
  a folder   one file per intent, `<intent>.txt`, one utterance a line
             (`#` starts a comment line); `ofc.txt` holds out-of-context
             examples
  a CSV file `text,intent` with that header; the intent `ofc` marks
             out-of-context examples
A held-out file is either form too, or `intent<TAB>utterance` lines (.tsv).

The checks run before anything is trained. Errors stop training (the model
would learn something wrong): a line that is not UTF-8, the same normalised
text under two intents, an intent with no example. Warnings do not: empty
lines, intents with fewer than MIN_EXAMPLES examples, near-duplicates across
intents by the sentence encoder's similarity.
"""
import csv
import hashlib
import pathlib

OUT_OF_CONTEXT = "ofc"
MIN_EXAMPLES = 10
# Two utterances of different intents, one the other's nearest, at least
# this similar (cosine of the sentence encoder's unit vectors) are reported
# as near-duplicates.
NEAR_DUPLICATE = 0.97
# One group of near-copies in HELD_OUT_SHARE goes to the held-out part.
HELD_OUT_SHARE = 5
# Words that carry no meaning in a transcription: two utterances that differ
# only by them, their order or repetitions are near-copies of each other.
FILLER_WORDS = {"euh", "ben", "bah", "hein", "voila", "hum", "hmm", "bon", "alors", "oui",
                "ouais", "allo", "bonjour", "bonsoir", "madame", "monsieur", "merci",
                "svp", "quoi", "enfin", "genre", "du", "coup", "ah", "ok"}


class Example:
    """One utterance as read: its text, intent and where it comes from."""

    def __init__(self, text: str, intent: str, where: str):
        self.text, self.intent, self.where = text, intent, where


class Findings:
    """What the checks found: errors stop training, warnings do not."""

    def __init__(self):
        self.errors, self.warnings = [], []

    def report(self, out):
        for w in self.warnings:
            print(f"warning: {w}", file=out)
        for e in self.errors:
            print(f"error: {e}", file=out)


def _decoded_lines(path: pathlib.Path, findings: Findings):
    """(line number, text) of a file's lines; a line that is not UTF-8 is
    an error naming the file and line."""
    for number, raw in enumerate(path.read_bytes().split(b"\n"), start=1):
        try:
            yield number, raw.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError as e:
            findings.errors.append(f"{path}:{number}: not UTF-8 (byte {raw[e.start]:#04x} at "
                                   f"column {e.start + 1}): save the file as UTF-8")


def _read_folder(folder: pathlib.Path, findings: Findings):
    examples, empty = [], []
    files = sorted(folder.glob("*.txt"))
    if not files:
        findings.errors.append(f"{folder}: no <intent>.txt file")
    for path in files:
        intent = path.stem
        lines = list(_decoded_lines(path, findings))
        # A final newline gives one empty last piece: not an empty line.
        if lines and lines[-1][1] == "":
            lines.pop()
        for number, line in lines:
            text = line.strip()
            if not text:
                empty.append(f"{path.name}:{number}")
            elif not text.startswith("#"):
                examples.append(Example(text, intent, f"{path.name}:{number}"))
    return examples, empty


def _read_csv(path: pathlib.Path, findings: Findings):
    examples, empty = [], []
    lines = [text for _, text in _decoded_lines(path, findings)]
    rows = list(csv.reader(lines))
    if not rows or [c.strip() for c in rows[0]] != ["text", "intent"]:
        findings.errors.append(f"{path}: the first line must be the header text,intent")
        return examples, empty
    for number, row in enumerate(rows[1:], start=2):
        if not row or not "".join(row).strip():
            empty.append(f"{path.name}:{number}")
            continue
        if len(row) != 2:
            findings.errors.append(f"{path}:{number}: {len(row)} cells, expected text,intent")
            continue
        text, intent = row[0].strip(), row[1].strip()
        if not text or not intent:
            empty.append(f"{path.name}:{number}")
        else:
            examples.append(Example(text, intent, f"{path.name}:{number}"))
    return examples, empty


def _read_tsv(path: pathlib.Path, findings: Findings):
    examples, empty = [], []
    for number, line in _decoded_lines(path, findings):
        if line.startswith("#"):
            continue
        if not line.strip():
            empty.append(f"{path.name}:{number}")
            continue
        intent, _, text = line.partition("\t")
        if not text.strip():
            findings.errors.append(f"{path}:{number}: expected intent<TAB>utterance")
        else:
            examples.append(Example(text.strip(), intent.strip(), f"{path.name}:{number}"))
    # The final newline's empty piece is not an empty line.
    if empty and empty[-1] == f"{path.name}:{number}":
        empty.pop()
    return examples, empty


def read(path: pathlib.Path, findings: Findings):
    """The examples of a folder, a CSV or a TSV file; empty lines become a
    warning, unreadable ones an error (both in `findings`)."""
    if path.is_dir():
        examples, empty = _read_folder(path, findings)
    elif not path.exists():
        findings.errors.append(f"{path}: no such file or folder")
        return []
    elif path.suffix == ".tsv":
        examples, empty = _read_tsv(path, findings)
    else:
        examples, empty = _read_csv(path, findings)
    if empty:
        shown = ", ".join(empty[:5]) + (" ..." if len(empty) > 5 else "")
        findings.warnings.append(f"{path}: {len(empty)} empty line(s) skipped ({shown})")
    return examples


def check(examples, normalise, findings: Findings, similar_pairs=None):
    """The checks on the examples of every intent. `normalise` is the
    service's normalisation of a request; `similar_pairs`, when given, maps
    the list of texts to (i, j, similarity) pairs above NEAR_DUPLICATE."""
    by_text = {}
    for e in examples:
        key = normalise(e.text)
        first = by_text.setdefault(key, e)
        if first.intent != e.intent:
            findings.errors.append(
                f"\"{key}\" is under two intents: {first.intent} ({first.where}: \"{first.text}\") "
                f"and {e.intent} ({e.where}: \"{e.text}\"); the classifier cannot learn both: "
                f"keep it under one")
    counts = {}
    for e in examples:
        counts[e.intent] = counts.get(e.intent, 0) + 1
    intents = [i for i in counts if i != OUT_OF_CONTEXT]
    if len(intents) < 2:
        findings.errors.append(f"{len(intents)} intent(s) found: a classifier needs at least two")
    for intent in sorted(intents):
        if counts[intent] < MIN_EXAMPLES:
            findings.warnings.append(
                f"intent {intent} has {counts[intent]} example(s), fewer than {MIN_EXAMPLES}: "
                f"its figures will be unreliable")
    if similar_pairs is not None:
        unique = list({normalise(e.text): e for e in examples}.items())
        pairs = similar_pairs([k for k, _ in unique])
        across = [(unique[i][1], unique[j][1], s) for i, j, s in pairs
                  if unique[i][1].intent != unique[j][1].intent]
        for a, b, s in across[:20]:
            findings.warnings.append(
                f"near-duplicates across intents (similarity {s:.2f}): {a.intent} "
                f"({a.where}: \"{a.text}\") and {b.intent} ({b.where}: \"{b.text}\")")
        if len(across) > 20:
            findings.warnings.append(f"{len(across) - 20} more near-duplicate pairs not shown")
    return counts


def near_copy_key(normalised: str, words) -> str:
    """What two near-copies share: the set of their meaningful words
    (`words` cuts a text as the tokenizer does: lower case, no accents)."""
    kept = sorted({w for w in words(normalised) if w.isalnum() and w not in FILLER_WORDS})
    return " ".join(kept)


def split(examples, normalise, words):
    """(train, held_out) lists of (text, intent): near-copies (same
    near_copy_key) stay on one side; one group in HELD_OUT_SHARE, chosen by
    a hash of its intent and key, is held out. Normalised texts are
    deduplicated, and a held-out text whose normalised form is a training
    one, or empty, is dropped."""
    def held(e):
        key = near_copy_key(normalise(e.text), words)
        digest = hashlib.sha256(f"{e.intent}\t{key}".encode("utf-8")).digest()
        return digest[0] % HELD_OUT_SHARE == 0
    return dedupe([e for e in examples if not held(e)], [e for e in examples if held(e)],
                  normalise)


def dedupe(train_examples, held_examples, normalise):
    """(train, held_out) lists of (text, intent), each normalised text once,
    none on both sides."""
    train, seen = [], set()
    for e in train_examples:
        key = normalise(e.text)
        if key and key not in seen:
            seen.add(key)
            train.append((e.text, e.intent))
    held, held_seen = [], set()
    for e in held_examples:
        key = normalise(e.text)
        if key and key not in seen and key not in held_seen:
            held_seen.add(key)
            held.append((e.text, e.intent))
    return train, held
