"""Synthetic French sentences for the demo pipeline fr_sm: people (PER),
places (LOC) and organisations (ORG) in what callers say on the phone.

A PER span is the name alone ("Julie Martin", "Dupont"), never "madame" or
"monsieur"; a LOC span the place name ("Saint-Étienne", "Le Havre"); an ORG
span the whole organisation name ("Assurances Lemercier").
"""
import random

import ner_demo_names as names

CARRIERS = [
    "bonjour je m'appelle {PER}",
    "bonjour c'est {PER} à l'appareil",
    "{PER} à l'appareil",
    "oui bonjour {PER} je vous appelle pour ma facture",
    "je voudrais parler à {PER} s'il vous plaît",
    "pouvez-vous me passer {PER}",
    "mon conseiller c'est {PER}",
    "j'ai eu {PER} au téléphone hier",
    "le dossier est au nom de {PER}",
    "c'est {PER} qui m'a donné votre numéro",
    "je suis {PER} et j'habite à {LOC}",
    "j'habite à {LOC}",
    "je suis de {LOC}",
    "je viens de déménager à {LOC}",
    "l'agence de {LOC} est fermée",
    "vous avez une agence à {LOC} ?",
    "je pars à {LOC} la semaine prochaine",
    "le colis est bloqué à {LOC}",
    "euh je suis sur {LOC} en ce moment",
    "je travaille chez {ORG}",
    "je vous appelle de la part de {ORG}",
    "{ORG} m'a envoyé une facture",
    "j'ai un contrat avec {ORG}",
    "c'est {ORG} qui gère mon dossier",
    "je suis client chez {ORG} depuis dix ans",
    "bonjour {ORG} bonjour",
    "je voudrais résilier mon abonnement {ORG}",
    "{PER} de {ORG} m'a rappelé",
    "{PER} de l'agence de {LOC}",
    "j'ai rendez-vous avec {PER} chez {ORG} à {LOC}",
    "{ORG} à {LOC} m'a dit de vous appeler",
    "mon fils {PER} habite à {LOC}",
    "ma femme {PER} travaille chez {ORG}",
    "madame {SUR} est-elle disponible",
    "je voudrais parler à monsieur {SUR}",
    "c'est madame {SUR} de {LOC}",
    "monsieur {SUR} de {ORG} s'il vous plaît",
    "mon nom c'est {SUR} {SPELL}",
    "{PER}",
    "{LOC}",
    "{ORG}",
    "le siège de {ORG} est à {LOC}",
    "entre {LOC} et {LOC}",
    "un billet pour {LOC} s'il vous plaît",
    "je suis passé par {LOC} puis {LOC}",
    "{PER} et {PER} sont mes enfants",
    "merci {PER} bonne journée",
    "au revoir madame {SUR}",
    "la livraison de {ORG} n'est jamais arrivée à {LOC}",
    "je suis la fille de {PER}",
    "c'est au sujet de mon père {PER}",
    "vous pouvez noter {PER} comme contact",
    "je voudrais joindre le service de {ORG}",
    "j'ai été prélevé par {ORG} deux fois",
    "l'adresse c'est à {LOC}",
    "on a déménagé de {LOC} à {LOC}",
    "votre collègue {PER} m'a dit de rappeler",
    "il faut envoyer le courrier à {ORG} à {LOC}",
    "mon employeur c'est {ORG}",
    "je suis actuellement à {LOC} pour le travail",
    "est-ce que {PER} est là aujourd'hui",
    "c'est de la part de {PER}",
    "le livreur de {ORG} n'est pas passé",
    "je vis près de {LOC}",
    "l'agence {ORG} de {LOC}",
    "bonjour {PER} ici",
    "j'ai parlé avec {PER} ce matin",
    "la clinique m'a orienté vers {ORG}",
    "ma mère {PER} est hospitalisée à {LOC}",
]

# Clauses that say one thing about one entity; sentences are also made of
# one or two of them, so the tagger learns the words that announce a type
# rather than whole sentences.
CLAUSES = [
    "je m'appelle {PER}", "c'est {PER}", "ici {PER}", "je voudrais parler à {PER}",
    "passez-moi {PER}", "de la part de {PER}", "mon conseiller {PER}", "avec {PER}",
    "madame {SUR}", "monsieur {SUR}", "au nom de {PER}", "mon mari {PER}", "ma fille {PER}",
    "le docteur {SUR}", "maître {SUR}", "{PER} m'a appelé", "{PER} est absent", "j'ai eu {PER}",
    "pour {PER}", "votre collègue {PER}", "mon fils {PER}", "le dossier de {PER}",
    "j'habite à {LOC}", "je suis de {LOC}", "à {LOC}", "près de {LOC}", "sur {LOC}",
    "vers {LOC}", "depuis {LOC}", "l'agence de {LOC}", "la région de {LOC}",
    "je pars pour {LOC}", "le colis est à {LOC}", "je viens de {LOC}", "du côté de {LOC}",
    "dans la ville de {LOC}", "je déménage à {LOC}", "le bureau de {LOC}", "en partant de {LOC}",
    "je travaille chez {ORG}", "chez {ORG}", "de la part de {ORG}", "client de {ORG}",
    "mon contrat {ORG}", "la société {ORG}", "l'entreprise {ORG}", "{ORG} m'a écrit",
    "le service client de {ORG}", "avec {ORG}", "j'ai un compte chez {ORG}", "le magasin {ORG}",
    "une lettre de {ORG}", "abonné à {ORG}", "le conseiller de {ORG}", "un courrier de {ORG}",
    "résilier {ORG}", "votre partenaire {ORG}",
]

