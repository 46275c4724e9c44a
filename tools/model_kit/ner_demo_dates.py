"""Synthetic French sentences for the demo pipeline fr_date: dates (DATE)
and hours (TIME) as callers of a voice service say them, in carrier
sentences, and sentences full of numbers that hold no date.

A DATE span is always one whole expression that the service's date reader
understands ("mardi prochain", "le 15 mars 2025", "la veille de noël"),
never the words around it ("pour", "à", "vers"). A period or a bound is
one DATE span with the words that make it one ("du 3 au 7 juin", "à partir
de jeudi", "jusqu'au 30 avril inclus", "ce week-end"); a TIME span starts with
its hour ("quinze heures", "10h30", "midi"), since the service reads hours
from their first word. Hours never sit inside a DATE span.
"""
import random

from ner_demo_rules import DAY_PART_TAILS, DAYS_WITH_PARTS

WEEKDAYS = ["lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"]
MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août",
          "septembre", "octobre", "novembre", "décembre"]
UNITS = ["un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"]
TEENS = ["dix", "onze", "douze", "treize", "quatorze", "quinze", "seize", "dix-sept",
         "dix-huit", "dix-neuf"]
HOUR_WORDS = ["une", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix",
              "onze", "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit",
              "dix-neuf", "vingt", "vingt-et-une", "vingt-deux", "vingt-trois"]


def number_word(n: int) -> str:
    """1 to 31 in words, as the date reader spells them."""
    if n < 10:
        return UNITS[n - 1]
    if n < 20:
        return TEENS[n - 10]
    tens = "vingt" if n < 30 else "trente"
    unit = n % 10
    if unit == 0:
        return tens
    if unit == 1:
        return tens + random.choice([" et un", "-et-un"])
    return tens + random.choice(["-", " "]) + UNITS[unit - 1]


COUNT_WORDS = {1: "un", 2: "deux", 3: "trois", 4: "quatre", 5: "cinq", 6: "six", 8: "huit",
               10: "dix", 15: "quinze", 20: "vingt", 30: "trente"}

DAYS_FROM_TODAY = [
    "aujourd'hui", "demain", "après-demain", "après demain", "hier", "avant-hier", "avant hier",
    "le lendemain", "le surlendemain", "la veille", "l'avant-veille", "ce matin", "ce soir",
    "cet après-midi", "cette après-midi", "demain matin", "demain soir", "demain après-midi",
    "hier soir", "hier matin", "cette semaine", "demain en huit", "aujourd'hui en huit",
]
HOLIDAYS = [
    "noël", "le jour de noël", "la veille de noël", "le réveillon", "le nouvel an",
    "le jour de l'an", "nouvel an", "la toussaint", "toussaint", "pâques", "le lundi de pâques",
    "l'ascension", "la pentecôte", "le lundi de pentecôte", "la saint-valentin",
    "la saint-sylvestre", "le réveillon de noël", "la fête nationale", "la fête du travail",
    "l'armistice", "l'assomption", "la fête de la musique",
]
DIRECTIONS = ["prochain", "prochain", "prochain", "dernier", "passé", "suivant", "d'après"]
PERIODS = [
    "la semaine prochaine", "la semaine dernière", "la semaine passée", "le mois prochain",
    "le mois dernier", "l'année prochaine", "l'année dernière", "l'an prochain",
    "la semaine suivante", "le mois suivant", "début du mois prochain", "fin du mois",
    "la fin du mois", "le début du mois prochain", "fin de l'année", "ce mois-ci",
]
ORDINALS = ["premier", "deuxième", "troisième", "quatrième", "dernier", "1er", "2e", "2ème", "3e"]


def day_of_month() -> str:
    n = random.randint(1, 31)
    r = random.random()
    if n == 1 and r < 0.6:
        return random.choice(["1er", "premier"])
    if r < 0.72:
        return str(n) if random.random() < 0.85 else f"{n:02d}"
    return number_word(n)


def year() -> str:
    return str(random.choice([2013, 2014, 2019, 2023, 2024, 2025, 2025, 2026, 2026, 2027]))


def numeric_date() -> str:
    d, m = random.randint(1, 31), random.randint(1, 12)
    dd = f"{d:02d}" if random.random() < 0.6 else str(d)
    mm = f"{m:02d}" if random.random() < 0.8 else str(m)
    form = random.random()
    if form < 0.45:
        return f"{dd}/{mm}/{year()}"
    if form < 0.6:
        return f"{dd}/{mm}"
    if form < 0.7:
        return f"{dd}.{mm}.{year()}"
    if form < 0.8:
        return f"{dd}-{mm}-{year()}"
    if form < 0.92:
        return f"{d:02d} {m:02d} {year()}"
    return f"{year()}-{m:02d}-{d:02d}"


