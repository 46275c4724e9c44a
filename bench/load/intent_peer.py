#!/usr/bin/python3
"""The interpreted /intent/ peer of the load benchmark: what a team would
otherwise deploy to serve the same intent models. FastAPI on uvicorn (uvloop,
httptools) and PyTorch, all Debian packages, run by Debian's /usr/bin/python3.

    intent_peer.py serve WORKDIR PORT [CERTFILE KEYFILE]
    intent_peer.py check OURS_URL TOKEN UTTERANCES PEER_URL

serve reads the benchmark configuration of WORKDIR (conf/config.ini and
conf/intent_models.ini, as bench/load/bench_dir.sh writes them; relative
paths are read from WORKDIR, as the service reads them from its working
directory) and answers POST /intent/ with the same TorchScript files:

- every active classifier of intent_models.ini, fed [CLS], the word pieces of
  the normalised utterance cut to max_length - 2, [SEP], padded with [PAD] to
  max_length (the classifier's documented input); its scores read as
  probabilities or logits as the first run on the empty utterance shows;
- with ofc on, the sentence encoder of encoder_model_path (its own vocabulary
  and config.json; the utterance at its own length), the training sentences
  of each model embedded once at start (passes of 64, padded to the longest),
  the nearest sentence by inner product, its similarity rounded to one
  decimal against ofc_threshold, the extra_intents of [Classes] split at
  every comma as written;
- a WordPiece tokenizer written here: BERT's basic tokenisation (control
  characters dropped, CJK ideographs apart, split at whitespace and
  punctuation, lower-casing and accent stripping as the vocabulary's
  tokenizer_config.json or the encoder's config.json say) and greedy
  longest-match-first word pieces over the same vocab.txt;
- the normalisation the service applies before both models (punctuation and
  symbols removed, one leading filler phrase removed, lower-cased).

The reply has the members of ours: {"input", "result"}, and with "ranking": k
also "ranking", "ambiguous" and (ofc on) "similarity", confidences being the
softmax of the logits over the temperature of the model's calibration.json.

The handler is asynchronous and calls the models directly under
torch.inference_mode(), as a typical service of this kind does; PyTorch keeps
its default number of threads. Left out, each of which only makes the peer
faster than ours: Bearer authentication (the Authorization header is
ignored) and the prediction log (save_data). Models with their own tokenizer
(key `tokenizer`) are not supported.

check sends every utterance of UTTERANCES (label<TAB>utterance lines, "#"
comments) to both services, once as the benchmark's request and once with
"ranking": 3, and prints how many replies agree: the same reply to the
benchmark's request, the same intent, confidences within 1e-3 and the same
similarity within 1e-3; then each disagreement. Its exit status is 0 even
when some differ: the benchmark reports, it does not stop.
"""
import configparser
import csv
import json
import math
import os
import re
import ssl
import sys
import unicodedata
import urllib.error
import urllib.request
from typing import Optional

# --- the utterance's normalisation -----------------------------------------

# Leading filler and politeness phrases, tried in this order; the first that
# matches at the start (ignoring case) is removed with the blanks after it.
# "+" at the end: the last letter once or more ("euh", "euhh", ...).
LEADING_PHRASES = (
    "je vous appelle pour", "je vous contacte pour", "je voudrais vous parler de",
    "je voulais savoir si", "je voulais avoir des infos sur", "je viens vers vous pour",
    "je vous écris concernant", "je veux", "je voudrais", "je souhaiterais", "je souhaite",
    "j'aimerais", "en fait", "bonjour", "bah+", "ah bah", "euh+", "bah", "alors+", "ben+",
    "hmm+", "voyons voir", "c'est pour", "c'est par rapport", "je pense que",
    "je crois que", "jaimerais savoir si", "il me semble que", "je ne suis pas sûr mais",
    "c'est à propos de", "c'est au sujet de", "je vous appelle concernant", "par rapport à",
    "ça concerne",
)

# The service's whitespace: these inclusive code point ranges.
WHITESPACE_RANGES = ((0x09, 0x0D), (0x1C, 0x20), (0x85, 0x85), (0xA0, 0xA0), (0x1680, 0x1680),
                     (0x2000, 0x200A), (0x2028, 0x2029), (0x202F, 0x202F), (0x205F, 0x205F),
                     (0x3000, 0x3000))
WHITESPACE = frozenset(chr(c) for first, last in WHITESPACE_RANGES
                       for c in range(first, last + 1))


