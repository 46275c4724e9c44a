#!/usr/bin/python3
"""Builds the small named-entity pipelines that the tests of
src/platform/ner run on.

Run with Debian's Python and python3-torch (the python3 first on PATH may
be another one):

    /usr/bin/python3 tools/model_kit/make_ner.py tests/data/ner

The output is deterministic: the same command writes the same bytes, from
any checkout (the model's source is registered under a fixed name, so the
archive records no path of this machine).

What it writes (the directory format is in docs/models.md, "Named-entity
pipelines"):

  fr_date_ruler/      rules only: French date phrases and hour patterns
  fr_lookup/          a token classifier only (ner/)
  fr_mixed/           rules, then the same token classifier
  broken_manifest/    a pipeline.json that is not JSON

The token classifier needs no training: it tags every word piece by a
lookup table over the vocabulary (TAGS below), so the tests know every
answer. Its scores are one-hot float32 rows of [1, L, n_labels]. Its
max_length is 8: at most 6 word pieces a pass, so ordinary test sentences
already run in several windows. A text holding the word "panne" makes
forward() raise, and so does an input of more than 64 tokens (as a model
with a table of 64 positions would). The piece "##nais" is tagged B-DATE on purpose: it only
ever continues a word ("lyonnais"), whose tag comes from its first piece.
"""
import argparse
import io
import json
import linecache
import pathlib
import sys

import torch

import kit_process

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
LABELS = ["O", "B-DATE", "I-DATE", "B-TIME", "I-TIME", "B-LOC", "I-LOC"]

# Word piece -> tag; pieces not listed are tagged "O".
TAGS = {
    "demain": "B-DATE",
    "matin": "I-DATE",
    "soir": "I-DATE",
    "lundi": "B-DATE",
    "prochain": "I-DATE",
    "midi": "B-TIME",
    "paris": "B-LOC",
    "lyon": "B-LOC",
    "saint": "B-LOC",
    "-": "I-LOC",
    "etienne": "I-LOC",
    "##nais": "B-DATE",
}
# Pieces tagged "O".
OTHERS = ["je", "viens", "a", "le", "rendez", "vous", "cafe", "15", "h", "et", "lendemain"]
FAIL_WORD = "panne"
MAX_LENGTH = 8
# Like a model with a position table, the tagger refuses longer inputs.
MAX_POSITIONS = 64

VOCAB = SPECIALS + list(TAGS) + OTHERS + [FAIL_WORD]

# The module's source, compiled under a fixed file name so that the saved
# archive does not depend on where this script lives.
MODEL_SOURCE = '''
import torch
from torch import Tensor, nn


class LookupTagger(nn.Module):
    """forward(input_ids int64 [1, L], attention_mask int64 [1, L]) ->
    float32 [1, L, n_labels]: row i is the one-hot row of the tag of
    input_ids[0, i]."""

    def __init__(self, table: Tensor, fail_id: int, max_positions: int):
        super().__init__()
        self.register_buffer("table", table)
        self.fail_id = fail_id
        self.max_positions = max_positions

    def forward(self, input_ids: Tensor, attention_mask: Tensor) -> Tensor:
        if input_ids.size(1) > self.max_positions:
            raise RuntimeError("the tagger reads at most 64 tokens")
        if bool((input_ids == self.fail_id).any()):
            raise RuntimeError("the tagger cannot read the word 'panne'")
        return self.table[input_ids]
'''
MODEL_FILE_NAME = "corvanel_model_kit/ner_lookup_tagger.py"


def lookup_tagger_class():
    lines = MODEL_SOURCE.splitlines(keepends=True)
    linecache.cache[MODEL_FILE_NAME] = (len(MODEL_SOURCE), None, lines, MODEL_FILE_NAME)
    namespace = {"__name__": "ner_lookup_tagger"}
    exec(compile(MODEL_SOURCE, MODEL_FILE_NAME, "exec"), namespace)
    return namespace["LookupTagger"]


def write_json(path: pathlib.Path, value):
    path.write_text(json.dumps(value, ensure_ascii=False) + "\n", encoding="utf-8")


