// Spoken renderings of phones, free text, e-mails, spelling, digit groups,
// amounts and codes.
#include <optional>
#include <string>

#include "platform/french/numbers/number_words.h"
#include "platform/unicode/unicode.h"
#include "services/prompts.h"

namespace corvanel {

namespace {

constexpr std::string_view kPhoneMessage = "The request phone format is incorrect.";
constexpr std::string_view kDigitsMessage = "input format is incorrect";
constexpr std::string_view kAmountMessage = "the monetary amount is not correct.";

// Code rendering: word of each of the 26 upper-case letters, "A" first.
constexpr std::array<std::string_view, 26> kAlphabet = {
    "Avion",   "Bateau", "Camion",    "Drapeau", "École",     "Fleur",  "Guitare",
    "Hôtel",   "Igloo",  "Jardin",    "Kiwi",    "Livraison", "Maison", "Neige",
    "Orange",  "Pomme",  "Question",  "Radio",   "Soleil",    "Tigre",  "Uniforme",
    "Voiture", "Wagon",  "Xylophone", "Yaourt",  "Zèbre"};

using frenchwords::kChiffres;

struct MailWord {
  char32_t character;
  std::string_view word;
};

// E-mail rendering: the characters read as words.
constexpr std::array<MailWord, 4> kMailWords = {{
    {U'.', "point"},
    {U'@', "arobase"},
    {U'_', "underscore"},
    {U'-', "tiret"},
}};

bool all_ascii_digits(std::u32string_view s) {
  if (s.empty()) return false;
  for (char32_t c : s) {
    if (!unicode::is_ascii_digit(c)) return false;
  }
  return true;
}

// Case-insensitive (simple case folding) test of `word` at `text[pos]`.
bool matches_folded(std::u32string_view text, size_t pos, std::u32string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (unicode::fold_case(text[pos + i]) != unicode::fold_case(word[i])) return false;
  }
  return true;
}

// An amount's units or cents: a whole number written as "0" to "9", with
// white space around it ignored and an optional leading sign.
struct WholeNumber {
  bool negative;
  std::u32string_view digits;
};

std::optional<WholeNumber> read_whole_number(std::u32string_view text) {
  text = unicode::trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == U'+' || text[0] == U'-')) {
    negative = text[0] == U'-';
    text.remove_prefix(1);
  }
  if (!all_ascii_digits(text)) return std::nullopt;
  return WholeNumber{negative, text};
}

}  // namespace

// A pair beginning with 0 is heard digit by digit ("06" -> "zéro six",
// "00" -> "zéro zéro"); any other group of digits as one number ("12" ->
// "douze", "7" -> "sept").
std::string NumberToWordsConverter::group_words(std::u32string_view group) const {
  if (group.size() == 2 && group[0] == U'0') {
    std::string out(kChiffres[0]);
    out += ' ';
    out += kChiffres[group[1] - U'0'];
    return out;
  }
  return words_of_digits(group);
}

// Pairs from the left, each read by group_words, joined with single blanks:
// "0145678900" -> "zéro un quarante-cinq soixante-sept quatre-vingt-neuf
// zéro zéro", so every one of the ten digits is heard.
std::string NumberToWordsConverter::convertir_numero_telephone(std::u32string_view numero) const {
  std::string out;
  for (size_t i = 0; i < numero.size(); i += 2) {
    if (i != 0) out += ' ';
    out += group_words(numero.substr(i, 2));
  }
  return out;
}

// Each leading zero is heard as "zéro" before the number that follows:
// "06" -> "zéro six", "007" -> "zéro zéro sept", "00" -> "zéro zéro", "0" ->
// "zéro". A caller reading "06 12 34 56 78" or "code 007" must hear every
// digit written.
std::string NumberToWordsConverter::words_with_leading_zeros(std::u32string_view digits) const {
  size_t zeros = 0;
  while (zeros < digits.size() && digits[zeros] == U'0') ++zeros;
  std::string out;
  for (size_t i = 0; i < zeros; ++i) {
    if (i != 0) out += ' ';
    out += kChiffres[0];
  }
  if (zeros == digits.size()) return out;
  if (zeros != 0) out += ' ';
  out += words_of_digits(digits.substr(zeros));
  return out;
}