def is_word_char(c):
    """A letter (L*), a number of category Nd, Nl or No, or "_"."""
    category = unicodedata.category(c)
    return category[0] == "L" or category in ("Nd", "Nl", "No") or c == "_"


def same_folded(a, b):
    return a == b or a.casefold() == b.casefold()


def match_phrase(text, pos, entry):
    repeated = entry.endswith("+")
    if repeated:
        entry = entry[:-1]
    if pos + len(entry) > len(text):
        return 0
    for i, e in enumerate(entry):
        if not same_folded(text[pos + i], e):
            return 0
    end = pos + len(entry)
    if repeated:
        while end < len(text) and same_folded(text[end], entry[-1]):
            end += 1
    return end - pos


def clean_text(text):
    # Word characters, whitespace and U+0027 to U+003B stay, less . , ( ).
    s = "".join(c for c in text
                if ("'" <= c <= ";" or is_word_char(c) or c in WHITESPACE) and c not in ".,()")
    start = 0
    while start < len(s) and s[start] in WHITESPACE:
        start += 1
    for entry in LEADING_PHRASES:
        length = match_phrase(s, start, entry)
        if length:
            end = start + length
            while end < len(s) and s[end] in WHITESPACE:
                end += 1
            s = s[end:]
            break
    first_word = 0
    while first_word < len(s) and not is_word_char(s[first_word]):
        first_word += 1
    s = s[first_word:]
    begin, end = 0, len(s)
    while begin < end and s[begin] in WHITESPACE:
        begin += 1
    while end > begin and s[end - 1] in WHITESPACE:
        end -= 1
    return s[begin:end].lower()


# --- WordPiece ---------------------------------------------------------------

CJK_RANGES = ((0x4E00, 0x9FFF), (0x3400, 0x4DBF), (0x20000, 0x2A6DF), (0x2A700, 0x2B73F),
              (0x2B740, 0x2B81F), (0x2B820, 0x2CEAF), (0xF900, 0xFAFF), (0x2F800, 0x2FA1F))


def is_bert_whitespace(c):
    if c in " \t\n\r":
        return True
    return ord(c) >= 0x80 and unicodedata.category(c) in ("Zs", "Zl", "Zp")


def is_bert_control(c):
    if c in "\t\n\r" or 0x20 <= ord(c) < 0x7F:
        return False
    return unicodedata.category(c) in ("Cc", "Cf", "Cs", "Co", "Cn")


def is_bert_punctuation(c):
    o = ord(c)
    if 33 <= o <= 47 or 58 <= o <= 64 or 91 <= o <= 96 or 123 <= o <= 126:
        return True
    return o >= 0x80 and unicodedata.category(c).startswith("P")


def is_cjk(c):
    o = ord(c)
    return any(first <= o <= last for first, last in CJK_RANGES)


