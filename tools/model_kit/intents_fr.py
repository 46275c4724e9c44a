"""The French customer-service intent data of the demo classifier.

The phrases live in intents_fr/, one file per label (intents_fr/<label>.txt,
the out-of-context ones in intents_fr/ofc.txt, the slot fillers in
intents_fr/slots.txt), written for this project: what callers say on the
phone to a customer service. Ten labels:

  rendez_vous    make, move or check an appointment
  annulation     cancel an order, an appointment, a contract
  facture        bills, payments, refunds
  reclamation    complaints
  horaires       opening hours, addresses of the agencies
  conseiller     asking for a human
  suivi_dossier  where is my case or my order
  coordonnees    change one's address, phone number, e-mail
  salutation     greetings, thanks, goodbye
  autre          other customer-service requests

and the out-of-context utterances (weather, jokes, recipes, sport, maths,
trivia...) that the service must answer with "ofc".

A core phrase (with slots such as {jour}) is said in several ways, as a
speech transcription gives them: openings and closings, fillers and
repetitions, restarts, informal forms, missing accents and punctuation,
slips, and longer turns that greet and explain before the request. Whole
utterances are kept as said. `generate()` is deterministic; `split()` keeps
every variant of a phrase on one side, and deduplicates on the text the
service sees, so that nothing held out is seen in training.
"""
import hashlib
import pathlib
import random
import re
import unicodedata

LABELS = ["rendez_vous", "annulation", "facture", "reclamation", "horaires", "conseiller",
          "suivi_dossier", "coordonnees", "salutation", "autre"]
OUT_OF_CONTEXT = "ofc"
DATA = pathlib.Path(__file__).resolve().parent / "intents_fr"

# One phrase in five (chosen by a hash of its label and text) is held out
# with all its variants.
HELD_OUT_SHARE = 5
# How many spoken variants each core phrase gives, besides its plain form.
VARIANTS_PER_CORE = 7

# Openings and closings around a core phrase, and fillers inside it.
OPENINGS = ["", "", "", "", "", "bonjour", "euh", "bah", "ben", "alors", "oui bonjour",
            "allô oui bonjour", "bonjour madame", "bonjour monsieur", "alors voilà",
            "euh bonjour", "excusez-moi", "oui alors", "bonsoir", "en fait", "du coup",
            "je vous appelle parce que", "voilà", "oui", "allô", "écoutez",
            "bonjour je vous appelle parce que", "hmm", "bon", "bon ben", "alors euh",
            "oui euh", "ouais", "bah en fait", "ben voilà"]
CLOSINGS = ["", "", "", "", "", "", "s'il vous plaît", "svp", "merci", "merci beaucoup",
            "s'il vous plait", "c'est urgent", "merci d'avance", "voilà", "s'il vous plaît merci",
            "rapidement", "si c'est possible", "c'est possible", "voilà voilà", "quoi",
            "merci hein", "si vous pouvez"]
FILLERS = ["euh", "euh", "ben", "bah", "enfin", "voilà", "hein", "du coup", "genre", "quoi",
           "euh euh", "hum"]
# A greeting or a thanks has no request around it.
SHORT_OPENINGS = ["", "", "", "euh", "bah", "ben", "oui", "alors", "bon", "ah", "ok"]
SHORT_CLOSINGS = ["", "", "", "", "madame", "monsieur", "à vous", "encore", "hein"]

# A longer turn: a greeting, something about the caller or the call, a
# link word, then the request. Neutral on purpose: every label (the
# out-of-context one too) gets them, so they tell nothing of the intent.
TURN_GREETINGS = ["bonjour", "oui bonjour", "allô bonjour", "bonjour madame",
                  "bonjour monsieur", "allô oui bonjour madame", "bonsoir", "oui allô",
                  "bonjour euh", "allô", "oui bonjour monsieur", "bonjour mademoiselle"]
