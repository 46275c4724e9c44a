#!/usr/bin/python3
"""The SentencePiece test fixtures: a small French model, its id parity table,
a classifier and a sentence encoder that tokenize with it.

Run with Debian's Python, python3-sentencepiece, python3-torch and the
`sentencepiece` tools (spm_train) and `wfrench` packages (scripts/setup):

    /usr/bin/python3 tools/model_kit/make_sentencepiece.py write tests/data
    /usr/bin/python3 tools/model_kit/make_sentencepiece.py encoder tests/data
    /usr/bin/python3 tools/model_kit/make_sentencepiece.py check tests/data

write    trains tests/data/models/spm_fr/fr_unigram.model (unigram, 2000
         pieces, on every 7th word of /usr/share/dict/french and the demo
         utterances of tools/model_kit/intents_fr), writes its
         tokenizer_config.json (the fairseq convention: ids shifted by 1,
         <s>=0, <pad>=1, </s>=2, <unk>=3), the parity table
         tests/data/tokenizer/spm_parity.tsv, the classifier
         tests/data/models/intent_spm_keywords/model.pt, then what
         `encoder` writes.
encoder  writes, from the checked-in fr_unigram.model, the sentence encoder
         directory tests/data/encoder/spm_fixture (spm.model, a copy of
         fr_unigram.model; tokenizer_config.json; config.json; model.pt)
         and its training table tests/data/encoder/spm_banque.csv.
check    recomputes the ids of the parity table with python3-sentencepiece on
         the checked-in model and fails when one differs from the table, or
         when the encoder's spm.model is not a copy of fr_unigram.model.

The encoder (docs/sentence_encoder.md gives the format) is a bag of pieces:
every id of the embedding (2001 rows: the 2000 pieces shifted by one, the
four specials below them) has a fixed pseudo-random axis in a 16-dimension
space, except the specials and <unk>, which count for nothing; the pieces
"annuler" and "résilier" share one axis, as do "réclamation" and "plainte".
A text's vector is the sum over its pieces, scaled to length 1, so a text
and itself score 1, and a text and its copy with the synonym score 1 only
when the ids carry the offset. forward() raises when a row does not begin
with <s>, does not end with </s> or is padded with anything but <pad>.
Its model.pt holds no source paths (the debug records, which name the
checkout, are left out), so it comes out the same from any checkout.

The parity table holds one string a line: the input bytes as given (some
of them ill-formed UTF-8; never a tab, CR or LF), a tab, then the expected
ids separated by spaces. The expected ids are those of python3-sentencepiece
on the input decoded with errors="replace" (each maximal ill-formed subpart
becomes U+FFFD), shifted as tokenizer_config.json says. Every command is
deterministic.
"""
import argparse
import json
import pathlib
import random
import re
import subprocess
import sys
import tempfile

import kit_process

KIT = pathlib.Path(__file__).resolve().parent
WORDS = pathlib.Path("/usr/share/dict/french")
VOCAB_SIZE = 2000

CONFIG = {
    "do_lower_case": False,
    "id_offset": 1,
    "special_tokens": {
        "bos": {"token": "<s>", "id": 0},
        "pad": {"token": "<pad>", "id": 1},
        "eos": {"token": "</s>", "id": 2},
        "unk": {"token": "<unk>", "id": 3},
    },
}

# Inserted into some parity strings: ill-formed sequences (truncated,
# overlong, surrogate, stray continuation, beyond U+10FFFF), emoji,
# apostrophes, digits, other scripts.
ILL_FORMED = [b"\xc3", b"\xe2\x82", b"\xc0\xaf", b"\xed\xa0\x80", b"\x80", b"\xf4\x90\x80\x80",
              b"\xff", b"\xfe\xfe"]
EXTRAS = ["\U0001F600", "\U0001F44D\U0001F3FD", "\u2764\ufe0f", "l'", "aujourd\u2019hui",
          "qu\u2019il", "12", "2024", "3,5", "10\u202f000", "1er", "\u20ac", "\u00ab", "\u00bb",
          "\u2026", "\u0153uvre", "\u00c9T\u00c9", "\u4e2d\u6587", "\uff21\uff22", "\u00a0",
          "\ufb01n", "e\u0301te\u0301"]


def utterances():
    """The demo utterances, slots filled with fixed words."""
    out = []
    for path in sorted((KIT / "intents_fr").glob("*.txt")):
        for line in path.read_text(encoding="utf-8").splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("= "):
                line = line[2:]
            out.append(re.sub(r"\{[^}]*\}", "demain", line))
    return out