class WordPiece:
    """BERT tokenisation over a vocabulary (entry i has id i; a later
    duplicate wins)."""

    def __init__(self, vocab_path, do_lower_case=True, strip_accents=None,
                 tokenize_chinese_chars=True, unk="[UNK]", cls="[CLS]", sep="[SEP]", pad="[PAD]"):
        with open(vocab_path, encoding="utf-8") as f:
            text = f.read()
        if text.startswith("\ufeff"):
            text = text[1:]
        entries = re.split(r"\r\n|\r|\n", text)
        if entries and entries[-1] == "":
            entries.pop()
        if not entries:
            raise ValueError(f"{vocab_path} is empty")
        self.ids = {}
        for i, entry in enumerate(entries):
            self.ids[entry] = i
        self.longest = max(len(e[2:] if e.startswith("##") else e) for e in entries)
        self.lower = do_lower_case
        self.strip = do_lower_case if strip_accents is None else strip_accents
        self.chinese = tokenize_chinese_chars
        self.unk_id, self.cls_id = self.ids[unk], self.ids[cls]
        self.sep_id, self.pad_id = self.ids[sep], self.ids[pad]

    @staticmethod
    def from_directory(path):
        """A vocabulary directory (vocab.txt, optional tokenizer_config.json)
        or a vocab.txt file alone."""
        if os.path.isdir(path):
            config_path = os.path.join(path, "tokenizer_config.json")
            config = {}
            if os.path.isfile(config_path):
                with open(config_path, encoding="utf-8") as f:
                    config = json.load(f)
                options = {}
                for key in ("do_lower_case", "tokenize_chinese_chars"):
                    if config.get(key) is not None:
                        options[key] = config[key]
                if "strip_accents" in config:
                    options["strip_accents"] = config["strip_accents"]
                for key, name in (("unk_token", "unk"), ("cls_token", "cls"),
                                  ("sep_token", "sep"), ("pad_token", "pad")):
                    value = config.get(key)
                    if isinstance(value, dict):
                        value = value.get("content")
                    if isinstance(value, str):
                        options[name] = value
                return WordPiece(os.path.join(path, "vocab.txt"), **options)
            name = os.path.basename(os.path.normpath(path))
            cased = name.endswith("cased") and not name.endswith("uncased")
            return WordPiece(os.path.join(path, "vocab.txt"), do_lower_case=not cased)
        return WordPiece(path)

    def words(self, text):
        raw, current = [], []
        for c in text:
            if c == "\0" or c == "\ufffd" or is_bert_control(c):
                continue
            if is_bert_whitespace(c):
                if current:
                    raw.append("".join(current))
                    current = []
                continue
            if self.chinese and is_cjk(c):
                if current:
                    raw.append("".join(current))
                raw.append(c)
                current = []
                continue
            current.append(c)
        if current:
            raw.append("".join(current))
        out = []
        for word in raw:
            if self.lower:
                word = word.lower()
            if self.strip:
                word = "".join(d for d in unicodedata.normalize("NFD", word)
                               if unicodedata.category(d) != "Mn")
            current = []
            for c in word:
                if is_bert_whitespace(c) or is_bert_punctuation(c):
                    if current:
                        out.append("".join(current))
                        current = []
                    if not is_bert_whitespace(c):
                        out.append(c)
                else:
                    current.append(c)
            if current:
                out.append("".join(current))
        return out

    def encode(self, text):
        """The ids of the word pieces of `text`, without special tokens."""
        ids = []
        for word in self.words(text):
            n = len(word)
            if n > 100:
                ids.append(self.unk_id)
                continue
            pieces, start = [], 0
            while start < n:
                end = min(n, start + self.longest)
                found = None
                while end > start:
                    found = self.ids.get(("##" if start else "") + word[start:end])
                    if found is not None:
                        break
                    end -= 1
                if found is None:
                    pieces = [self.unk_id]
                    break
                pieces.append(found)
                start = end
            ids.extend(pieces)
        return ids

    def framed(self, text, max_length):
        """[CLS], the word pieces cut to max_length - 2, [SEP]."""
        return [self.cls_id] + self.encode(text)[:max_length - 2] + [self.sep_id]


# --- numbers as the service writes them -------------------------------------

def round_to_one_decimal(score):
    # The exact binary value, correctly rounded (an exact tie to even).
    return float(f"{score:.1f}")


def single_precision_decimal(value):
    """The shortest decimal that reads back as the same float32."""
    import numpy
    return float(str(numpy.float32(value)))


# --- the service -------------------------------------------------------------

def read_table(path):
    """(sentences, labels) of a training table: ";" first, then ","; the
    label of a sentence is that of its first row; an empty label is none."""
    for delimiter in (";", ","):
        try:
            with open(path, encoding="utf-8", newline="") as f:
                rows = [row for row in csv.reader(f, delimiter=delimiter) if row]
        except (OSError, csv.Error, UnicodeDecodeError):
            continue
        if not rows or "text" not in rows[0]:
            continue
        header = rows[0]
        if "label" not in header:
            raise ValueError(f"no column named 'label' in {path}")
        t, l = header.index("text"), header.index("label")
        first = {}
        sentences, labels = [], []
        for row in rows[1:]:
            row = row + [""] * (len(header) - len(row))
            first.setdefault(row[t], row[l])
            sentences.append(row[t])
            labels.append(first[row[t]] or None)
        return sentences, labels
    raise ValueError(f"cannot read {path} as a training table")


