"""Entity-ruler patterns of the demo pipelines (patterns.jsonl, format in
docs/models.md).

fr_date: whole French date expressions and hours, written to give the
same spans as the sentences of ner_demo_dates.py, so that what the ruler
finds is what the service's date reader reads. No pattern takes a number
alone, a number word alone or a month abbreviation ("sept"): a day needs
its month, a count its unit, an hour its "h" or "heures".

fr_sm: the organisations of the training list, matched with their capitals
(TEXT).
"""
import unicodedata

import ner_demo_names as names

WEEKDAY = "(?i)(?:lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche)"
MONTH = ("(?i)(?:janvier|f[ée]vrier|mars|avril|mai|juin|juillet|ao[uû]t|septembre|octobre"
         "|novembre|d[ée]cembre)")
YEAR = "(?:19|20)\\d{2}"
DAY_DIGITS = "(?i)(?:0?[1-9]|[12]\\d|3[01])(?:er)?"
DAY_WORD = ("(?i)(?:premier|un|deux|trois|quatre|cinq|six|sept|huit|neuf|dix|onze|douze|treize"
            "|quatorze|quinze|seize|vingt|trente)")
UNIT_WORD = "(?i)(?:un|deux|trois|quatre|cinq|six|sept|huit|neuf)"
COUNT_TOKEN = ("(?i)(?:\\d{1,3}|un|une|deux|trois|quatre|cinq|six|sept|huit|neuf|dix|onze|douze"
               "|treize|quatorze|quinze|seize|vingts?|trente|quarante|cinquante|soixante|et|-)")
UNIT = "(?i)(?:jours?|semaines?|mois|ans?|ann[ée]es?)"
DIRECTION = "(?i)(?:prochaine?|derni[eè]re?|pass[ée]e?|suivante?|pr[ée]c[ée]dente?)"
ORDINAL = ("(?i)(?:premier|premi[eè]re|deuxi[eè]me|second|troisi[eè]me|quatri[eè]me|dernier"
           "|1er|2e|2[eè]me|3e|3[eè]me|4e)")
HOUR_WORD = ("(?i)(?:une|deux|trois|quatre|cinq|six|sept|huit|neuf|dix|onze|douze|treize"
             "|quatorze|quinze|seize|vingt)")
HOUR_UNIT_WORD = "(?i)(?:et|un|une|deux|trois|sept|huit|neuf)"


def rx(expression, op=None):
    test = {"REGEX": expression}
    if op:
        test["OP"] = op
    return test


def low(word, op=None):
    test = {"LOWER": word}
    if op:
        test["OP"] = op
    return test


def text(value, op=None):
    test = {"TEXT": value}
    if op:
        test["OP"] = op
    return test


def strip_accents(s: str) -> str:
    return "".join(c for c in unicodedata.normalize("NFD", s) if unicodedata.category(c) != "Mn")


def spellings(phrase: str):
    """The phrase as transcriptions write it: with or without accents,
    hyphens or spaces, straight or curly apostrophes."""
    out = []
    for p in (phrase, strip_accents(phrase)):
        for q in (p, p.replace("-", " ")):
            for r in (q, q.replace("'", "\u2019")):
                if r not in out:
                    out.append(r)
    return out


DAY_PHRASES = [
    "aujourd'hui", "demain", "après-demain", "hier", "avant-hier", "le lendemain",
    "le surlendemain", "la veille", "l'avant-veille", "ce matin", "ce soir", "cet après-midi",
    "cette après-midi", "demain matin", "demain soir", "demain après-midi", "demain midi",
    "hier soir", "hier matin", "hier après-midi", "cette semaine", "demain en huit",
    "aujourd'hui en huit", "ce mois-ci", "cette semaine-ci",
]
HOLIDAY_PHRASES = [
    "noël", "le jour de noël", "la veille de noël", "le réveillon", "le réveillon de noël",
    "le nouvel an", "nouvel an", "le jour de l'an", "la toussaint", "toussaint", "pâques",
    "le lundi de pâques", "lundi de pâques", "l'ascension", "la pentecôte",
    "le lundi de pentecôte", "lundi de pentecôte", "la saint-valentin", "la saint-sylvestre",
    "la fête nationale", "la fête du travail", "l'armistice", "l'assomption",
    "la fête de la musique",
]


