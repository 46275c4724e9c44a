#!/usr/bin/python3
"""Builds the small sentence encoder and the training tables that the tests
of the out-of-context detector run on.

Run with Debian's Python and python3-torch (the python3 first on PATH may
be another one):

    /usr/bin/python3 tools/model_kit/make_encoder.py tests/data/encoder

The output is deterministic: the same command writes the same bytes.

What it writes (see docs/sentence_encoder.md for the formats):

  use_fixture/            the encoder directory: model.pt, vocab.txt,
                          config.json
  use_fixture.tar.gz      the same directory as a hub archive
  evil_dotdot.tar.gz      an archive whose entry climbs out ("../escaped.txt")
  evil_absolute.tar.gz    an archive with an absolute entry name
  evil_symlink.tar.gz     an archive with a symbolic link entry
  banque.csv              ";"-separated table (quoted fields, blank lines,
                          a repeated sentence, two sentences with the same
                          embedding, an empty label cell, an extra column)
  assurance.csv           ","-separated table
  vide.csv                header only
  sans_label.csv          no "label" column
  panne.csv               a sentence the encoder refuses to embed
  cellule_vide.csv        an empty "text" cell
  intent_models.ini       model file over these tables and the classifier
                          fixture of tests/data/models

The encoder is a bag of words: every word of the vocabulary has a fixed
axis of a 10-dimensional space (synonyms share one); a sentence's vector is
the sum of the axes of its word pieces (special and unknown tokens count
for nothing), scaled to length 1. So:
  - a sentence and itself, or two sentences whose words share the same axes
    ("virement" and "transfert"), score 1 (to a float rounding);
  - sentences without a common axis score exactly 0;
  - a sentence of unknown words is the zero vector and scores 0 with all;
  - "payer" against "payer facture" scores 1/sqrt(2).
A sentence holding the word "panne" makes forward() raise.
"""
import argparse
import gzip
import io
import json
import pathlib
import tarfile
import zipfile

import torch
from torch import Tensor, nn

import kit_process

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]

# word -> axis; words sharing an axis embed identically.
AXES = {
    "bonjour": 0, "salut": 0,
    "je": 1,
    "veux": 2,
    "payer": 3, "regler": 3,
    "facture": 4,
    "virement": 5, "transfert": 5,
    "conseiller": 6,
    "meteo": 7,
    "parler": 8,
    "ma": 9,
}
DIMENSION = 10
FAIL_WORD = "panne"
MAX_LENGTH = 32

VOCAB = SPECIALS + list(AXES) + [FAIL_WORD]


class BagOfWordsEncoder(nn.Module):
    """forward(input_ids int64 [N, L], attention_mask int64 [N, L]) ->
    float32 [N, D]: the normalised sum of the rows of `table` for the
    tokens under the mask."""

    def __init__(self, table: Tensor, fail_id: int):
        super().__init__()
        self.register_buffer("table", table)
        self.fail_id = fail_id

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        if bool((input_ids == self.fail_id).any()):
            raise RuntimeError("the encoder cannot embed the word 'panne'")
        mask = attention_mask.to(torch.float32).unsqueeze(-1)
        summed = (self.table[input_ids] * mask).sum(dim=1)
        norms = (summed * summed).sum(dim=1, keepdim=True).sqrt().clamp(min=1e-12)
        return summed / norms


class FramedBagEncoder(nn.Module):
    """BagOfWordsEncoder for inputs framed as SentencePiece families frame
    them: forward raises unless each row is <s> (bos) ... </s> (eos) under
    the mask and <pad> after it, so that inputs built with other special
    ids fail rather than embed."""

    def __init__(self, table: Tensor, bos: int, eos: int, pad: int):
        super().__init__()
        self.register_buffer("table", table)
        self.bos = bos
        self.eos = eos
        self.pad = pad

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        if bool((input_ids[:, 0] != self.bos).any()):
            raise RuntimeError("a row does not begin with <s>")
        last = attention_mask.sum(dim=1, keepdim=True) - 1
        if bool((input_ids.gather(1, last) != self.eos).any()):
            raise RuntimeError("a row does not end with </s>")
        if bool(((attention_mask == 0) & (input_ids != self.pad)).any()):
            raise RuntimeError("a row is padded with another id than <pad>")
        mask = attention_mask.to(torch.float32).unsqueeze(-1)
        summed = (self.table[input_ids] * mask).sum(dim=1)
        norms = (summed * summed).sum(dim=1, keepdim=True).sqrt().clamp(min=1e-12)
        return summed / norms