def build_app(workdir):
    import torch
    from fastapi import FastAPI, HTTPException
    from pydantic import BaseModel, conint

    def resolve(path):
        return path if os.path.isabs(path) else os.path.join(workdir, path)

    def ini(name):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(os.path.join(workdir, "conf", name), encoding="utf-8")
        return parser

    config = ini("config.ini")
    args, params = config["args"], config["params"]
    ofc = args.get("ofc", "false").strip().lower() == "true"
    threshold = config.getfloat("ofc", "ofc_threshold", fallback=0.8)
    extra = config.get("Classes", "extra_intents", fallback="").split(",")
    margin = float(params.get("ambiguity_margin", "0.1"))
    shared_tokenizer = WordPiece.from_directory(resolve(params["tokinizer_model_path"]))

    def on(value):
        return value.strip().lower() == "true"

    class Classifier:
        def __init__(self, section):
            if "tokenizer" in section:
                raise SystemExit(f"[{section.name}]: own tokenizers are not supported here")
            path = resolve(section["path"])
            self.module = torch.jit.load(os.path.join(path, "model.pt")).eval()
            self.classes = section["classes"].split(",")  # each kept as written
            self.max_length = int(section["max_length"])
            self.temperature = 1.0
            calibration = os.path.join(path, "calibration.json")
            if os.path.isfile(calibration):
                with open(calibration) as f:
                    self.temperature = float(json.load(f)["temperature"])
            first = self.scores("")
            self.probabilities = (all(0.0 <= s <= 1.0 for s in first)
                                  and abs(sum(first) - 1.0) <= 1e-4)

        def scores(self, text):
            ids = shared_tokenizer.framed(text, self.max_length)
            used = len(ids)
            ids += [shared_tokenizer.pad_id] * (self.max_length - used)
            mask = [1] * used + [0] * (self.max_length - used)
            with torch.inference_mode():
                out = self.module(torch.tensor([ids]), torch.tensor([mask]))
            return out[0].double().tolist()

        def ranked(self, scores, k):
            """(ranking, ambiguous): confidences are the softmax of the logits
            over the temperature; classes in the order of their scores, a tie
            to the class listed first."""
            z = [(math.log(s) if s > 0 else -math.inf) if self.probabilities else s
                 for s in scores]
            top = max(z)
            if math.isinf(top):
                n = z.count(top)
                conf = [1.0 / n if v == top else 0.0 for v in z]
            else:
                conf = [math.exp((v - top) / self.temperature) for v in z]
                total = sum(conf)
                conf = [c / total for c in conf]
            ordered = sorted(conf, reverse=True)
            ambiguous = len(ordered) >= 2 and ordered[0] - ordered[1] <= margin
            named = min(len(scores), len(self.classes))
            order = sorted(range(named), key=lambda i: (-scores[i], i))[:k]
            return [{"intent": self.classes[i], "confidence": single_precision_decimal(conf[i])}
                    for i in order], ambiguous

    class Encoder:
        def __init__(self, directory):
            with open(os.path.join(directory, "config.json")) as f:
                conf = json.load(f)
            self.max_length = int(conf["max_length"])
            self.tokenizer = WordPiece(os.path.join(directory, "vocab.txt"),
                                       do_lower_case=conf.get("do_lower_case", True),
                                       strip_accents=conf.get("strip_accents"))
            self.module = torch.jit.load(os.path.join(directory, "model.pt")).eval()

        def embed(self, texts):
            """One float32 vector per text, in passes of 64 padded to the longest."""
            out = []
            for first in range(0, len(texts), 64):
                rows = [self.tokenizer.framed(t, self.max_length) for t in texts[first:first + 64]]
                length = max(len(r) for r in rows)
                ids = [r + [self.tokenizer.pad_id] * (length - len(r)) for r in rows]
                mask = [[1] * len(r) + [0] * (length - len(r)) for r in rows]
                with torch.inference_mode():
                    out.append(self.module(torch.tensor(ids), torch.tensor(mask)).float())
            return torch.cat(out)

    models = ini("intent_models.ini")
    only = args.get("intent_model", "").strip()
    classifiers, tables = {}, {}
    encoder = Encoder(resolve(params["encoder_model_path"])) if ofc else None
    for name in models.sections():
        section = models[name]
        if (only and name != only) or (not only and not on(section.get("activation", "false"))):
            continue
        classifiers[name] = Classifier(section)
        if ofc:
            sentences, labels = read_table(resolve(section["train_data"]))
            tables[name] = (encoder.embed(sentences), labels)

    app = FastAPI()

    class IntentRequest(BaseModel):
        text: str
        model: str
        client: str
        regex: str
        ranking: Optional[conint(strict=True, ge=1, le=20)] = None

    @app.post("/intent/")
    async def intent(request: IntentRequest):
        classifier = classifiers.get(request.model)
        if classifier is None or (ofc and request.model not in tables):
            raise HTTPException(404, f"The requested model '{request.model}' does not exist.")
        lowered = request.text.lower()
        text = clean_text(lowered)
        similarity = None
        result = None
        if ofc:
            embeddings, labels = tables[request.model]
            with torch.inference_mode():
                similarities = embeddings @ encoder.embed([text])[0]
                nearest = int(torch.argmax(similarities))
            similarity = float(similarities[nearest])
            label = labels[nearest]
            if label is not None and label in extra:
                result = label
            elif round_to_one_decimal(similarity) < threshold:
                result = "ofc"
        scores = None
        if result is None:
            scores = classifier.scores(text)
            result = classifier.classes[max(range(len(scores)), key=lambda i: (scores[i], -i))]
        reply = {"input": lowered, "result": result}
        if request.ranking:
            ranking, ambiguous = ([], False) if scores is None else classifier.ranked(
                scores, request.ranking)
            reply.update(ranking=ranking, ambiguous=ambiguous)
            if similarity is not None:
                reply["similarity"] = single_precision_decimal(similarity)
        return reply

    return app