def build_classifier() -> bytes:
    """The TorchScript archive of the lookup tagger, scripted once (a class
    scripted a second time gets a mangled name, and other bytes)."""
    table = torch.zeros(len(VOCAB), len(LABELS), dtype=torch.float32)
    for i, piece in enumerate(VOCAB):
        table[i, LABELS.index(TAGS.get(piece, "O"))] = 1.0
    module = lookup_tagger_class()(table, VOCAB.index(FAIL_WORD), MAX_POSITIONS)
    module.eval()
    buffer = io.BytesIO()
    torch.jit.save(torch.jit.script(module), buffer)
    return buffer.getvalue()


def write_classifier(directory: pathlib.Path, model: bytes):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "model.pt").write_bytes(model)
    (directory / "vocab.txt").write_text("".join(w + "\n" for w in VOCAB), encoding="utf-8")
    write_json(directory / "labels.json", LABELS)
    write_json(directory / "config.json", {"max_length": MAX_LENGTH, "do_lower_case": True})


def write_patterns(path: pathlib.Path, patterns):
    path.write_text("".join(json.dumps(p, ensure_ascii=False) + "\n" for p in patterns),
                    encoding="utf-8")


DATE_RULES = [
    {"label": "DATE", "pattern": "demain matin"},
    {"label": "DATE", "pattern": "demain"},
    {"label": "DATE", "pattern": "lundi prochain"},
    {"label": "DATE", "pattern": "après-demain"},
    {"label": "TIME", "pattern": [{"SHAPE": "dd"}, {"LOWER": "h"}]},
    {"label": "TIME", "pattern": [{"REGEX": "\\d{1,2}h(\\d{2})?"}]},
]

# Rules of the mixed pipeline: labels of their own, so a test sees which
# component gave a span.
MIXED_RULES = [
    {"label": "JOUR", "pattern": "lundi"},
    {"label": "HEURE", "pattern": [{"SHAPE": "dd"}, {"LOWER": "h"}]},
]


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
    model = build_classifier()

    ruler = out / "fr_date_ruler"
    ruler.mkdir(parents=True, exist_ok=True)
    write_json(ruler / "pipeline.json", {"lang": "fr", "components": ["entity_ruler"]})
    write_patterns(ruler / "patterns.jsonl", DATE_RULES)

    lookup = out / "fr_lookup"
    lookup.mkdir(parents=True, exist_ok=True)
    write_json(lookup / "pipeline.json", {"lang": "fr", "components": ["ner"]})
    write_classifier(lookup / "ner", model)

    mixed = out / "fr_mixed"
    mixed.mkdir(parents=True, exist_ok=True)
    write_json(mixed / "pipeline.json", {"lang": "fr", "components": ["entity_ruler", "ner"]})
    write_patterns(mixed / "patterns.jsonl", MIXED_RULES)
    write_classifier(mixed / "ner", model)

    broken = out / "broken_manifest"
    broken.mkdir(parents=True, exist_ok=True)
    (broken / "pipeline.json").write_text('{"lang": "fr", "components": ["entity_ruler"\n',
                                          encoding="utf-8")
    write_patterns(broken / "patterns.jsonl", DATE_RULES)


if __name__ == "__main__":
    main()


# A pipeline the size of a demo model, for benchmarks (never committed):
# a randomly initialised BERT-like token tagger, its tags meaningless.
# Build it with
#
#     /usr/bin/python3 -c "import sys, pathlib; sys.path.insert(0, 'tools/model_kit'); \
#         import make_ner; make_ner.write_demo_tagger_pipeline(pathlib.Path('OUT'))"
DEMO_TAGGER_LABELS = ["O", "B-DATE", "I-DATE", "B-TIME", "I-TIME"]