TURN_CONTEXTS = ["", "", "je suis cliente chez vous depuis des années",
                 "c'est madame Martin à l'appareil", "monsieur Durand à l'appareil",
                 "excusez-moi de vous déranger", "je vous appelle de la part de ma mère",
                 "j'ai déjà appelé hier", "je sais pas si je suis au bon endroit",
                 "c'est un peu compliqué", "j'espère que vous allez bien",
                 "je suis monsieur Lefebvre", "je vous appelle pour mon mari",
                 "j'ai mon numéro client sous les yeux", "je suis au volant",
                 "on m'a donné ce numéro", "j'appelle pour la première fois"]
TURN_LINKS = ["et", "alors", "donc", "et donc", "voilà", "du coup", "bref", "alors voilà",
              "euh", "voilà alors", "et euh", "en fait"]

# Informal spoken forms: a written form and how callers say it. Each that
# a phrase holds is used half the time.
INFORMAL = [
    (r"\bje ne veux plus\b", ["je veux plus", "jveux plus", "j'veux plus"]),
    (r"\bje n'", ["j'", "j"]),
    (r"\bne ", [""]),
    (r"\bn'", [""]),
    (r"\bje voudrais\b", ["j'voudrais", "jvoudrais", "je voudrai", "je veux", "je voulais"]),
    (r"\bje veux\b", ["jveux", "j'veux"]),
    (r"\bil y a\b", ["y a", "ya", "il y a"]),
    (r"\bje suis\b", ["chuis", "j'suis", "jsuis"]),
    (r"\best-ce que ", ["", "est ce que ", "esque "]),
    (r"\bqu'est-ce que\b", ["qu'est ce que", "keske"]),
    (r"\bs'il vous plaît\b", ["svp", "s'il vous plait", "s'te plaît"]),
    (r"\bje sais pas\b", ["chais pas", "sais pas"]),
    (r"\bje vous\b", ["j'vous", "jvous"]),
    (r"\btu es\b", ["t'es"]),
    (r"\bcela\b", ["ça"]),
    (r"\bvous pouvez\b", ["vous pourriez", "pouvez-vous"]),
    (r"\bj'aimerais\b", ["jaimerais", "je voudrais bien"]),
    (r"\bc'est\b", ["c", "cest", "c'est"]),
]
# Speech marks that a transcription may carry or not.
PUNCTUATION = ",.?!;:"


def _read_lines(path: pathlib.Path):
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            yield line


def load_slots():
    slots = {}
    for line in _read_lines(DATA / "slots.txt"):
        name, values = line.split("=", 1)
        slots[name.strip()] = [v.strip() for v in values.split("|")]
    return slots


def load_phrases(label: str):
    """(core phrases, whole utterances) of a label's file."""
    cores, utterances = [], []
    for line in _read_lines(DATA / f"{label}.txt"):
        if line.startswith("= "):
            utterances.append(line[2:].strip())
        else:
            cores.append(line)
    return cores, utterances


def strip_accents(text: str) -> str:
    return "".join(c for c in unicodedata.normalize("NFD", text)
                   if unicodedata.category(c) != "Mn")


def _typo(rng: random.Random, text: str) -> str:
    """One transcription slip: a letter dropped, doubled or swapped."""
    positions = [i for i, c in enumerate(text) if c.isalpha()]
    if len(positions) < 4:
        return text
    i = rng.choice(positions[1:-1])
    kind = rng.randrange(3)
    if kind == 0:
        return text[:i] + text[i + 1:]
    if kind == 1:
        return text[:i] + text[i] + text[i:]
    return text[:i] + text[i + 1] + text[i] + text[i + 2:] if i + 1 < len(text) else text


def _fill(rng: random.Random, slots, phrase: str) -> str:
    while "{" in phrase:
        start = phrase.index("{")
        end = phrase.index("}", start)
        phrase = phrase[:start] + rng.choice(slots[phrase[start + 1:end]]) + phrase[end + 1:]
    return phrase


def _informal(rng: random.Random, text: str) -> str:
    for pattern, spoken in INFORMAL:
        if rng.random() < 0.5:
            text = re.sub(pattern, lambda _: rng.choice(spoken), text)
    return re.sub(r"\s+", " ", text).strip()


