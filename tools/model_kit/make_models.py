#!/usr/bin/python3
"""Builds the models that Corvanel's tests and benchmarks run on.

Run with Debian's Python and python3-torch (the python3 first on PATH may
be another one):

    /usr/bin/python3 tools/model_kit/make_models.py fixtures tests/data/models
    /usr/bin/python3 tools/model_kit/make_models.py bert-base build/bench/models

Every command is deterministic: the same command writes the same models.

fixtures   small test fixtures: a French vocabulary, keyword classifiers
           whose answer the tests know, a classifier with tied scores, one
           with fixed float64 scores per input length, one that takes no
           batch, and echo models for the engine tests (one with an optional
           third argument).
bert-base  a randomly initialised classifier of BERT-base size (12 layers,
           hidden 768, 12 heads, max_length 64) with a small French vocabulary,
           for benchmarks. About 350 MB: never commit it.
"""
import argparse
import json
import pathlib
import sys

import torch

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import bertlike  # noqa: E402
import kit_process  # noqa: E402

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]

# The test vocabulary: cased, accents kept (like bert-base-multilingual-cased).
# The tokenizer tests reason over these entries; append, never reorder.
FIXTURE_VOCAB = SPECIALS + [
    "!", "$", "'", ",", "-", ".", "?", "\u2019", "\u00ab", "\u00bb",
    "a", "##a", "\u00e0", "Je", "je", "j", "veux", "payer", "ma", "facture",
    "bonjour", "Bonjour", "aime", "##rais", "aujourd", "hui",
    "\u00e9t\u00e9", "\u00c9", "##t\u00e9", "ete", "e",
    "\u00c7a", "\u00e7a", "ca", "va", "12", "##34", "10", "##\u20ac",
    "super", "\U0001F600", "##\U0001F600", "\u4e2d", "\u6587", "ok",
    "rendez", "vous", "heure", "##s",
]

# Words and pieces of the benchmark vocabulary (cased; lower-case French
# words of requests to a voice assistant, since utterances arrive
# lower-cased). The demo classifier has its own, trained vocabulary
# (make_demo_intents.py).
DEMO_WORDS = """
je tu il elle on nous vous ils elles me te se moi toi lui leur y en
le la les l un une des du de d au aux ce cet cette ces mon ma mes ton ta tes
son sa ses notre nos votre vos qui que qu quoi quand comment pourquoi où
et ou mais donc car ni ne n pas plus rien jamais très bien mal oui non merci
bonjour bonsoir salut allô au revoir madame monsieur s il vous plaît plait
est suis es sommes êtes sont ai as avons avez ont être avoir faire fait
veux veut voulons voulez voudrais aimerais souhaite souhaiterais peux peut
pouvez pourrais dois doit devez vais va allez aller venir viens vient
payer paye payé paiement régler régler facture factures montant somme euros
euro prix tarif abonnement contrat compte solde virement carte bancaire
banque crédit prélèvement remboursement retard dette chèque
rendez vous rdv réserver réservation annuler annulation modifier changer
reporter décaler confirmer heure heures minute minutes jour jours semaine
mois année aujourd hui demain hier matin midi soir après avant prochain
prochaine dernier dernière lundi mardi mercredi jeudi vendredi samedi
dimanche janvier février mars avril mai juin juillet août septembre octobre
novembre décembre
parler conseiller agent humain personne quelqu service client assistance
problème question information informations aide aider besoin urgent
adresse téléphone numéro mail email courriel nom prénom dossier commande
livraison colis suivi retour produit
""".split()

