"""Name lists of the demo named-entity pipeline fr_sm: French first names,
surnames, towns and regions, and company-like names, written for this
project. Every fifth entry of each list (see held_out) is kept out of
training, so the held-out figures measure names the model never saw.
"""
import random
import re

FIRST_NAMES = """
Jean Marie Pierre Michel André Philippe Nathalie Isabelle Sylvie Catherine
Françoise Alain Bernard Christophe Patrick Nicolas Julien Sébastien Thomas
Camille Léa Manon Chloé Emma Inès Sarah Laura Julie Céline Sandrine Valérie
Stéphane Laurent Éric Olivier Frédéric Vincent David Antoine Maxime Alexandre
Hugo Lucas Louis Gabriel Arthur Jules Raphaël Adam Nathan Théo Léo Mathis
Paul Victor Romain Quentin Kevin Jérôme Thierry Didier Pascal Gérard Daniel
Claude Jacques Henri Yves René Marcel Georges Robert Roger Lucien Serge
Martine Monique Nicole Christine Brigitte Chantal Annie Patricia Véronique
Hélène Anne Claire Sophie Aurélie Émilie Mélanie Audrey Pauline Charlotte
Lucie Margaux Océane Clémence Juliette Alice Louise Jeanne Rose Agathe Zoé
Anaïs Élodie Marion Caroline Virginie Delphine Agnès Corinne Dominique
Josiane Odile Ginette Yvette Simone Germaine Huguette Mathilde Élise Noémie
Yasmine Fatima Mohamed Karim Samir Nadia Leïla Mehdi Sofiane Rachid Amina
Kenza Bilal Ibrahim Moussa Aïcha Mamadou Fatou Awa Youssef Ahmed Malik
Benoît Grégory Cédric Arnaud Guillaume Damien Fabrice Lionel Ludovic Mickaël
Baptiste Florian Jérémy Anthony Dylan Enzo Tom Noah Ethan Sacha Timéo Axel
Solène Maëlle Lina Jade Léna Nina Eva Maya Romane Capucine Gaëlle Estelle
""".split()

SURNAMES = """
Martin Bernard Dubois Thomas Robert Richard Petit Durand Leroy Moreau Simon
Laurent Lefebvre Michel Garcia David Bertrand Roux Vincent Fournier Morel
Girard André Lefèvre Mercier Dupont Lambert Bonnet François Martinez Legrand
Garnier Faure Rousseau Blanc Guérin Muller Henry Roussel Nicolas Perrin
Morin Mathieu Clément Gauthier Dumont Lopez Fontaine Chevalier Robin Masson
Sanchez Gérard Nguyen Boyer Denis Lemaire Duval Joly Gautier Roger Roche Roy
Noël Meyer Lucas Meunier Jean Perez Marchand Dufour Blanchard Marie Barbier
Brun Dumas Brunet Schmitt Leroux Colin Fernandez Pierre Renard Arnaud Rolland
Caron Aubert Giraud Leclerc Vidal Bourgeois Renaud Lemoine Picard Gaillard
Philippe Leclercq Lacroix Fabre Dupuis Olivier Rodriguez Da_Silva Hubert
Louis Charles Guillot Rivière Le_Gall Guillaume Adam Rey Moulin Gonzalez
Berger Lecomte Menard Fleury Deschamps Carpentier Julien Benoît Maillard
Marchal Aubry Vasseur Le_Roux Renault Jacquet Collet Prévost Poirier Charpentier
Royer Huet Baron Dupuy Pons Paul Laine Carré Breton Rémy Schneider Perrot
Guyot Barre Marty Cousin Bouvier Hamon Lebrun Tessier Millet Langlois
Bailly Benard Poulain Boucher Texier Lemaître Marechal Besson Chauvin
""".split()
# Two-word surnames are written with "_" above.
SURNAMES = [s.replace("_", " ") for s in SURNAMES]