# Parts of the day said after a day; the date reader reads "demain dans
# l'après-midi" as "demain", so a DATE span takes them in (otherwise
# "après-midi" alone would be dated today).
DAY_PART_TAILS = [
    "matin", "soir", "après-midi", "au soir", "au matin", "dans la matinée",
    "en matinée", "en fin de matinée", "en début de matinée", "dans l'après-midi",
    "en début d'après-midi", "en fin d'après-midi", "dans la soirée", "en soirée",
    "en début de soirée", "dans la journée", "en journée",
]
DAYS_WITH_PARTS = ["aujourd'hui", "demain", "après-demain", "hier", "avant-hier",
                   "le lendemain", "la veille"]


def date_patterns():
    day_word = [rx(DAY_WORD), text("-", "?"), low("et", "?"), text("-", "?"), rx(UNIT_WORD, "?")]
    dd = rx("(?:0?[1-9]|[12]\\d|3[01])")
    mm = rx("(?:0?[1-9]|1[0-2])")
    lead = [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY, "?")]
    rows = []
    phrases = DAY_PHRASES + [f"{d} {t}" for d in DAYS_WITH_PARTS for t in DAY_PART_TAILS]
    for phrase in phrases:
        rows += [{"label": "DATE", "pattern": p} for p in spellings(phrase)]
    # Holidays, optionally next, last or of a year ("noël prochain", "pâques 2026").
    for phrase in HOLIDAY_PHRASES:
        for p in spellings(phrase):
            tokens = [low(t) if t.isalnum() else text(t) for t, _, _ in ruler_tokens(p)]
            rows.append({"label": "DATE", "pattern": tokens + [rx("(?i)(?:prochaine?|derni[eè]re?|" + YEAR + ")", "?")]})
    weekday = [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY), rx(DIRECTION, "?")]
    for tail in DAY_PART_TAILS:
        tokens = [rx("(?i)" + "".join(f"[{c}{strip_accents(c)}]" if c != strip_accents(c) else c
                                      for c in t))
                  for t, _, _ in ruler_tokens(tail)]
        rows.append({"label": "DATE", "pattern": weekday + tokens})
    token_rows = [
        # day and month
        lead + [rx(DAY_DIGITS), rx(MONTH), rx(YEAR, "?")],
        lead + day_word + [rx(MONTH), rx(YEAR, "?")],
        [low("le"), rx(DAY_DIGITS), rx("(?i)(?:du|de)"), low("ce", "?"), low("mois"), rx(DIRECTION, "?")],
        [low("le")] + day_word + [rx("(?i)(?:du|de)"), low("ce", "?"), low("mois"), rx(DIRECTION, "?")],
        [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY), rx(DAY_DIGITS)],
        [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY)] + day_word,
        # numeric dates
        lead + [dd, text("/"), mm, text("/"), rx(YEAR)],
        lead + [dd, text("/"), mm],
        lead + [dd, text("."), mm, text("."), rx(YEAR)],
        lead + [dd, text("-"), mm, text("-"), rx(YEAR)],
        lead + [rx("(?:0[1-9]|[12]\\d|3[01])"), rx("(?:0[1-9]|1[0-2])"), rx(YEAR)],
        [rx(YEAR), text("-"), rx("(?:0[1-9]|1[0-2])"), text("-"), rx("(?:0[1-9]|[12]\\d|3[01])")],
        # weekdays
        [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY), rx(DIRECTION, "?")],
        [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY), low("d"), text("'"), rx("(?i)apr[eè]s")],
        [rx("(?i)(?:le|ce)", "?"), rx(WEEKDAY), low("en"), rx("(?i)(?:huit|quinze|8|15)")],
        [low("le", "?"), rx(WEEKDAY), low("de", "?"), low("la", "?"), low("semaine"), rx(DIRECTION)],
        [low("le", "?"), rx(WEEKDAY), low("de", "?"), low("cette"), low("semaine")],
        [rx(WEEKDAY), rx("(?i)(?:matin|soir)")],
        [rx(WEEKDAY), rx("(?i)apr[eè]s"), text("-", "?"), low("midi")],
        # the nth weekday of a month
        [low("le", "?"), rx(ORDINAL), rx(WEEKDAY), low("du"), low("mois"), rx(DIRECTION, "?")],
        [low("le", "?"), rx(ORDINAL), rx(WEEKDAY), low("de"), low("ce"), low("mois")],
        [low("le", "?"), rx(ORDINAL), rx(WEEKDAY), rx("(?i)(?:de|en)"), rx(MONTH), rx(YEAR, "?")],
        [low("le", "?"), rx(ORDINAL), rx(WEEKDAY), low("d"), text("'"), rx(MONTH), rx(YEAR, "?")],
        # counts
        [low("dans"), rx(COUNT_TOKEN, "+"), rx(UNIT)],
        [low("d"), text("'"), low("ici"), rx(COUNT_TOKEN, "+"), rx(UNIT)],
        [low("il"), low("y"), low("a"), rx(COUNT_TOKEN, "+"), rx(UNIT)],
        # periods
        [rx("(?i)(?:la|le|l)", "?"), text("'", "?"), rx("(?i)(?:semaine|mois|ann[ée]e|an)"), rx(DIRECTION)],
        [rx("(?i)(?:la|le|l)", "?"), text("'", "?"), rx("(?i)(?:semaine|mois|ann[ée]e|an)"), low("d"),
         text("'"), rx("(?i)apr[eè]s")],
        [rx("(?i)(?:la|le)", "?"), rx("(?i)(?:d[ée]but|fin|mi)"), rx("(?i)(?:du|de)"), low("l", "?"),
         text("'", "?"), rx("(?i)(?:mois|ann[ée]e)"), rx(DIRECTION, "?")],
        # months
        [rx("(?i)(?:en|courant|d[ée]but|fin|mi)"), text("-", "?"), rx(MONTH), rx(YEAR, "?")],
        [low("au"), low("mois"), low("de"), rx(MONTH), rx(YEAR, "?")],
        [low("au"), low("mois"), low("d"), text("'"), rx("(?i)(?:avril|ao[uû]t|octobre)"), rx(YEAR, "?")],
        [rx(MONTH), rx(YEAR)],
    ]
    rows += [{"label": "DATE", "pattern": p} for p in token_rows + period_rows(day_word)]
    hours = rx("(?:[01]?\\d|2[0-3])")
    hour_word = [rx(HOUR_WORD), text("-", "?"), rx(HOUR_UNIT_WORD, "?"), text("-", "?"),
                 rx(HOUR_UNIT_WORD, "?")]
    heures = rx("(?i)heures?")
    minute_words = rx("(?i)(?:pile|trente|quinze|vingt|dix|cinq|quarante|cinquante|\\d{2})", "?")
    time_rows = [
        [rx("(?i)(?:[01]?\\d|2[0-3])h(?:[0-5]\\d)?")],
        [hours, rx("(?i)(?:h|heures?)"), rx("[0-5]\\d", "?")],
        [hours, text(":"), rx("[0-5]\\d")],
        hour_word + [heures, minute_words],
        hour_word + [heures, low("et"), rx("(?i)(?:demie?|quart)")],
        hour_word + [heures, low("moins"), low("le", "?"), low("quart")],
        [hours, heures, low("et"), rx("(?i)(?:demie?|quart)")],
        [rx("(?i)(?:midi|minuit)"), minute_words],
        [rx("(?i)(?:midi|minuit)"), low("et"), rx("(?i)(?:demie?|quart)")],
    ]
    rows += [{"label": "TIME", "pattern": p} for p in time_rows]
    return rows


