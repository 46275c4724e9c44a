"""The pieces of a demo named-entity pipeline that mirror the service:
BERT's basic tokenisation and WordPiece (as src/platform/wordpiece reads
vocab.txt), the token tagger exported in the pipeline format, its
training, the entity ruler's matching (docs/models.md, "Matching") and the
pipeline's merging of both, and entity F1 with exact span match.
"""
import collections
import re
import sys
import time
import unicodedata
from typing import List, Optional

import torch
from torch import Tensor, nn
from torch.nn import functional as F

import bertlike

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
MAX_LENGTH = 64

# ---- Basic tokenisation and word pieces --------------------------------


def is_punctuation(c: str) -> bool:
    cp = ord(c)
    if 33 <= cp <= 47 or 58 <= cp <= 64 or 91 <= cp <= 96 or 123 <= cp <= 126:
        return True
    return unicodedata.category(c).startswith("P")


def is_whitespace(c: str) -> bool:
    return c in " \t\n\r" or unicodedata.category(c) == "Zs"


def normalise(word: str, lower: bool) -> str:
    if not lower:
        return word
    word = word.lower()
    return "".join(c for c in unicodedata.normalize("NFD", word) if unicodedata.category(c) != "Mn")


def basic_words(text: str):
    """[(word, start, end)]: whitespace separates words, each punctuation
    character is a word of its own; offsets count code points."""
    words, start = [], None
    for i, c in enumerate(text + " "):
        if is_whitespace(c) or is_punctuation(c) or i == len(text):
            if start is not None:
                words.append((text[start:i], start, i))
                start = None
            if i < len(text) and is_punctuation(c):
                words.append((c, i, i + 1))
        elif unicodedata.category(c) in ("Cc", "Cf") or c == "\ufffd":
            continue
        elif start is None:
            start = i
    return words


class WordPiece:
    def __init__(self, entries: List[str], lower: bool):
        self.entries = entries
        self.ids = {e: i for i, e in enumerate(entries)}
        self.lower = lower

    def pieces(self, word: str) -> List[int]:
        word = normalise(word, self.lower)
        if len(word) > 100:
            return [self.ids["[UNK]"]]
        out, start = [], 0
        while start < len(word):
            end = len(word)
            found = None
            while end > start:
                piece = word[start:end] if start == 0 else "##" + word[start:end]
                if piece in self.ids:
                    found = self.ids[piece]
                    break
                end -= 1
            if found is None:
                return [self.ids["[UNK]"]]
            out.append(found)
            start = end
        return out

    def encode(self, text: str):
        """(piece ids, index of each word's first piece, words)."""
        ids, firsts, words = [], [], basic_words(text)
        for w, _, _ in words:
            firsts.append(len(ids))
            ids.extend(self.pieces(w))
        return ids, firsts, words


def build_vocabulary(texts, word_list, lower: bool, size: int = 8000) -> List[str]:
    """Whole words seen twice in the training texts, then the word starts
    and continuations that cover most of the French word list, then every
    character alone: an unseen word always splits into known pieces."""
    seen = collections.Counter()
    for t in texts:
        for w, _, _ in basic_words(t):
            seen[normalise(w, lower)] += 1
    entries = list(SPECIALS)
    taken = set(entries)

    def add(e):
        if e not in taken:
            taken.add(e)
            entries.append(e)

    for w, n in sorted(seen.items(), key=lambda kv: (-kv[1], kv[0])):
        if n >= 2:
            add(w)
    grams = collections.Counter()
    for w in list(word_list) + [w for w in seen for _ in range(3)]:
        w = normalise(w, lower)
        for n in range(2, 6):
            if len(w) > n:
                grams[w[:n]] += n
                if not lower:
                    grams[w[:n].capitalize()] += n
            for i in range(1, len(w) - n + 1):
                grams["##" + w[i:i + n]] += n
    for g, _ in sorted(grams.items(), key=lambda kv: (-kv[1], kv[0])):
        if len(entries) >= size:
            break
        add(g)
    chars = sorted({normalise(c, lower) for t in list(texts) + list(word_list) for c in t
                    if not is_whitespace(c)})
    for c in chars:
        if len(c) == 1:
            add(c)
            add("##" + c)
    return entries


# ---- The tagger ---------------------------------------------------------