# Towns, regions and countries; several-word names keep their hyphens.
PLACES = """
Paris|Marseille|Lyon|Toulouse|Nice|Nantes|Montpellier|Strasbourg|Bordeaux|Lille
Rennes|Reims|Toulon|Saint-Étienne|Le Havre|Grenoble|Dijon|Angers|Nîmes|Villeurbanne
Clermont-Ferrand|Le Mans|Aix-en-Provence|Brest|Tours|Amiens|Limoges|Annecy|Perpignan|Metz
Besançon|Orléans|Rouen|Mulhouse|Caen|Nancy|Argenteuil|Montreuil|Roubaix|Tourcoing
Avignon|Poitiers|Pau|La Rochelle|Calais|Cannes|Antibes|Béziers|Colmar|Bourges
Quimper|Valence|Troyes|Chambéry|Niort|Lorient|Vannes|Saint-Malo|Bayonne|Biarritz
Ajaccio|Bastia|Cherbourg|Laval|Arras|Évreux|Chartres|Angoulême|Périgueux|Agen
Albi|Rodez|Cahors|Tarbes|Auch|Montauban|Carcassonne|Narbonne|Sète|Arles
Gap|Digne-les-Bains|Mâcon|Nevers|Auxerre|Blois|Châteauroux|Vichy|Aurillac|Le Puy-en-Velay
Épinal|Saint-Dié|Verdun|Thionville|Charleville-Mézières|Sedan|Soissons|Beauvais|Compiègne|Dunkerque
Boulogne-sur-Mer|Saint-Quentin|Lens|Douai|Valenciennes|Cambrai|Maubeuge|Vierzon|Saumur|Cholet
Bretagne|Normandie|Provence|Alsace|Occitanie|Corse|Auvergne|Bourgogne|Picardie|Lorraine
France|Belgique|Suisse|Canada|Québec|Espagne|Italie|Allemagne|Portugal|Maroc
Algérie|Tunisie|Sénégal|Luxembourg|Monaco|Genève|Bruxelles|Montréal|Londres|Madrid
""".replace("\n", "|").split("|")
PLACES = [p.strip() for p in PLACES if p.strip()]

# Company-like names: invented firms and the shape of French public bodies.
ORGANISATIONS = """
Banque Dumoulin|Assurances Lemercier|Transports Girard|Électricité de Provence|Boulangerie Martin
Garage Renaud|Pharmacie du Centre|Crédit Rhodanien|Mutuelle des Alpes|Immobilière Fontaine
Groupe Valmont|Télécom Azur|Énergies Océanes|Laboratoires Berthier|Éditions du Lac
Cabinet Moreau|Clinique Saint-Joseph|Hôtel Beauséjour|Restaurant Le Gourmet|Librairie Pascal
Société Générale des Eaux|Compagnie du Rhône|Caisse Régionale du Nord|Office Municipal des Sports
Mairie de Lyon|Préfecture du Rhône|Conseil Régional de Bretagne|Université de Lille|Lycée Victor Hugo
Hôpital Nord|CHU de Nantes|Pôle Emploi|Caisse d'Allocations Familiales|Assurance Maladie
Orvana|Quadrilis|Veltra|Sodimex|Batiplus|Logistar|Finacor|Mediaval|Agrinova|Textilor
Novalis Conseil|Alpha Informatique|Bati Services|Optique Lumière|Auto École Dupuis
Transdev Sud|Vitalia Santé|Domoplus|Sécuritas Ouest|Atelier Mercier
Express Livraisons|Net Solutions|Kiné Santé|Prim'Services|Avenir Énergie
Coopérative Agricole du Berry|Fromagerie Lambert|Brasserie du Port|Menuiserie Roche|Plomberie Duval
""".replace("\n", "|").split("|")
ORGANISATIONS = [o.strip() for o in ORGANISATIONS if o.strip()]


def held_out(entries, keep_out: bool):
    """The held-out part (every fifth entry) or the training part. The
    training part leaves out every entry that shares a name word with a
    held-out name of any list ("Batiplus" held out as an invented name
    keeps "Batiplus" out of the organisations too; "Thomas" held out as a
    surname keeps it out of the first names), so that held-out sentences
    only hold names that training never saw."""
    if keep_out:
        return [e for i, e in enumerate(entries) if i % 5 == 4]
    return [e for i, e in enumerate(entries) if i % 5 != 4 and not name_words(e) & HELD_OUT_WORDS]


# Words of a name that do not make it a name of its own.
LINK_WORDS = {"de", "du", "des", "d", "la", "le", "les", "l", "en", "sur", "sous", "et", "saint",
              "sainte"}


def name_words(entry: str):
    return {w for w in re.findall(r"\w+", entry.casefold()) if w not in LINK_WORDS}