def period_rows(day_word):
    """Periods and bounds as one DATE span each, from their first word
    ("du 3 au 7 juin", "à partir de jeudi", "jusqu'au 30 avril inclus",
    "ce week-end", "la semaine du 9"): the ruler reads left to right, so a
    period found at its first word keeps its days from being cut out of it."""
    month, year = rx(MONTH, "?"), rx(YEAR, "?")
    # A bound: a day of the month (its month and year optional), or a weekday.
    days = [[rx(DAY_DIGITS), month, year], day_word + [month, year],
            [rx(WEEKDAY), rx(DAY_DIGITS), month, year], [rx(WEEKDAY)] + day_word + [month, year],
            [rx(WEEKDAY), rx(DIRECTION, "?")]]
    # What follows "à partir de" or "dès": a day said in any of the forms
    # above, or a day counted from today.
    # "dès 3 ans": a day number without its month takes its "le".
    spoken = [[low("le")] + d for d in days[:2]] + [[rx(DAY_DIGITS), rx(MONTH), year],
                                                     day_word + [rx(MONTH), year]]
    spoken += [[rx("(?i)(?:le|ce)", "?")] + d for d in days[2:]] + [
        [rx("(?i)(?:demain|apr[eè]s|aujourd)"), text("-", "?"), low("demain", "?"), text("'", "?"),
         low("hui", "?")]]
    the = rx("(?i)(?:le|la)", "?")
    included = rx("(?i)(?:y|non)", "?"), rx("(?i)(?:inclus|incluse|compris|exclu|exclus|exclue|"
                                          "inclusivement)", "?")
    jusqu = [low("jusqu"), text("'")]
    rows = []
    for first in days:
        for last in days:
            rows.append([low("du")] + first + [low("au")] + last)
            rows.append([low("du")] + first + jusqu + [low("au")] + last)
            # "entre 10 et 12" is as often hours: a day number takes its "le".
            article = low("le") if any(first is d for d in days[:2]) else the
            rows.append([low("entre"), article] + first + [low("et"), article] + last)
    for day in days[:2]:  # "du 3" is "de le 3"
        rows.append([rx("(?i)[àa]"), rx("(?i)(?:partir|compter)"), low("du")] + day)
        rows.append(jusqu + [low("au")] + day + list(included))
    for day in spoken:
        rows.append([rx("(?i)[àa]"), rx("(?i)(?:partir|compter)"), rx("(?i)(?:du|de|d)"),
                     text("'", "?")] + day)
        rows.append([rx("(?i)d[èe]s")] + day)
        rows.append(jusqu + [rx("(?i)[àa]")] + day + list(included))
    rows += [
        [rx("(?i)(?:ce|le)", "?"), low("week"), text("-", "?"), low("end"), rx(DIRECTION, "?")],
        [rx("(?i)(?:ce|le)", "?"), low("weekend"), rx(DIRECTION, "?")],
        [rx("(?i)(?:le|ce)", "?"), rx("(?i)(?:prochain|dernier)"), rx("(?i)week(?:end)?"), text("-", "?"),
         low("end", "?")],
        [low("la", "?"), low("semaine"), rx("(?i)(?:du|de)"), rx(WEEKDAY, "?"), rx(DAY_DIGITS), month,
         year],
        [low("la", "?"), low("semaine"), rx("(?i)(?:du|de)"), rx(WEEKDAY, "?")] + day_word + [month,
                                                                                              year],
        [rx("(?i)(?:en|au|[àa])", "?"), rx("(?i)(?:la|le)", "?"), rx("(?i)(?:d[ée]but|fin|milieu)"),
         low("de"), rx("(?i)(?:la|cette)", "?"), low("semaine"), rx(DIRECTION, "?")],
        [rx("(?i)(?:en|au|[àa])", "?"), rx("(?i)(?:la|le)", "?"), rx("(?i)(?:d[ée]but|fin|milieu)"),
         rx("(?i)(?:de|d|du)"), text("'", "?"), rx("(?i)(?:mois)", "?"), rx("(?i)(?:de|d)", "?"),
         text("'", "?"), rx(MONTH), year],
        [rx("(?i)(?:en|au)"), rx("(?i)(?:la|le)", "?"), rx("(?i)(?:d[ée]but|fin|mi|milieu)"),
         text("-", "?"), rx(MONTH), year],
        [rx("(?i)(?:le|du|ce)", "?"), low("mois"), rx("(?i)(?:de|d)"), text("'", "?"), rx(MONTH), year],
    ]
    return rows


def ruler_tokens(phrase):
    import ner_demo_model as model
    return model.ruler_tokens(phrase)


def people_patterns():
    """Organisations of the training list, with their capitals. Places are
    left to the tagger: a place inside an organisation's name ("Transports
    de Lyon") would cut it, since ruler spans win."""
    rows = []
    for label, entries in (("ORG", names.held_out(names.ORGANISATIONS, False)),):
        for entry in entries:
            rows.append({"label": label, "pattern": [text(t) for t, _, _ in ruler_tokens(entry)]})
    return rows
