#!/usr/bin/python3
"""The data checks of tools/model_kit/train_intents.py on bad example
folders (each stops or warns with a message naming what is wrong), and the
classification metrics against figures worked out by hand."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "model_kit"))
import classification_metrics  # noqa: E402

GOOD = ROOT / "tests" / "data" / "intents_small"
TRAIN = ROOT / "tools" / "model_kit" / "train_intents.py"


# The fixture sentence encoder: it finds the near-duplicates of the last case
# and none in the clean folder.
ENCODER = ROOT / "tests" / "data" / "encoder" / "use_fixture"


def run(folder, out, encoder=None):
    return subprocess.run(["/usr/bin/python3", str(TRAIN), str(folder), str(out), "--size", "tiny",
                           "--epochs", "1", "--no-dictionary", "--encoder",
                           str(encoder or out / "none")],
                          capture_output=True, text=True, timeout=300)


class DataChecks(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="train-intents-"))
        self.folder = self.dir / "examples"
        shutil.copytree(GOOD, self.folder)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def add(self, name, data: bytes):
        with open(self.folder / name, "ab") as f:
            f.write(data)

    # (what is wrong, bytes appended to a file, stops?, words the message holds)
    CASES = [
        ("one text under two intents", ("salutation.txt", "Je veux payer ma facture !\n".encode()),
         True, ["je veux payer ma facture", "paiement", "salutation"]),
        ("a line that is not UTF-8", ("livraison.txt", b"mon colis est arriv\xe9\n"),
         True, ["livraison.txt:15", "not UTF-8"]),
        ("an intent with few examples", ("rare.txt", "un\ndeux trois\n".encode()),
         False, ["intent rare has 2 example(s), fewer than 10"]),
        ("empty lines", ("paiement.txt", b"\n  \nje paie\n"), False,
         ["2 empty line(s) skipped", "paiement.txt:15"]),
        ("near-duplicates across intents",
         ("livraison.txt", "je veux payer ma facture svp merci\n".encode()), False,
         ["near-duplicates across intents", "livraison (livraison.txt:15",
          "paiement (paiement.txt:1: \"je veux payer ma facture\")"]),
    ]

    def test_clean_folder_gives_no_message(self):
        result = run(self.folder, self.dir / "out", ENCODER)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("warning", result.stderr)
        self.assertNotIn("error", result.stderr)

    def test_each_bad_folder(self):
        for name, (file, data), stops, words in self.CASES:
            with self.subTest(name):
                shutil.rmtree(self.folder)
                shutil.copytree(GOOD, self.folder)
                self.add(file, data)
                result = run(self.folder, self.dir / "out",
                             ENCODER if name.startswith("near") else None)
                self.assertEqual(result.returncode != 0, stops, result.stderr)
                for w in words:
                    self.assertIn(w, result.stderr)
                self.assertEqual((self.dir / "out" / "model.pt").exists(), not stops)
                shutil.rmtree(self.dir / "out", ignore_errors=True)


class Metrics(unittest.TestCase):
    def test_against_hand_figures(self):
        truth = ["a", "a", "a", "b", "b", "c"]
        predicted = ["a", "a", "b", "b", "c", "c"]
        m = classification_metrics.per_class(truth, predicted, ["a", "b", "c"])
        self.assertEqual(m["per_class"]["a"], {"precision": 1.0, "recall": 0.6667,
                                                "f1": 0.8, "support": 3})
        self.assertEqual(m["per_class"]["b"]["precision"], 0.5)
        self.assertEqual(m["per_class"]["c"]["recall"], 1.0)
        self.assertEqual(m["macro"]["recall"], round((2 / 3 + 1 / 2 + 1) / 3, 4))
        self.assertEqual(m["weighted"]["recall"], round(4 / 6, 4))
        self.assertEqual(classification_metrics.confusion(truth, predicted, ["a", "b", "c"]),
                         [[2, 1, 0], [0, 1, 1], [0, 0, 1]])


if __name__ == "__main__":
    unittest.main()