# Sentences without an entity; capitals at their start and on common words,
# so that a capital alone does not make a name.
NEGATIVES = [
    "je voudrais parler à un conseiller", "ma facture est trop élevée", "bonjour madame",
    "Bonjour monsieur", "je n'ai pas reçu mon colis", "c'est pour un rendez-vous",
    "Oui merci au revoir", "je veux annuler ma commande", "Mon compte est bloqué",
    "est-ce que vous êtes ouverts demain", "le technicien n'est pas venu",
    "Votre service client ne répond jamais", "je voudrais changer d'adresse",
    "Il y a une erreur sur ma facture", "Je suis très mécontent", "Pouvez-vous répéter",
    "la Banque ne m'a pas remboursé", "l'Agence est fermée le samedi",
    "je cherche la Mairie la plus proche", "une Pharmacie de garde",
    "Merci pour votre aide", "D'accord très bien", "euh attendez", "oui c'est ça",
]


def spell(surname: str) -> str:
    letters = [c for c in surname.upper() if c.isalpha()][:6]
    return " ".join(letters)


def person() -> str:
    first = random.choice(PER_FIRST)
    last = random.choice(PER_LAST)
    r = random.random()
    if r < 0.45:
        return f"{first} {last}"
    if r < 0.6:
        return f"{first} {last.upper()}"
    if r < 0.8:
        return first
    if r < 0.9:
        return f"{last} {first}"
    return f"{first}-{random.choice(PER_FIRST)} {last}"


PER_FIRST = PER_LAST = PLACES = ORGS = TRADES = SUFFIXES = INVENTED = ANY_KIND = []


def use_names(held_out: bool):
    """Draws names from the held-out or the training part of every list;
    training also draws invented names (ner_demo_names.invented_names).
    Trades and suffixes of organisations are common words, shared by both."""
    global PER_FIRST, PER_LAST, PLACES, ORGS, TRADES, SUFFIXES, INVENTED, ANY_KIND
    PER_FIRST = names.held_out(names.FIRST_NAMES, held_out)
    PER_LAST = names.held_out(names.SURNAMES, held_out)
    PLACES = names.held_out(names.PLACES, held_out)
    ORGS = names.held_out(names.ORGANISATIONS, held_out)
    TRADES = names.ORG_TRADES
    SUFFIXES = names.ORG_SUFFIXES
    INVENTED = names.held_out(names.INVENTED, held_out)
    if not held_out:
        first, last, places, firms = names.invented_names()
        PER_FIRST, PER_LAST = PER_FIRST + first, PER_LAST + last
        PLACES, INVENTED = PLACES + places, INVENTED + firms
    # In training, a slot now and then takes an invented name of another
    # kind: the words around a name, not its look, must tell its kind.
    ANY_KIND = [] if held_out else first + last + places + firms


def organisation() -> str:
    """A listed organisation, or one made of a trade and a name."""
    r = random.random()
    if r < 0.35:
        return random.choice(ORGS)
    if r < 0.6:
        return f"{random.choice(TRADES)} {random.choice(PER_LAST)}"
    if r < 0.72:
        return f"{random.choice(TRADES)} de {random.choice(PLACES)}"
    if r < 0.86:
        return f"{random.choice(INVENTED)} {random.choice(SUFFIXES)}"
    return random.choice(INVENTED)


def slot_value(slot: str):
    """(text, label) of one slot of a carrier sentence."""
    if slot == "SPELL":
        return spell(random.choice(PER_LAST)), None
    if ANY_KIND and random.random() < 0.15:
        return random.choice(ANY_KIND), {"SUR": "PER"}.get(slot, slot)
    return {
        "PER": lambda: (person(), "PER"),
        "SUR": lambda: (random.choice(PER_LAST), "PER"),
        "LOC": lambda: (random.choice(PLACES), "LOC"),
        "ORG": lambda: (organisation(), "ORG"),
    }[slot]()