def with_article(text: str, p: float = 0.5) -> str:
    return "le " + text if random.random() < p else text


def date_expression() -> str:
    """One DATE expression, drawn over the forms of the date reader."""
    r = random.random()
    if r < 0.14:
        day = random.choice(DAYS_FROM_TODAY)
        if day in DAYS_WITH_PARTS and random.random() < 0.25:
            day += " " + random.choice(DAY_PART_TAILS)
        return day
    if r < 0.30:  # weekdays
        w = random.choice(WEEKDAYS)
        s = random.random()
        if s < 0.3:
            return w
        if s < 0.55:
            return f"{w} {random.choice(DIRECTIONS)}"
        if s < 0.62:
            return f"ce {w}"
        if s < 0.7:
            return f"{w} en {random.choice(['huit', 'quinze', '8'])}"
        if s < 0.8:
            return f"{w} de la semaine {random.choice(['prochaine', 'prochaine', 'dernière', 'suivante'])}"
        if s < 0.85:
            return f"{w} de cette semaine"
        if s < 0.93:
            return f"{w} {random.choice(DAY_PART_TAILS)}"
        return f"le {w} {random.choice(['prochain', 'suivant'])}"
    if r < 0.48:  # day and month
        text = f"{day_of_month()} {random.choice(MONTHS)}"
        if random.random() < 0.35:
            text += " " + year()
        if random.random() < 0.2:
            text = random.choice(WEEKDAYS) + " " + text
        return with_article(text, 0.55)
    if r < 0.58:
        return with_article(numeric_date(), 0.3)
    if r < 0.66:  # counts
        n = random.choice([1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 30, random.randint(2, 60)])
        count = COUNT_WORDS.get(n, str(n)) if random.random() < 0.5 else str(n)
        unit = random.choice(["jours", "jours", "semaines", "mois", "ans"])
        if n == 1:
            unit = random.choice(["jour", "semaine", "mois", "an"])
            count = "une" if unit == "semaine" else count
        lead = random.choice(["dans", "dans", "d'ici", "il y a"])
        return f"{lead} {count} {unit}"
    if r < 0.74:
        return random.choice(PERIODS)
    if r < 0.82:
        h = random.choice(HOLIDAYS)
        if random.random() < 0.15:
            h += " " + random.choice(["prochain", "dernier", year()])
        return h
    if r < 0.88:  # weekday of a month
        w = random.choice(WEEKDAYS)
        o = random.choice(ORDINALS)
        if random.random() < 0.5:
            return f"le {o} {w} du mois{random.choice(['', ' prochain', ' prochain', ' dernier'])}"
        return f"le {o} {w} de {random.choice(MONTHS)}"
    if r < 0.94:  # months
        m = random.choice(MONTHS)
        return random.choice([f"en {m}", f"au mois de {m}", f"début {m}", f"fin {m}",
                              f"mi-{m}", f"{m} {year()}", f"courant {m}"])
    if r < 0.97:
        return f"le {day_of_month()} du mois {random.choice(['prochain', 'prochain', 'dernier'])}"
    # a day of the month alone: "le 20", "le lundi 17", "lundi 17"
    return random.choice([f"le {day_of_month()}", f"le {random.choice(WEEKDAYS)} {day_of_month()}",
                          f"{random.choice(WEEKDAYS)} {day_of_month()}"])


def bound_day(month_p: float = 0.5) -> str:
    """A day that bounds a period: its number, maybe with a month and year."""
    text = day_of_month()
    if random.random() < month_p:
        text += " " + random.choice(MONTHS)
        if random.random() < 0.15:
            text += " " + year()
    return text


def bound_weekday() -> str:
    w = random.choice(WEEKDAYS)
    return f"{w} {random.choice(DIRECTIONS[:3] + ['prochain'])}" if random.random() < 0.2 else w


def from_day() -> str:
    """A day after "à partir de", "dès" or "jusqu'à", with its article."""
    r = random.random()
    if r < 0.4:
        return bound_weekday()
    if r < 0.8:
        return "le " + bound_day(0.6)
    return random.choice(["demain", "aujourd'hui", "après-demain", "lundi prochain"])