std::string NumberToWordsConverter::phone_rendering(std::u32string_view text) const {
  const std::vector<DigitRun> runs = digit_runs(text);
  std::string out;
  size_t copied = 0;
  for (const DigitRun& run : runs) {
    if (run.end - run.begin != 10) return std::string(kPhoneMessage);
    out += unicode::to_utf8(text.substr(copied, run.begin - copied));
    out += convertir_numero_telephone(text.substr(run.begin, run.end - run.begin));
    copied = run.end;
  }
  out += unicode::to_utf8(text.substr(copied));
  return out;
}

// Every whole-word digit run in place: ten digits as a phone number, any
// other length as one number with its leading zeros heard ("007" -> "zéro
// zéro sept"); digits inside words stay.
std::string NumberToWordsConverter::text_rendering(std::u32string_view text) const {
  std::string out;
  size_t copied = 0;
  for (const DigitRun& run : digit_runs(text)) {
    const std::u32string_view digits = text.substr(run.begin, run.end - run.begin);
    out += unicode::to_utf8(text.substr(copied, run.begin - copied));
    out +=
        digits.size() == 10 ? convertir_numero_telephone(digits) : words_with_leading_zeros(digits);
    copied = run.end;
  }
  out += unicode::to_utf8(text.substr(copied));
  return out;
}

// "jean.dupont@mail-box.fr" -> "jean point dupont arobase mail tiret box
// point fr". The text is not checked for being an address.
std::string NumberToWordsConverter::email_to_pronunciation(std::u32string_view email) {
  std::string out;
  std::string segment;
  auto emit = [&out](std::string_view item) {
    if (!out.empty()) out += ' ';
    out += item;
  };
  for (char32_t c : email) {
    const MailWord* word = nullptr;
    for (const MailWord& w : kMailWords) {
      if (w.character == c) word = &w;
    }
    if (word == nullptr) {
      unicode::append_utf8(segment, c);
      continue;
    }
    if (!segment.empty()) {
      emit(segment);
      segment.clear();
    }
    emit(word->word);
  }
  if (!segment.empty()) emit(segment);
  return out;
}

// "abc" -> "a, b, c."; "" -> ".".
std::string NumberToWordsConverter::spell(std::u32string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 0) out += ", ";
    unicode::append_utf8(out, text[i]);
  }
  out += '.';
  return out;
}

// Groups of one digit ("digits", "digits_1"), two ("digits_2": a pair
// beginning with 0 is read digit by digit) or three ("digits_3"), read as
// numbers, joined with ", " and closed by ".".
std::string NumberToWordsConverter::digits(std::u32string_view number,
                                           std::string_view typee) const {
  if (!all_ascii_digits(number)) return std::string(kDigitsMessage);
  const size_t size = typee == "digits_2" ? 2 : typee == "digits_3" ? 3 : 1;
  std::string out;
  for (size_t i = 0; i < number.size(); i += size) {
    if (i != 0) out += ", ";
    out += group_words(number.substr(i, size));
  }
  out += '.';
  return out;
}