def serve(workdir, port, certfile=None, keyfile=None):
    import uvicorn
    tls = {"ssl_certfile": certfile, "ssl_keyfile": keyfile} if certfile else {}
    uvicorn.run(build_app(os.path.abspath(workdir)), host="127.0.0.1", port=int(port),
                loop="uvloop", http="httptools", log_level="warning", access_log=False, **tls)


# --- the replies check -------------------------------------------------------

# Both services present the benchmark's self-signed certificate over HTTPS.
UNVERIFIED = ssl.create_default_context()
UNVERIFIED.check_hostname = False
UNVERIFIED.verify_mode = ssl.CERT_NONE


def post(url, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    request = urllib.request.Request(url, json.dumps(body).encode(), headers)
    try:
        with urllib.request.urlopen(request, context=UNVERIFIED, timeout=30) as response:
            return json.load(response)
    except urllib.error.HTTPError as error:
        return {"status": error.code, "body": error.read().decode(errors="replace")}


def close(a, b):
    return isinstance(a, (int, float)) and isinstance(b, (int, float)) and abs(a - b) <= 1e-3


def check(ours_url, token, utterances_path, peer_url):
    utterances = []
    with open(utterances_path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                utterances.append(line.rstrip("\n").split("\t", 1)[-1])
    same_reply = same_intent = classified = same_confidence = same_similarity = 0
    differences = []
    for text in utterances:
        body = {"text": text, "model": "intent_demo", "client": "bench", "regex": ""}
        plain = [post(f"{url}/intent/", body, token) for url in (ours_url, peer_url)]
        ranked = [post(f"{url}/intent/", dict(body, ranking=3), token)
                  for url in (ours_url, peer_url)]
        same_reply += plain[0] == plain[1]
        ours, peer = ranked
        intent_equal = ours.get("result") == peer.get("result")
        same_intent += intent_equal
        confidences = [[r.get("confidence") for r in reply.get("ranking", [])] for reply in ranked]
        intents = [[r.get("intent") for r in reply.get("ranking", [])] for reply in ranked]
        confidence_equal = (intents[0] == intents[1] and len(confidences[0]) == len(confidences[1])
                            and all(close(a, b) for a, b in zip(*confidences)))
        if confidences[0] or confidences[1]:
            classified += 1
            same_confidence += confidence_equal
        similarity_equal = close(ours.get("similarity"), peer.get("similarity"))
        same_similarity += similarity_equal
        if plain[0] != plain[1] or not (intent_equal and confidence_equal and similarity_equal):
            differences.append((text, ours, peer))
    n = len(utterances)
    print(f"/intent/ replies, ours and the peer, on {n} held-out utterances: "
          f"{same_reply}/{n} identical replies to the benchmark's request, "
          f"{same_intent}/{n} same intent, {same_similarity}/{n} similarity within 1e-3, "
          f"{same_confidence}/{classified} ranked confidences within 1e-3 "
          f"(where the classifier ran)")
    for text, ours, peer in differences:
        print(f"  differ: {text!r}\n    ours: {json.dumps(ours, ensure_ascii=False)}"
              f"\n    peer: {json.dumps(peer, ensure_ascii=False)}")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "serve":
        serve(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        sys.exit(__doc__)