def elide(lead: str, day: str) -> str:
    """ "à partir de le 3" is said "à partir du 3", "de aujourd'hui" "d'aujourd'hui"."""
    if day.startswith("le "):
        return f"{lead[:-3]} du {day[3:]}" if lead.endswith(" de") else f"{lead} {day}"
    if day[0] in "aeiouâéè" and lead.endswith(" de"):
        return f"{lead[:-1]}'{day}"
    return f"{lead} {day}"


INCLUDED = ["inclus", "inclus", "compris", "y compris", "exclu", "non inclus"]
MONTH_PARTS = ["début {}", "fin {}", "mi-{}", "en {}", "en début de {}", "fin de {}",
               "au début du mois de {}", "à la fin du mois de {}", "courant {}", "au mois de {}",
               "mi {}", "en fin de {}", "le mois de {}"]
WEEK_PERIODS = [
    "la semaine prochaine", "la semaine dernière", "la semaine qui vient", "ce week-end",
    "ce weekend", "ce week end", "le week-end prochain", "le week-end dernier", "le mois prochain",
    "le mois dernier", "ce mois-ci", "cette semaine", "en début de semaine prochaine",
    "en fin de semaine prochaine", "début de semaine prochaine", "fin de la semaine prochaine",
    "le prochain week-end", "week-end prochain",
]


def period_expression() -> str:
    """One period or bound, said as one DATE expression."""
    r = random.random()
    if r < 0.2:  # two days of the month: the month once, at the end, or twice
        first = bound_day(0.25)
        last = bound_day(0.85)
        if random.random() < 0.85:
            return f"du {first} au {last}"
        return f"du {first} jusqu'au {last}"
    if r < 0.3:  # two weekdays
        a, b = random.sample(WEEKDAYS, 2)
        if random.random() < 0.25:
            a, b = f"{a} {day_of_month()}", f"{b} {bound_day(0.5)}"
        return random.choice([f"du {a} au {b}", f"du {a} au {b}", f"entre {a} et {b}",
                              f"du {a} jusqu'au {b}"])
    if r < 0.4:
        if random.random() < 0.3:
            a, b = random.sample(WEEKDAYS, 2)
            return f"entre {a} et {b}"
        return f"entre le {day_of_month()} et le {bound_day(0.4)}"
    if r < 0.55:  # from a day on
        lead = random.choice(["à partir de", "à partir de", "dès", "à compter de"])
        day = from_day()
        if lead == "dès" and day.startswith("le ") and random.random() < 0.5:
            day = bound_day(1.0)
        return elide(lead, day)
    if r < 0.67:  # up to a day
        day = from_day()
        if day.startswith("le "):
            text = f"jusqu'au {day[3:]}"
        else:
            text = f"jusqu'à {day}"
        if random.random() < 0.6:
            text += " " + random.choice(INCLUDED)
        return text
    if r < 0.82:
        return random.choice(WEEK_PERIODS)
    if r < 0.94:
        return random.choice(MONTH_PARTS).format(random.choice(MONTHS))
    return f"la semaine du {bound_day(0.3)}"


def time_expression() -> str:
    """One TIME expression: an hour said or written."""
    h = random.randint(0, 23)
    r = random.random()
    if r < 0.3:
        return random.choice([f"{h}h", f"{h}h{random.choice(['00', '15', '30', '45', '10'])}",
                              f"{h} h", f"{h} h {random.choice(['15', '30', '45'])}"])
    if r < 0.45:
        return random.choice([f"{h} heures", f"{h} heures {random.choice(['15', '30', '45'])}",
                              f"{h}:{random.choice(['00', '15', '30', '45'])}"])
    if r < 0.85:
        w = random.choice(HOUR_WORDS)
        unit = "heure" if w == "une" else "heures"
        tail = random.choice(["", "", "", " et demie", " et quart", " moins le quart", " trente",
                              " quinze", " pile"])
        return f"{w} {unit}{tail}"
    return random.choice(["midi", "minuit", "midi et demi", "midi trente", "midi pile"])