DEMO_PIECES = [
    "##s", "##x", "##e", "##es", "##er", "##ez", "##ons", "##ent", "##ais",
    "##ait", "##ions", "##iez", "##aient", "##rai", "##ras", "##ra", "##rons",
    "##rez", "##ront", "##é", "##ée", "##és", "##ées", "##ment", "##tion",
    "##tions", "##eur", "##euse", "##ure", "##able", "##ible", "##age",
    "##ité", "##ique", "##isme", "##iste",
]
DEMO_CHARS = list("abcdefghijklmnopqrstuvwxyz") + list("àâäçéèêëîïôöùûüÿœæ") + \
    list("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + list("ÀÂÇÉÈÊÎÔÙÛ") + list("0123456789")
DEMO_PUNCTUATION = list("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~") + \
    ["\u2019", "\u00ab", "\u00bb", "\u2026", "\u20ac"]


def demo_vocabulary():
    entries = list(SPECIALS) + DEMO_PUNCTUATION
    entries += DEMO_CHARS + ["##" + c for c in DEMO_CHARS]
    entries += [str(n) for n in range(10, 100)] + ["##" + str(n) for n in range(10, 100)]
    entries += DEMO_PIECES + DEMO_WORDS
    seen = set()
    return [e for e in entries if not (e in seen or seen.add(e))]


def write_vocabulary(directory: pathlib.Path, entries, do_lower_case: bool):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "vocab.txt").write_text("".join(e + "\n" for e in entries), encoding="utf-8")
    config = {"do_lower_case": do_lower_case, "strip_accents": None,
              "tokenize_chinese_chars": True}
    (directory / "tokenizer_config.json").write_text(
        json.dumps(config, indent=2) + "\n", encoding="utf-8")


def keyword_ids(entries, classes_keywords):
    index = {e: i for i, e in enumerate(entries)}
    return [[index[w] for w in words] for words in classes_keywords]


def make_fixtures(out: pathlib.Path):
    """tests/data/models: see docs/models.md for the formats."""
    torch.manual_seed(20240601)
    write_vocabulary(out / "vocab_fr", FIXTURE_VOCAB, do_lower_case=False)
    # Classes "salutation", "paiement", "autre": a greeting word gives the
    # first, a payment word the second, anything else the third.
    rules = bertlike.KeywordClassifier(
        len(FIXTURE_VOCAB), 3,
        keyword_ids(FIXTURE_VOCAB, [["bonjour", "Bonjour"], ["payer", "facture"], []]),
        default_class=2)
    bertlike.export(rules, out / "intent_keywords" / "model.pt")
    # Four scores, the second and third equal and highest.
    bertlike.export(bertlike.ConstantClassifier([0.1, 0.4, 0.4, 0.1]),
                    out / "intent_tie" / "model.pt")
    bertlike.export(bertlike.EchoFloat(), out / "echo_float64.pt")
    bertlike.export(bertlike.EchoIntTuple(), out / "echo_int64_tuple.pt")
    # float64 scores by number of word pieces (0, 1, 2, ...): a near-tie
    # closer than single precision, NaN among the scores, every score NaN,
    # NaN beside -inf, NaN before a tie.
    nan, inf = float("nan"), float("inf")
    bertlike.export(bertlike.ScoreRows([[0.5, 0.5 + 1e-12, 0.0],
                                        [nan, 0.2, 0.1],
                                        [0.1, nan, 0.3],
                                        [nan, nan, nan],
                                        [-inf, nan, -inf],
                                        [nan, 0.7, 0.7]]),
                    out / "intent_scores" / "model.pt")
    bertlike.export(bertlike.EchoOptionalTokenTypes(), out / "echo_optional_token_types.pt")
    # Takes one row of 16 positions and nothing else: no batches.
    bertlike.export(bertlike.OneRowClassifier(16), out / "intent_one_row" / "model.pt")


def make_bert_base(out: pathlib.Path):
    """A BERT-base-sized random classifier with a small French vocabulary."""
    torch.manual_seed(12)
    entries = demo_vocabulary()
    write_vocabulary(out / "vocab", entries, do_lower_case=False)
    model = bertlike.BertLikeClassifier(len(entries), 8, hidden=768, layers=12, heads=12,
                                        intermediate=3072, max_positions=512)
    bertlike.export(model, out / "bert_base_classifier" / "model.pt")


def main():
    # TorchScript writes some module attributes in set order: fix the string
    # hash seed so that the archives come out byte for byte the same.
    kit_process.fix_hash_seed()
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["fixtures", "bert-base"])
    parser.add_argument("out", type=pathlib.Path)
    args = parser.parse_args()
    torch.set_num_threads(1)
    {"fixtures": make_fixtures, "bert-base": make_bert_base}[args.what](args.out)


if __name__ == "__main__":
    main()