# The shape of a word piece: what an unseen name still shows (a capital, a
# continuation, digits).
SHAPES = ["special", "lower", "capital", "upper", "digits", "punctuation", "other",
          "##lower", "##capital", "##upper", "##digits", "##other"]


def piece_shape(entry: str) -> int:
    if entry in SPECIALS:
        return 0
    cont = entry.startswith("##") and len(entry) > 2
    body = entry[2:] if cont else entry
    if body.isdigit():
        kind = "digits"
    elif body.isalpha() and body.islower():
        kind = "lower"
    elif body.isalpha() and body.isupper():
        kind = "upper" if len(body) > 1 or cont else "capital"
    elif body.isalpha() and body[0].isupper():
        kind = "capital"
    elif len(body) == 1 and is_punctuation(body):
        kind = "punctuation"
    else:
        kind = "other"
    if cont and kind == "punctuation":
        kind = "other"
    return SHAPES.index(("##" if cont else "") + kind)


class Tagger(nn.Module):
    """forward(input_ids int64 [1, L], attention_mask int64 [1, L]) ->
    float32 [1, L, n_labels]: BERT-like encoder layers, one score row per
    word piece. Each piece's embedding is added to the embedding of its
    shape (a table over the vocabulary), so a piece that training never saw
    still says whether it starts with a capital. In training, pieces are
    replaced by [UNK] at random (their shape kept) to teach the same."""

    def __init__(self, vocab_size: int, n_labels: int, hidden: int, layers: int, heads: int,
                 intermediate: int, max_positions: int = MAX_LENGTH,
                 piece_shapes: Optional[Tensor] = None, unk_id: int = 1):
        super().__init__()
        if piece_shapes is None:
            piece_shapes = torch.zeros(vocab_size, dtype=torch.long)
        self.register_buffer("piece_shapes", piece_shapes)
        self.shape_embeddings = nn.Embedding(len(SHAPES), hidden)
        self.unk_id = unk_id
        self.word_embeddings = nn.Embedding(vocab_size, hidden)
        self.position_embeddings = nn.Embedding(max_positions, hidden)
        self.embedding_norm = nn.LayerNorm(hidden, eps=1e-12)
        self.dropout = nn.Dropout(0.1)
        self.layers = nn.ModuleList(
            [bertlike.EncoderLayer(hidden, heads, intermediate) for _ in range(layers)])
        self.classifier = nn.Linear(hidden, n_labels)
        # Added to the scores: a margin for "O" chosen after training trades
        # recall for precision (see calibrate_outside).
        self.register_buffer("label_bias", torch.zeros(n_labels))

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        positions = torch.arange(input_ids.size(1), dtype=torch.long).unsqueeze(0)
        words = input_ids
        if self.training:
            dropped = (torch.rand(input_ids.shape) < 0.12) & (self.piece_shapes[input_ids] != 0)
            words = torch.where(dropped, torch.full_like(input_ids, self.unk_id), input_ids)
        x = self.embedding_norm(self.word_embeddings(words)
                                + self.shape_embeddings(self.piece_shapes[input_ids])
                                + self.position_embeddings(positions))
        x = self.dropout(x)
        mask_bias = (1.0 - attention_mask.to(torch.float32))[:, None, None, :] * -10000.0
        for layer in self.layers:
            x = layer(x, mask_bias)
        return self.classifier(self.dropout(x)) + self.label_bias


def bio_labels(types):
    labels = ["O"]
    for t in types:
        labels += ["B-" + t, "I-" + t]
    return labels


def encode_example(vocab: WordPiece, text, spans, labels):
    """Piece ids with [CLS]/[SEP] and the label of each word's first piece
    (-100 elsewhere: the loss reads first pieces only, as the service does)."""
    ids, firsts, words = vocab.encode(text)
    targets = [-100] * len(ids)
    for k, (_, ws, we) in enumerate(words):
        tag = "O"
        for s, e, label in spans:
            if s <= ws and we <= e:
                tag = ("B-" if ws == s else "I-") + label
        targets[firsts[k]] = labels.index(tag)
    ids = ids[:MAX_LENGTH - 2]
    targets = targets[:MAX_LENGTH - 2]
    cls, sep = vocab.ids["[CLS]"], vocab.ids["[SEP]"]
    return [cls] + ids + [sep], [-100] + targets + [-100]