# Carrier sentences: {D} and {E} are dates, {P} a period, {T} an hour.
CARRIERS = [
    "je voudrais un rendez-vous {D}",
    "je voudrais un rendez-vous {D} vers {T}",
    "est-ce que c'est possible {D} à {T}",
    "rappelez-moi {D}",
    "vous pouvez me rappeler {D} vers {T} s'il vous plaît",
    "c'était {D}",
    "euh {D} plutôt",
    "{D} à {T}",
    "{D}",
    "{D} ça m'arrange",
    "bah {D} c'est bien",
    "je suis disponible {D}",
    "je ne suis pas disponible {D} mais {E} oui",
    "mon colis devait arriver {D}",
    "la livraison est prévue pour {D}",
    "je vous ai appelé {D} et personne n'a répondu",
    "je serai absent {D}",
    "le rendez-vous de {D} est annulé",
    "on peut décaler à {D} ?",
    "j'aimerais avancer mon rendez-vous à {D}",
    "est-ce que vous êtes ouverts {D} ?",
    "le magasin ouvre à {T}",
    "je passerai vers {T}",
    "à {T} c'est bon pour moi",
    "entre {T} et {T}",
    "plutôt {D}",
    "{D} ou {E} ça m'est égal",
    "j'ai reçu la facture {D}",
    "le prélèvement a été fait {D}",
    "mon dossier a été envoyé {D} par courrier",
    "je suis né {D}",
    "mon contrat se termine {D}",
    "il faut que ce soit réglé avant {D}",
    "pas avant {D}",
    "je pars en vacances {D} et je reviens {E}",
    "je serai en congé {P}",
    "la réunion est {D} à {T}",
    "je vous confirme {D} à {T}",
    "oui {D} c'est parfait merci",
    "non pas {D} je préfère {E}",
    "pour {D} à {T} c'est possible ?",
    "je voudrais prendre rendez-vous pour {D}",
    "le technicien passe {D} entre {T} et {T}",
    "mon vol est {D} à {T}",
    "j'ai un empêchement {D}",
    "alors euh {D} vers {T} voilà",
    "c'est noté pour {D}",
    "vous fermez à quelle heure {D} ?",
    "je peux venir {D} ou {E}",
    "ma carte expire {D}",
    "depuis {D} je n'ai plus internet",
    "le paiement a été refusé {D}",
    "mettez-moi {D} à {T} s'il vous plaît",
    "on se rappelle {D}",
    "ça fait depuis {D} que j'attends",
    "la commande passée {D} n'est toujours pas arrivée",
    "je voudrais réserver une table pour {D} à {T}",
    "c'est pour un rendez-vous {D} à {T}",
    "je travaille jusqu'à {T}",
    "le cabinet est fermé {D}",
    "est-ce qu'il reste de la place {D} ?",
    "j'aimerais avancer mon rendez-vous à {D}",
    "vous êtes ouvert {D} ?",
    "il faudrait que le technicien vienne {D}",
    "je ne peux pas {D}, j'ai le travail",
    "ça serait pour {D} si c'est possible",
    "mettez {D} à {T}",
    "est-ce que {D} vers {T} ça vous irait",
    "on avait dit {D} non ?",
    "il est arrivé {D}",
    "elle a appelé {D} à {T}",
    "j'ai rendez-vous chez le médecin {D} à {T}",
    "je voudrais être livré {D}",
    "pouvez-vous passer {D} plutôt que {E}",
    "je rentre {D}",
    "mon abonnement a été coupé {D}",
    "la facture est arrivée {D}",
    "ça marche pour {D} alors",
    "le rendez-vous est confirmé pour {D} à {T}",
    "donc on dit {D} à {T}",
    "au plus tard {D}",
    "au plus tôt {D}",
    "{P}",
    "je suis disponible {P}",
    "je suis absent {P}",
    "réservez-moi {D} à partir de {T}",
    "je vous rappelle {D} dans la journée",
    "c'est urgent il me le faut pour {D}",
    "l'intervention a eu lieu {D}",
    "on était convenu de {D} à {T}",
    "j'ai déjà appelé {D} et {E}",
    "ouvert à partir de {T} ?",
    "je finis à {T} {D}",
    "{T} ça vous va ?",
    "vers {T} je pense",
    "ma fille arrive {D} par le train de {T}",
    "le colis sera livré {D} avant {T}",
    "je suis joignable {D} après {T}",
]