def _disfluent(rng: random.Random, words):
    """Fillers, a repeated word, or a restart ("je voudrais euh je voudrais")."""
    if len(words) < 2:
        return words
    kind = rng.randrange(3)
    at = rng.randrange(1, len(words))
    if kind == 0:
        return words[:at] + [rng.choice(FILLERS)] + words[at:]
    if kind == 1:
        at = rng.randrange(len(words))
        return words[:at + 1] + [words[at]] + words[at + 1:]
    start = words[:min(2, at)]
    return start + [rng.choice(["euh", "enfin", "pardon", "non"])] + words


def _long_turn(rng: random.Random, text: str) -> str:
    parts = [rng.choice(TURN_GREETINGS), rng.choice(TURN_CONTEXTS), rng.choice(TURN_LINKS), text]
    return " ".join(p for p in parts if p)


def _spoken(rng: random.Random, slots, core: str, label: str) -> str:
    text = _fill(rng, slots, core)
    short = label == "salutation"
    if rng.random() < 0.4:
        text = _informal(rng, text)
    words = text.split()
    if rng.random() < 0.35:
        words = _disfluent(rng, words)
    text = " ".join(words)
    if not short and rng.random() < 0.25:
        text = _long_turn(rng, text)
    else:
        opening = rng.choice(SHORT_OPENINGS if short else OPENINGS)
        closing = rng.choice(SHORT_CLOSINGS if short else CLOSINGS)
        text = " ".join(w for w in [opening, text, closing] if w)
    if rng.random() < 0.35:
        text = strip_accents(text)
    if rng.random() < 0.15:
        text = _typo(rng, text)
    if rng.random() < 0.2:
        text = text.replace("-", " ")
    if rng.random() < 0.15:
        text = text.replace("'", " ").replace("’", " ")
    if rng.random() < 0.4:
        text = "".join(c for c in text if c not in PUNCTUATION)
    elif rng.random() < 0.3:
        text = text[0].upper() + text[1:] + rng.choice([".", " ?", "?", "!", ""])
    return re.sub(r"\s+", " ", text).strip()


def held_out(label: str, phrase: str) -> bool:
    digest = hashlib.sha256(f"{label}\t{phrase}".encode("utf-8")).digest()
    return digest[0] % HELD_OUT_SHARE == 0


def generate(seed: int = 15):
    """(utterance, label, phrase) rows, the phrase being the core or whole
    utterance the row comes from; label OUT_OF_CONTEXT for out-of-context
    utterances. Deterministic."""
    rng = random.Random(seed)
    slots = load_slots()
    rows = []
    for label in LABELS + [OUT_OF_CONTEXT]:
        cores, utterances = load_phrases(label)
        for core in cores:
            texts = [_fill(rng, slots, core)]
            texts += [_spoken(rng, slots, core, label) for _ in range(VARIANTS_PER_CORE)]
            rows += [(text, label, core) for text in texts]
        rows += [(text, label, text) for text in utterances]
    return rows


def split(rows, normalise):
    """(train, held_out, dropped): lists of (utterance, label), and how
    many held-out rows were dropped. A row goes where its phrase goes; a
    row whose normalised text was already kept is dropped, and so is a
    held-out row whose normalised text is empty or a training one, so that
    held-out and training texts as the service sees them never meet."""
    train, held = [], []
    train_seen = set()
    for text, label, phrase in rows:
        if not held_out(label, phrase):
            norm = normalise(text)
            if norm not in train_seen:
                train_seen.add(norm)
                train.append((text, label))
    held_seen = set()
    dropped = 0
    for text, label, phrase in rows:
        if held_out(label, phrase):
            norm = normalise(text)
            if norm and norm not in train_seen and norm not in held_seen:
                held_seen.add(norm)
                held.append((text, label))
            else:
                dropped += 1
    overlap = {normalise(t) for t, _ in held} & {normalise(t) for t, _ in train}
    assert not overlap, f"held-out texts seen in training: {sorted(overlap)[:5]}"
    return train, held, dropped


def read_evaluation(path: pathlib.Path):
    """(utterance, label) rows of a label<TAB>utterance file."""
    rows = []
    for line in _read_lines(path):
        label, text = line.split("\t", 1)
        if label not in LABELS and label != OUT_OF_CONTEXT:
            raise ValueError(f"{path}: unknown label {label!r}")
        rows.append((text.strip(), label))
    return rows