def batches(examples, size, pad):
    for i in range(0, len(examples), size):
        chunk = examples[i:i + size]
        length = max(len(ids) for ids, _ in chunk)
        ids = torch.full((len(chunk), length), pad, dtype=torch.long)
        targets = torch.full((len(chunk), length), -100, dtype=torch.long)
        mask = torch.zeros((len(chunk), length), dtype=torch.long)
        for k, (a, b) in enumerate(chunk):
            ids[k, :len(a)] = torch.tensor(a)
            targets[k, :len(b)] = torch.tensor(b)
            mask[k, :len(a)] = 1
        yield ids, mask, targets


def train(name, vocab: WordPiece, labels, samples, epochs, rng, hidden=128, layers=2, heads=4,
          intermediate=256, batch_size=32, lr=1e-3):
    """Trains a tagger on [(text, spans)]; prints progress."""
    examples = [encode_example(vocab, t, s, labels) for t, s in samples]
    shapes = torch.tensor([piece_shape(e) for e in vocab.entries], dtype=torch.long)
    model = Tagger(len(vocab.entries), len(labels), hidden, layers, heads, intermediate,
                   piece_shapes=shapes, unk_id=vocab.ids["[UNK]"])
    optimiser = torch.optim.AdamW(model.parameters(), lr=lr, weight_decay=0.01)
    steps = epochs * ((len(examples) + batch_size - 1) // batch_size)
    schedule = torch.optim.lr_scheduler.LambdaLR(
        optimiser, lambda s: min(1.0, (s + 1) / (0.06 * steps)) * max(0.0, 1 - s / steps))
    pad = vocab.ids["[PAD]"]
    started = time.time()
    for epoch in range(epochs):
        model.train()
        # Batches of sentences of about the same length (less padding to
        # compute), in random order.
        rng.shuffle(examples)
        pool = batch_size * 16
        ordered = []
        for i in range(0, len(examples), pool):
            ordered += sorted(examples[i:i + pool], key=lambda e: len(e[0]))
        chunks = list(batches(ordered, batch_size, pad))
        rng.shuffle(chunks)
        total, count = 0.0, 0
        for ids, mask, targets in chunks:
            scores = model(ids, mask)
            loss = F.cross_entropy(scores.reshape(-1, len(labels)), targets.reshape(-1),
                                   ignore_index=-100)
            optimiser.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            optimiser.step()
            schedule.step()
            total += loss.item()
            count += 1
        print(f"  {name}: epoch {epoch + 1}/{epochs}  loss {total / count:.4f}  "
              f"({time.time() - started:.0f} s)", flush=True)
        sys.stdout.flush()
    model.eval()
    return model


def model_spans(model, vocab: WordPiece, labels, texts, batch_size=64):
    """Entity spans the tagger gives each text, decoded as the service
    decodes them (word tag = first piece's best label; I-x continues a
    B-x or I-x of the same type, else starts an entity)."""
    out = []
    encoded = []
    for t in texts:
        ids, firsts, words = vocab.encode(t)
        encoded.append((ids[:MAX_LENGTH - 2], firsts, words))
    cls, sep, pad = vocab.ids["[CLS]"], vocab.ids["[SEP]"], vocab.ids["[PAD]"]
    with torch.no_grad():
        for i in range(0, len(encoded), batch_size):
            chunk = encoded[i:i + batch_size]
            rows = [[cls] + ids + [sep] for ids, _, _ in chunk]
            length = max(len(r) for r in rows)
            ids = torch.full((len(rows), length), pad, dtype=torch.long)
            mask = torch.zeros((len(rows), length), dtype=torch.long)
            for k, r in enumerate(rows):
                ids[k, :len(r)] = torch.tensor(r)
                mask[k, :len(r)] = 1
            best = model(ids, mask).argmax(-1)
            for k, (pieces, firsts, words) in enumerate(chunk):
                tags = [labels[best[k, 1 + f]] if f < len(pieces) else "O" for f in firsts]
                out.append(decode(tags, words))
    return out


def calibrate_outside(model, vocab, labels, ruler, samples, margins=(0.0, 1.0, 2.0, 3.0, 4.0)):
    """Sets the margin of "O" that gives the best entity F1 of the whole
    pipeline on `samples` (validation sentences, not the held-out ones);
    the larger margin on ties. Returns (margin, F1)."""
    texts = [t for t, _ in samples]
    gold = [sorted(s) for _, s in samples]
    ruler_spans = [ruler.find(t) for t in texts]
    best = None
    for margin in margins:
        model.label_bias[0] = margin
        tagged = model_spans(model, vocab, labels, texts)
        score = f1(gold, [merge(r, t) for r, t in zip(ruler_spans, tagged)])[2]
        if best is None or score >= best[1]:
            best = (margin, score)
    model.label_bias[0] = best[0]
    return best


def decode(tags, words):
    spans, current = [], None
    for k, tag in enumerate(tags):
        kind, _, label = tag.partition("-")
        if kind == "I" and current and current[2] == label:
            current[1] = words[k][2]
            continue
        if current:
            spans.append(tuple(current))
            current = None
        if kind in ("B", "I"):
            current = [words[k][1], words[k][2], label]
    if current:
        spans.append(tuple(current))
    return spans


def export(model, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    torch.jit.script(model.eval()).save(str(path))


# ---- The entity ruler ---------------------------------------------------

RULER_TOKEN = re.compile(r"(?:\w[\u0300-\u036f]*)+|\S")


def ruler_tokens(text: str):
    return [(m.group(), m.start(), m.end()) for m in RULER_TOKEN.finditer(text)]


def shape(token: str) -> str:
    out = []
    for c in token:
        s = "X" if c.isupper() else "x" if c.isalpha() else "d" if c.isdigit() else c
        if len(out) >= 4 and all(o == s for o in out[-4:]):
            continue
        out.append(s)
    return "".join(out)


class Ruler:
    def __init__(self, patterns):
        self.patterns = []
        for p in patterns:
            body = p["pattern"]
            if isinstance(body, str):
                tests = [("fold", t.casefold(), "") for t, _, _ in ruler_tokens(body)]
            else:
                tests = []
                for t in body:
                    kind = next(k for k in ("TEXT", "LOWER", "REGEX", "SHAPE") if k in t)
                    value = re.compile(t[kind]) if kind == "REGEX" else t[kind]
                    tests.append((kind, value, t.get("OP", "")))
            self.patterns.append((p["label"], tests))

    @staticmethod
    def passes(test, token):
        kind, value, _ = test
        if kind == "fold":
            return token.casefold() == value
        if kind == "TEXT":
            return token == value
        if kind == "LOWER":
            return token.lower() == value.lower()
        if kind == "REGEX":
            return value.fullmatch(token) is not None
        return shape(token) == value

    def longest(self, tests, tokens, first):
        m = len(tests)

        def close(states):
            for k in range(m):
                if states[k] and tests[k][2] in ("?", "*"):
                    states[k + 1] = True
            return states

        states = close([True] + [False] * m)
        longest = 0
        for i in range(first, len(tokens)):
            nxt = [False] * (m + 1)
            alive = False
            for k in range(m):
                if states[k] and self.passes(tests[k], tokens[i][0]):
                    nxt[k + 1] = True
                    if tests[k][2] in ("+", "*"):
                        nxt[k] = True
                    alive = True
            if not alive:
                break
            states = close(nxt)
            if states[m]:
                longest = i - first + 1
        return longest

    def find(self, text):
        tokens = ruler_tokens(text)
        spans, i = [], 0
        while i < len(tokens):
            best, label = 0, None
            for lab, tests in self.patterns:
                n = self.longest(tests, tokens, i)
                if n > best:
                    best, label = n, lab
            if label is None:
                i += 1
                continue
            spans.append((tokens[i][1], tokens[i + best - 1][2], label))
            i += best
        return spans


def merge(ruler_spans, tagger_spans):
    """The pipeline's answer: every ruler span, and the tagger's spans that
    overlap none of them, in text order."""
    kept = [s for s in tagger_spans if all(s[1] <= r[0] or r[1] <= s[0] for r in ruler_spans)]
    return sorted(ruler_spans + kept)


def f1(gold, predicted):
    """(precision, recall, F1) over exact (start, end, label) matches."""
    tp = sum(len(set(g) & set(p)) for g, p in zip(gold, predicted))
    n_pred = sum(len(p) for p in predicted)
    n_gold = sum(len(g) for g in gold)
    precision = tp / n_pred if n_pred else 1.0
    recall = tp / n_gold if n_gold else 1.0
    score = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, score