def words():
    return WORDS.read_text(encoding="utf-8").split("\n")[:-1]


def train(model_dir: pathlib.Path):
    model_dir.mkdir(parents=True, exist_ok=True)
    corpus = [w for i, w in enumerate(words()) if i % 7 == 0] + utterances() * 4
    with tempfile.TemporaryDirectory() as tmp:
        text = pathlib.Path(tmp) / "corpus.txt"
        text.write_text("".join(line + "\n" for line in corpus), encoding="utf-8")
        prefix = pathlib.Path(tmp) / "fr_unigram"
        # Relative names: the model file records its training input's name.
        subprocess.run(
            ["spm_train", "--input=corpus.txt", "--model_prefix=fr_unigram",
             f"--vocab_size={VOCAB_SIZE}", "--model_type=unigram", "--character_coverage=1.0",
             "--num_threads=1", "--input_sentence_size=0", "--shuffle_input_sentence=false",
             "--normalization_rule_name=nmt_nfkc", "--minloglevel=2"],
            check=True, stdout=subprocess.DEVNULL, cwd=tmp)
        (model_dir / "fr_unigram.model").write_bytes(prefix.with_suffix(".model").read_bytes())
    (model_dir / "tokenizer_config.json").write_text(json.dumps(CONFIG, indent=2) + "\n",
                                                     encoding="utf-8")


def parity_inputs():
    """About 3000 byte strings: utterances, words, mixtures."""
    rng = random.Random(31)
    pool = words()
    said = utterances()
    inputs = [b""]
    for u in said:
        inputs.append(u.encode())
    for _ in range(1200):
        n = rng.randint(1, 8)
        inputs.append(" ".join(rng.choice(pool) for _ in range(n)).encode())
    for _ in range(1000):
        parts = []
        for _ in range(rng.randint(2, 10)):
            r = rng.random()
            if r < 0.55:
                w = rng.choice(pool)
                parts.append((w.capitalize() if rng.random() < 0.2 else w).encode())
            elif r < 0.75:
                parts.append(rng.choice(EXTRAS).encode())
            elif r < 0.85:
                parts.append(rng.choice(said).upper().encode())
            else:
                parts.append(rng.choice(ILL_FORMED))
        glue = [b" ", b"", b"  ", b"'", b"-", b",", b" ? "]
        text = parts[0]
        for p in parts[1:]:
            text += rng.choice(glue) + p
        inputs.append(text)
    for b in ILL_FORMED:
        inputs.append(b)
        inputs.append(b"je " + b + b"veux")
    seen = set()
    return [s for s in inputs if not (s in seen or seen.add(s))]


def expected_ids(processor, config, data: bytes):
    text = data.decode("utf-8", errors="replace")
    if config["do_lower_case"]:
        text = text.lower()
    unk = processor.unk_id()
    offset = config["id_offset"]
    return [config["special_tokens"]["unk"]["id"] if i == unk else i + offset
            for i in processor.encode(text)]


def parity_lines(model_dir: pathlib.Path, inputs):
    import sentencepiece
    processor = sentencepiece.SentencePieceProcessor(
        model_file=str(model_dir / "fr_unigram.model"))
    config = json.loads((model_dir / "tokenizer_config.json").read_text(encoding="utf-8"))
    lines = []
    for data in inputs:
        assert not any(c in data for c in b"\t\r\n"), data
        ids = expected_ids(processor, config, data)
        lines.append(data + b"\t" + " ".join(map(str, ids)).encode() + b"\n")
    return lines


def make_classifier(vocab_model: pathlib.Path, out: pathlib.Path):
    """Classes "salutation", "paiement", "autre" as the WordPiece keyword
    fixture: a greeting piece gives the first, a payment piece the second,
    anything else the third; its embedding has exactly the tokenizer's
    vocabulary size."""
    import sentencepiece
    import torch
    sys.path.insert(0, str(KIT))
    import bertlike
    torch.manual_seed(20240631)
    processor = sentencepiece.SentencePieceProcessor(model_file=str(vocab_model))
    offset = CONFIG["id_offset"]
    vocab_size = processor.get_piece_size() + offset

    def ids(words):
        out_ids = []
        for w in words:
            pieces = processor.encode(w)
            assert len(pieces) == 1 and pieces[0] != processor.unk_id(), (w, pieces)
            out_ids.append(pieces[0] + offset)
        return out_ids

    model = bertlike.KeywordClassifier(
        vocab_size, 3, [ids(["bonjour"]), ids(["payer", "facture"]), []], default_class=2)
    bertlike.export(model, out / "model.pt")