def write_demo_tagger_pipeline(out: pathlib.Path, layers: int = 4, hidden: int = 256,
                               heads: int = 4, intermediate: int = 1024,
                               max_length: int = 64):
    """out/pipeline.json (components ["ner"]) and out/ner/: the demo
    vocabulary of make_models.py (cased), and a tagger of `layers` encoder
    layers `hidden` wide, forward(input_ids int64 [1, L], attention_mask
    int64 [1, L]) -> float32 [1, L, 5]."""
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    import bertlike
    import make_models
    from torch import nn

    class DemoTagger(nn.Module):
        def __init__(self, vocab_size: int):
            super().__init__()
            self.word_embeddings = nn.Embedding(vocab_size, hidden)
            self.position_embeddings = nn.Embedding(512, hidden)
            self.embedding_norm = nn.LayerNorm(hidden, eps=1e-12)
            self.layers = nn.ModuleList(
                [bertlike.EncoderLayer(hidden, heads, intermediate) for _ in range(layers)])
            self.classifier = nn.Linear(hidden, len(DEMO_TAGGER_LABELS))

        def forward(self, input_ids: torch.Tensor,
                    attention_mask: torch.Tensor) -> torch.Tensor:
            positions = torch.arange(input_ids.size(1), dtype=torch.long).unsqueeze(0)
            x = self.embedding_norm(self.word_embeddings(input_ids)
                                    + self.position_embeddings(positions))
            mask_bias = (1.0 - attention_mask.to(torch.float32))[:, None, None, :] * -10000.0
            for layer in self.layers:
                x = layer(x, mask_bias)
            return self.classifier(x)

    torch.manual_seed(3)
    torch.set_num_threads(1)
    entries = make_models.demo_vocabulary()
    out.mkdir(parents=True, exist_ok=True)
    write_json(out / "pipeline.json", {"lang": "fr", "components": ["ner"]})
    directory = out / "ner"
    directory.mkdir(parents=True, exist_ok=True)
    model = DemoTagger(len(entries))
    model.eval()
    torch.jit.script(model).save(str(directory / "model.pt"))
    (directory / "vocab.txt").write_text("".join(e + "\n" for e in entries), encoding="utf-8")
    write_json(directory / "labels.json", DEMO_TAGGER_LABELS)
    write_json(directory / "config.json", {"max_length": max_length, "do_lower_case": False})


# Rules-only pipelines for the French date analysis of the entities service:
#
#   fr_date_none/     an empty ruler: finds nothing, so only the service's own
#                     date expressions show
#   fr_date_cases/    the DATE and TIME entities that its cases need, each a
#                     whole phrase (longest match wins, so "lundi prochain à
#                     15h" is one span)
DATE_CASE_RULES = [
    {"label": "DATE", "pattern": "jusqu'au 15 mars inclus"},
    {"label": "DATE", "pattern": "samedi 5 avril"},
    {"label": "DATE", "pattern": "lundi prochain à 15h"},
    {"label": "DATE", "pattern": "deux heures"},
    {"label": "DATE", "pattern": "minuit"},
    {"label": "DATE", "pattern": "quand"},
    {"label": "DATE", "pattern": "prochain"},
    {"label": "DATE", "pattern": "mars"},
    {"label": "DATE", "pattern": "premier mai"},
    {"label": "DATE", "pattern": "mardi"},
    {"label": "DATE", "pattern": "le 15 mars"},
    {"label": "DATE", "pattern": "demain"},
    {"label": "DATE", "pattern": "la semaine prochaine"},
    {"label": "DATE", "pattern": [{"REGEX": "\\d{1,2}h(\\d{2})?"}]},
    {"label": "TIME", "pattern": "midi"},
]


def write_date_case_pipelines(out: pathlib.Path):
    none = out / "fr_date_none"
    none.mkdir(parents=True, exist_ok=True)
    write_json(none / "pipeline.json", {"lang": "fr", "components": ["entity_ruler"]})
    write_patterns(none / "patterns.jsonl", [])

    cases = out / "fr_date_cases"
    cases.mkdir(parents=True, exist_ok=True)
    write_json(cases / "pipeline.json", {"lang": "fr", "components": ["entity_ruler"]})
    write_patterns(cases / "patterns.jsonl", DATE_CASE_RULES)


if __name__ == "__main__":
    write_date_case_pipelines(pathlib.Path(sys.argv[-1]))