// "12.50 €" -> "douze euros et cinquante centimes". The currency is found by
// an exact, case-sensitive test ("€"/"euro", then "$"/"dollar"); the number
// is the text before the first marker, found ignoring case. The cents are
// the first two decimal places: one digit means tens ("2.5" -> "cinquante
// centimes"), two are read as written ("2.05" -> "cinq centimes"), and more
// than two give the amount message.
//
// A number part that is not a whole number ("5,50 €", "€5", "1 000 €",
// "2. €") gives the amount message: a caller's malformed value is not a
// server failure.
//
// Negative amounts: a minus sign before the units reads "moins" whenever the
// amount is not zero ("-12.50 €" -> "moins douze euros et cinquante
// centimes"; "-0.50 €" -> "moins zéro euros et cinquante centimes"); "-0 €"
// and "-0.00 €" read without it. A sign before the cents gives the amount
// message.
std::string NumberToWordsConverter::montant_en_lettres(std::u32string_view montant_str) const {
  const bool euro = montant_str.find(U'€') != std::u32string_view::npos ||
                    montant_str.find(U"euro") != std::u32string_view::npos;
  const bool dollar = !euro && (montant_str.find(U'$') != std::u32string_view::npos ||
                                montant_str.find(U"dollar") != std::u32string_view::npos);
  if (!euro && !dollar) return std::string(kAmountMessage);
  const char32_t symbol = euro ? U'€' : U'$';
  const std::u32string_view word = euro ? std::u32string_view(U"euro") : U"dollar";

  size_t marker = 0;
  while (marker < montant_str.size() && montant_str[marker] != symbol &&
         !matches_folded(montant_str, marker, word)) {
    ++marker;
  }
  const std::u32string_view number = unicode::trim(montant_str.substr(0, marker));

  const size_t first_dot = number.find(U'.');
  const std::u32string_view units_text = number.substr(0, first_dot);
  const std::optional<WholeNumber> units = read_whole_number(units_text);
  if (!units) return std::string(kAmountMessage);
  std::optional<WholeNumber> cents;
  if (first_dot != std::u32string_view::npos) {
    const size_t second_dot = number.find(U'.', first_dot + 1);
    const size_t cents_end = second_dot == std::u32string_view::npos ? number.size() : second_dot;
    cents = read_whole_number(number.substr(first_dot + 1, cents_end - first_dot - 1));
    if (!cents || cents->negative || cents->digits.size() > 2) {
      return std::string(kAmountMessage);
    }
  }

  auto is_zero = [](std::u32string_view digits) {
    return digits.find_first_not_of(U'0') == std::u32string_view::npos;
  };
  const bool zero_amount = is_zero(units->digits) && (!cents || is_zero(cents->digits));
  std::string out;
  if (units->negative && !zero_amount) out += "moins ";
  const std::u32string_view unsigned_units = units->negative ? units_text.substr(1) : units_text;
  if (unsigned_units == U"1") {
    out += euro ? "un euro" : "un dollar";
  } else {
    out += words_of_digits(units->digits);
    out += euro ? " euros" : " dollars";
  }
  if (cents) {
    std::u32string hundredths(cents->digits);
    if (hundredths.size() == 1) hundredths += U'0';  // "2.5" is fifty cents
    out += " et ";
    out += words_of_digits(hundredths);
    out += " centimes";
  }
  return out;
}

// One item per character, joined with ", ": a letter upper-cased (with its
// word when it is one of "A" to "Z": "a" -> "A de Avion", "é" -> "É"), a
// digit "0" to "9" by its word, anything else as itself (a digit of another
// script included).
std::string NumberToWordsConverter::code_transformer(std::u32string_view chaine) const {
  std::string out;
  for (size_t i = 0; i < chaine.size(); ++i) {
    if (i != 0) out += ", ";
    const char32_t c = chaine[i];
    if (unicode::is_letter(c)) {
      const std::u32string upper = unicode::to_upper(std::u32string_view(&c, 1));
      if (upper.size() == 1 && upper[0] >= U'A' && upper[0] <= U'Z') {
        out += static_cast<char>(upper[0]);
        out += " de ";
        out += kAlphabet[upper[0] - U'A'];
      } else {
        out += unicode::to_utf8(upper);
      }
    } else if (unicode::is_ascii_digit(c)) {
      out += kChiffres[c - U'0'];
    } else {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace corvanel
