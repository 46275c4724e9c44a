"""Assembling training sentences from carrier templates, with the noise of
phone transcriptions: fillers and politeness around and inside the
sentence, two requests said in one breath, stray words. A sentence is a
list of segments (text, label or None); spans are computed at the end, so
every change keeps them exact.
"""
import random

PREFIXES = ["euh", "alors", "bonjour", "oui", "bah", "donc", "ben", "écoutez", "voilà",
            "bonjour madame", "oui bonjour", "excusez-moi", "hum", "attendez", "alors euh",
            "bon", "en fait", "du coup", "s'il vous plaît"]
SUFFIXES = ["merci", "s'il vous plaît", "voilà", "si possible", "d'accord", "merci beaucoup",
            "c'est possible", "euh", "s'il vous plait", "merci bien", "ok", "voilà voilà"]
FILLERS = ["euh", "bah", "heu", "enfin", "hum", "quoi", "genre", "en fait", "voilà"]
JOINS = [" et ", ", ", " ou ", " mais ", " puis ", " parce que ", " alors "]


def parse_template(template, fill_slot):
    """Segments of a template whose slots {X} fill_slot(X) turns into
    (text, label) pairs."""
    segments, rest = [], template
    while "{" in rest:
        before, _, after = rest.partition("{")
        slot, _, rest = after.partition("}")
        if before:
            segments.append((before, None))
        segments.append(fill_slot(slot))
    if rest:
        segments.append((rest, None))
    return segments


def augment(segments, words, p_noise=0.5):
    """The segments with fillers, politeness and stray words added outside
    every entity, at random."""
    if random.random() >= p_noise:
        return segments
    out = list(segments)
    if random.random() < 0.4:
        out.insert(0, (random.choice(PREFIXES) + " ", None))
    if random.random() < 0.35:
        out.append((" " + random.choice(SUFFIXES), None))
    if random.random() < 0.3:  # a filler or stray word between two words
        k = random.randrange(len(out))
        text, label = out[k]
        if label is None and " " in text.strip():
            cut = [i for i, c in enumerate(text) if c == " " and 0 < i < len(text) - 1]
            if cut:
                i = random.choice(cut)
                extra = random.choice(FILLERS) if random.random() < 0.7 else random.choice(words).lower()
                out[k] = (text[:i] + " " + extra + text[i:], None)
    return out


def join(first, second):
    """Two requests said in one breath."""
    return first + [(random.choice(JOINS), None)] + second


def to_example(segments):
    """(text, [(start, end, label)]) of the segments; blanks tidied."""
    text, spans = "", []
    for piece, label in segments:
        if label is None:
            if text.endswith(" ") and piece.startswith(" "):
                piece = piece.lstrip(" ")
            text += piece
        else:
            spans.append((len(text), len(text) + len(piece), label))
            text += piece
    lead = len(text) - len(text.lstrip(" "))
    text = text.strip(" ")
    return text, [(s - lead, e - lead, label) for s, e, label in spans]


# The service appends "." to every utterance before the pipeline runs.
FINAL_MARKS = [(".", 0.75), ("?.", 0.06), ("!.", 0.02), ("..", 0.04), ("", 0.13)]


def with_final_mark(text):
    r = random.random()
    for mark, p in FINAL_MARKS:
        if r < p:
            return text + mark
        r -= p
    return text