def save_without_source_paths(module: nn.Module, path: pathlib.Path):
    """Scripts `module` and saves it to `path` without the debug records,
    which name the source files by absolute path: the archive is then the
    same from any checkout. Errors raised by the model keep their text."""
    raw = io.BytesIO()
    torch.jit.save(torch.jit.script(module), raw)
    raw.seek(0)
    with zipfile.ZipFile(raw) as source, zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as out:
        for entry in source.infolist():
            if entry.filename.endswith(".debug_pkl"):
                continue
            info = zipfile.ZipInfo(entry.filename, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            out.writestr(info, source.read(entry.filename))


def build_encoder() -> BagOfWordsEncoder:
    table = torch.zeros(len(VOCAB), DIMENSION, dtype=torch.float32)
    for word, axis in AXES.items():
        table[VOCAB.index(word), axis] = 1.0
    return BagOfWordsEncoder(table, VOCAB.index(FAIL_WORD))


def write_encoder(directory: pathlib.Path):
    directory.mkdir(parents=True, exist_ok=True)
    module = build_encoder()
    module.eval()
    torch.jit.script(module).save(str(directory / "model.pt"))
    (directory / "vocab.txt").write_text("".join(w + "\n" for w in VOCAB), encoding="utf-8")
    config = {"max_length": MAX_LENGTH, "do_lower_case": True}
    (directory / "config.json").write_text(json.dumps(config, indent=2) + "\n", encoding="utf-8")


def _tar_info(name: str, kind=tarfile.REGTYPE, size: int = 0, link: str = "") -> tarfile.TarInfo:
    info = tarfile.TarInfo(name)
    info.type = kind
    info.size = size
    info.mtime = 0
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.mode = 0o755 if kind == tarfile.DIRTYPE else 0o644
    info.linkname = link
    return info


def write_tar_gz(path: pathlib.Path, entries):
    """entries: (name, kind, bytes or link target). Byte-for-byte stable."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, kind, payload in entries:
            if kind == tarfile.REGTYPE:
                tar.addfile(_tar_info(name, kind, len(payload)), io.BytesIO(payload))
            elif kind == tarfile.SYMTYPE:
                tar.addfile(_tar_info(name, kind, link=payload))
            else:
                tar.addfile(_tar_info(name, kind))
    with open(path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz:
            gz.write(raw.getvalue())


def write_archives(out: pathlib.Path, encoder_dir: pathlib.Path):
    files = [(f"use_fixture/{name}", tarfile.REGTYPE, (encoder_dir / name).read_bytes())
             for name in ("config.json", "model.pt", "vocab.txt")]
    write_tar_gz(out / "use_fixture.tar.gz",
                 [("use_fixture", tarfile.DIRTYPE, b"")] + files)
    # Each holds the whole encoder too, so only the bad entry can make it fail.
    write_tar_gz(out / "evil_dotdot.tar.gz",
                 [("use_fixture", tarfile.DIRTYPE, b"")] + files +
                 [("use_fixture/../../escaped.txt", tarfile.REGTYPE, b"escaped\n")])
    write_tar_gz(out / "evil_absolute.tar.gz",
                 [("use_fixture", tarfile.DIRTYPE, b"")] + files +
                 [("/tmp/corvanel_escaped.txt", tarfile.REGTYPE, b"escaped\n")])
    write_tar_gz(out / "evil_symlink.tar.gz",
                 [("use_fixture", tarfile.DIRTYPE, b"")] +
                 [("use_fixture/outside", tarfile.SYMTYPE, "/tmp")] + files +
                 [("use_fixture/outside/corvanel_escaped.txt", tarfile.REGTYPE, b"escaped\n")])


TABLES = {
    # ";" first: quoted fields (one holding ";" and a doubled quote), a blank
    # line, a repeated sentence with another label, two sentences that embed
    # identically, an empty label cell and a third column that is ignored.
    "banque.csv":
        'text;label;source\n'
        'je veux payer;paiement;"appel;""1"""\n'
        'bonjour;salutation;appel 2\n'
        '\n'
        'je veux payer;doublon;appel 3\n'
        'transfert;virement;appel 4\n'
        'virement;virement_bis;appel 5\n'
        '"parler conseiller";conseiller;\n'
        'meteo;ambig;appel 7\n'
        'ma facture;;appel 8\n',
    "assurance.csv":
        'text,label\n'
        '"bonjour, salut",salutation\n'
        'payer facture,paiement\n',
    "vide.csv": 'text;label\n',
    "sans_label.csv": 'text;intent\nbonjour;salutation\n',
    "panne.csv": 'text;label\nbonjour;salutation\npanne;autre\n',
    "cellule_vide.csv": 'text;label\nbonjour;salutation\n;vide\n',
}

MODEL_FILE = """\
# Model file of the detector tests (paths from the repository root). Every
# section has the classifier keys so that the classifier registry reads it
# too; the classifier is the keyword fixture of tests/data/models.
[DEFAULT]
path = tests/data/models/intent_keywords
classes = salutation,paiement,autre
max_length = 16

[banque]
activation = true
train_data = tests/data/encoder/banque.csv

[assurance]
activation = yes
train_data = tests/data/encoder/assurance.csv

[inactif]
activation = false
train_data = tests/data/encoder/banque.csv

[vide]
activation = on
train_data = tests/data/encoder/vide.csv

[sans_label]
activation = 1
train_data = tests/data/encoder/sans_label.csv

[absente]
activation = true
train_data = tests/data/encoder/absente.csv

[panne]
activation = true
train_data = tests/data/encoder/panne.csv

[cellule_vide]
activation = true
train_data = tests/data/encoder/cellule_vide.csv
"""


def main():
    # TorchScript writes some module attributes in set order: fix the string
    # hash seed so that the archives come out byte for byte the same.
    kit_process.fix_hash_seed()
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", type=pathlib.Path)
    args = parser.parse_args()
    torch.set_num_threads(1)
    out = args.out
    out.mkdir(parents=True, exist_ok=True)
    write_encoder(out / "use_fixture")
    write_archives(out, out / "use_fixture")
    for name, text in TABLES.items():
        (out / name).write_text(text, encoding="utf-8")
    (out / "intent_models.ini").write_text(MODEL_FILE, encoding="utf-8")


if __name__ == "__main__":
    main()