# Carrier sentences of periods ({P}), with a date ({D}) or an hour ({T}) at times.
PERIOD_CARRIERS = [
    "je serai absent {P}",
    "je suis en vacances {P}",
    "{P}",
    "{P} c'est possible ?",
    "le magasin est fermé {P}",
    "je voudrais réserver {P}",
    "euh {P} plutôt",
    "je ne suis pas là {P}",
    "on part {P}",
    "vous êtes ouverts {P} ?",
    "je peux venir {P} vers {T}",
    "le technicien peut passer {P}",
    "l'offre est valable {P}",
    "je suis joignable {P} après {T}",
    "c'est fermé {P} mais ouvert {D}",
    "je travaille {P}",
    "réservez-moi une chambre {P}",
    "la promotion court {P}",
    "mon fils est malade {P}",
    "je ne peux pas {P} mais {D} oui",
    "est-ce qu'il reste des places {P}",
    "pas de livraison {P}",
    "rappelez-moi {P} s'il vous plaît",
    "bah {P} ça m'arrange",
    "je serai en déplacement {P}",
    "il faudrait que ce soit fait {P}",
    "mettez-moi un créneau {P}",
    "les travaux ont lieu {P}",
    "on se voit {P} alors",
    "j'ai posé mes congés {P}",
]


# Sentences without a date or an hour, many of them full of numbers and of
# words that are also month, weekday or number names in other uses.
NEGATIVES = [
    "je voudrais parler à un conseiller", "un instant s'il vous plaît", "sept", "un",
    "salle six", "deux trois", "deux trois questions", "j'ai {N} enfants", "bureau {N}",
    "je suis au {N} rue des lilas", "mon numéro de dossier est {G}", "dossier {G}",
    "ça fait {N} euros", "le code c'est {G}", "appartement {N} bâtiment b",
    "il me faut {W} exemplaires", "mon numéro c'est le 06 {P}", "la facture {G}",
    "j'ai {N} ans", "le bus numéro {N}", "porte {N}", "au {W}e étage", "tapez {N}",
    "le code postal c'est {Z}", "{W} euros", "la chambre {N}", "j'habite au {N}",
    "{N}", "{G}", "{W}", "{W} {W}", "merci beaucoup au revoir", "bonjour madame",
    "ma facture est trop élevée", "je n'ai pas reçu mon colis", "je veux résilier mon contrat",
    "pouvez-vous me donner votre adresse", "mon compte client est bloqué",
    "je voudrais changer mon numéro de téléphone", "c'est à quel nom",
    "il y a un problème avec ma commande", "la salle {W} est au fond du couloir",
    "j'ai commandé {W} articles", "le total fait {N} euros {N}", "référence {G}",
    "voie numéro {N}", "quai {N}", "la ligne {N} ne passe plus", "je suis client depuis longtemps",
    "on était {W} personnes", "{W} ou {W} personnes", "le forfait à {N} euros par mois",
    "il me reste {N} pour cent de batterie", "je mesure un mètre {N}", "page {N}",
    "article {N} du contrat", "j'ai fait le {N}", "composez le {N}", "option {W}",
    "le montant est de {N} euros", "je vous donne mon code client {G}",
    "l'agence de la rue {W}", "c'est le modèle {N}", "c'est le numéro {W}",
    "euh attendez je cherche", "oui c'est ça", "non merci", "d'accord très bien",
    "mon mot de passe ne marche plus", "vous pouvez répéter", "le colis numéro {G}",
    "mon adresse c'est {N} avenue victor hugo", "ça coûte {W} euros", "plan {W}",
    "composez le {P} {N}", "appelez le 0{P}", "mon portable c'est le 07 {P}", "au 01 {P}",
    "c'est le modèle {Y}", "la version {Y}", "ma voiture est une {Y}", "le formulaire {Y} {N}",
    "mon adresse mail c'est prenom point nom", "changer mon adresse mail", "là", "je suis là",
    "un mètre quatre-vingts", "quatre-vingts euros", "quatre-vingt-dix", "soixante-dix euros",
]


def negative_sentence() -> str:
    text = random.choice(NEGATIVES)
    while "{" in text:
        n = random.randint(1, 999)
        text = (text.replace("{N}", str(n), 1)
                .replace("{G}", " ".join(str(random.randint(10, 99)) for _ in range(random.randint(2, 4))), 1)
                .replace("{P}", " ".join(f"{random.randint(0, 99):02d}" for _ in range(4)), 1)
                .replace("{Z}", str(random.randint(10000, 95999)), 1)
                .replace("{Y}", str(random.randint(1990, 2030)), 1)
                .replace("{W}", random.choice(UNITS + TEENS + ["vingt", "trente", "cent"]), 1))
    return text


# "le travail", "la salle": an article does not make a date.
ARTICLE_NEGATIVES = ["le {}", "la {}", "j'ai le {}", "pour le {}", "avant le {}", "depuis le {}",
                     "je ne peux pas, j'ai le {}", "c'est pour la {}", "le {} est fermé",
                     "je préfère le {}", "à la {}", "au {}"]