ENCODER_DIMENSION = 16
ENCODER_MAX_LENGTH = 32
# Words of one piece each in fr_unigram.model that share an axis.
ENCODER_SYNONYMS = [("annuler", "résilier"), ("réclamation", "plainte")]
ENCODER_TABLE = (
    "text;label\n"
    "je voudrais payer ma facture;paiement\n"
    "bonjour;salutation\n"
    "je veux annuler mon abonnement;resiliation\n"
    "j'ai une réclamation à faire;reclamation\n"
    "la météo de demain à paris;ambig\n"
)


def write_encoder(data: pathlib.Path):
    """tests/data/encoder/spm_fixture and spm_banque.csv (see the top)."""
    import sentencepiece
    import torch
    sys.path.insert(0, str(KIT))
    import make_encoder
    torch.set_num_threads(1)
    model_file = data / "models" / "spm_fr" / "fr_unigram.model"
    processor = sentencepiece.SentencePieceProcessor(model_file=str(model_file))
    offset = CONFIG["id_offset"]
    specials = CONFIG["special_tokens"]
    rows = processor.get_piece_size() + offset
    generator = torch.Generator().manual_seed(20240631)
    table = torch.randn(rows, ENCODER_DIMENSION, generator=generator, dtype=torch.float32)
    for name in ("bos", "eos", "pad", "unk"):
        table[specials[name]["id"]] = 0.0

    def row(word):
        pieces = processor.encode(word)
        assert len(pieces) == 1 and pieces[0] != processor.unk_id(), (word, pieces)
        return pieces[0] + offset

    for first, second in ENCODER_SYNONYMS:
        table[row(second)] = table[row(first)]
    encoder = make_encoder.FramedBagEncoder(table, specials["bos"]["id"], specials["eos"]["id"],
                                            specials["pad"]["id"])
    encoder.eval()
    out = data / "encoder" / "spm_fixture"
    out.mkdir(parents=True, exist_ok=True)
    make_encoder.save_without_source_paths(encoder, out / "model.pt")
    (out / "spm.model").write_bytes(model_file.read_bytes())
    (out / "tokenizer_config.json").write_text(json.dumps(CONFIG, indent=2) + "\n",
                                               encoding="utf-8")
    (out / "config.json").write_text(json.dumps({"max_length": ENCODER_MAX_LENGTH}, indent=2) +
                                     "\n", encoding="utf-8")
    (data / "encoder" / "spm_banque.csv").write_text(ENCODER_TABLE, encoding="utf-8")


def main():
    kit_process.fix_hash_seed()
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["write", "encoder", "check"])
    parser.add_argument("data", type=pathlib.Path, help="the tests/data directory")
    args = parser.parse_args()
    model_dir = args.data / "models" / "spm_fr"
    table = args.data / "tokenizer" / "spm_parity.tsv"
    if args.what == "write":
        train(model_dir)
        table.parent.mkdir(parents=True, exist_ok=True)
        table.write_bytes(b"".join(parity_lines(model_dir, parity_inputs())))
        import torch
        torch.set_num_threads(1)
        make_classifier(model_dir / "fr_unigram.model", args.data / "models" / "intent_spm_keywords")
    if args.what in ("write", "encoder"):
        write_encoder(args.data)
        return
    lines = table.read_bytes().split(b"\n")[:-1]
    inputs = [line.rsplit(b"\t", 1)[0] for line in lines]
    fresh = parity_lines(model_dir, inputs)
    differ = [i for i, (a, b) in enumerate(zip(lines, fresh)) if a + b"\n" != b]
    if differ:
        print(f"{len(differ)} of {len(lines)} parity lines differ, first at line {differ[0] + 1}")
        sys.exit(1)
    copy = args.data / "encoder" / "spm_fixture" / "spm.model"
    if copy.read_bytes() != (model_dir / "fr_unigram.model").read_bytes():
        print(f"{copy} is not a copy of {model_dir / 'fr_unigram.model'}")
        sys.exit(1)
    print(f"{len(lines)} parity lines agree with python3-sentencepiece")


if __name__ == "__main__":
    main()