# Organisation names are also made from parts: a trade or a kind of body
# and a name ("Garage Lambert", "Transports de Bretagne", "Veltra Conseil").
ORG_TRADES = """
Garage|Boulangerie|Pharmacie|Cabinet|Transports|Assurances|Banque|Clinique|Hôtel|Restaurant
Librairie|Société|Groupe|Agence|Laboratoires|Éditions|Menuiserie|Plomberie|Fromagerie|Brasserie
Mutuelle|Caisse|Compagnie|Entreprise|Institut|Atelier|Boucherie|Auto-École|Opticien|Imprimerie
""".replace("\n", "|").split("|")
ORG_TRADES = [t.strip() for t in ORG_TRADES if t.strip()]
ORG_SUFFIXES = ["Conseil", "Services", "Immobilier", "Distribution", "Santé", "Informatique",
                "Industrie", "Énergie", "Logistique", "Finance", "et Fils", "Frères", "SA", "SARL",
                "SAS", "Télécom", "Voyages", "Assurances"]
INVENTED = """
Orvana Quadrilis Veltra Sodimex Batiplus Logistar Finacor Mediaval Agrinova Textilor Novalis
Domoplus Vitalia Alteris Bricanor Cleanova Electrolis Fibrania Gestimo Hydrovert Innovia
Kalidor Lumitech Mobilia Nortis Optima Primalis Solvane Terralis Urbanis Vectora Zenitis
""".split()

# Trades and suffixes are the common words of an organisation's name, not
# names: both parts of the kit use all of them.
SHARED_WORDS = {w for e in ORG_TRADES + ORG_SUFFIXES for w in name_words(e)}

HELD_OUT_WORDS = {w for entries in (FIRST_NAMES, SURNAMES, PLACES, ORGANISATIONS, INVENTED)
                  for e in held_out(entries, True) for w in name_words(e)} - SHARED_WORDS


# Invented names for training: syllables put together, in the shapes that
# French names take (hyphenated first names, "Saint-X", "X-sur-Y", "Le X").
# The tagger then sees far more names than the lists hold and learns a
# name's kind from its shape and the words around it rather than from the
# name itself. None of them is a word of a held-out name.
SYLLABLES = """
ba be bi bo bou ca ce cha che chi co cou da de di do dou fa fe fi fo ga ge gi go
la le li lo lou ma me mi mo mou na ne ni no nou pa pe pi po pou ra re ri ro rou
sa se si so sou ta te ti to tou va ve vi vo vau ber bert bran brun cour dan dor
gar gen lan lar lin mar mont nel nier pel ran rel ril san sel son tan ter tin ton
ver vil zan zel
""".split()
ENDINGS = {
    "first": ["", "", "e", "ine", "ette", "ien", "ic", "as", "elle", "o", "an"],
    "last": ["", "", "et", "ier", "ard", "eau", "in", "on", "and", "ot", "y"],
    "place": ["", "", "ville", "court", "mont", "ac", "ay", "euil", "ignan", "bourg", "ans"],
    "firm": ["", "is", "ix", "ia", "ex", "on", "tec", "or", "ova", "al"],
}


def invented_word(rng: random.Random, kind: str) -> str:
    while True:
        word = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 3)))
        word = (word + rng.choice(ENDINGS[kind])).capitalize()
        if 3 <= len(word) <= 14 and word.casefold() not in HELD_OUT_WORDS:
            return word


def invented_names(count: int = 400, seed: int = 7):
    """(first names, surnames, places, firm names) invented for training."""
    rng = random.Random(seed)
    first = [invented_word(rng, "first") for _ in range(count)]
    last = [invented_word(rng, "last") for _ in range(count)]
    place_shapes = ["{}", "{}", "{}", "{}-{}", "Saint-{}", "Sainte-{}", "{}-sur-{}", "{}-en-{}",
                    "{}-les-Bains", "Le {}", "La {}", "Les {}", "{}-le-{}", "{}-de-{}"]
    places = []
    for _ in range(count):
        shape = rng.choice(place_shapes)
        places.append(shape.format(*(invented_word(rng, "place") for _ in range(shape.count("{}")))))
    firms = [invented_word(rng, "firm") for _ in range(count // 2)]
    return first, last, places, firms
