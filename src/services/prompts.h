#pragma once
// NumberToWordsConverter: French number words and spoken renderings of
// values (phones, clock times, amounts, e-mails, codes, digit groups, text).
// Read-only after construction; safe to call from several threads.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

class NumberToWordsConverter {
 public:
  NumberToWordsConverter();

  // French words of a whole number from 0 to 99; the empty text for 0
  // ("vingt-et-un" for 21). Throws std::out_of_range for any other number.
  std::string nombre_en_lettres(long long number) const;

  // French words of a run of decimal digits ("0" to "9") of any length:
  // "zéro" for 0, leading zeros ignored. Throws std::invalid_argument when
  // `digits` is empty or holds anything but "0" to "9".
  std::string convertir_nombre_en_lettres(const std::string& digits) const;

  // Spoken rendering of `text` for one of the rendering types (see
  // is_rendering_type); any other type reads the numbers inside a free text,
  // as "text" does. A value the rendering cannot read gives that rendering's
  // fixed message text. Never throws for any UTF-8 input.
  std::string convertir_texte(const std::string& text, const std::string& type) const;

  // Whether `type` names one of the eleven renderings: "phone", "time",
  // "text", "mail", "amont", "digits_1", "digits_2", "digits_3", "digits",
  // "spell", "code". Compared exactly, case included.
  static bool is_rendering_type(std::string_view type);

 private:
  // One rendering type and what it runs (defined in prompts.cpp).
  struct Rendering;
  static const Rendering* find_rendering(std::string_view type);

  // A whole-word run of "0" to "9": [begin, end) in code points.
  struct DigitRun {
    std::size_t begin;
    std::size_t end;
  };
  static std::vector<DigitRun> digit_runs(std::u32string_view text);

  // Words of a non-empty run of "0" to "9" (no check).
  std::string words_of_digits(std::string_view digits) const;
  std::string words_of_digits(std::u32string_view digits) const;
  // Words of 1 <= value < 1 000 000.
  void append_below_million(std::string& out, unsigned value) const;
  // Words of a group of "0" to "9" from a phone number or a digit string: a
  // pair beginning with 0 digit by digit ("zéro six", "zéro zéro"), any
  // other group as one number.
  std::string group_words(std::u32string_view group) const;
  // Words of a non-empty run of "0" to "9" with each leading zero heard:
  // "007" -> "zéro zéro sept", "0" -> "zéro".
  std::string words_with_leading_zeros(std::u32string_view digits) const;

  std::string convertir_numero_telephone(std::u32string_view numero) const;
  std::string convertir_heure_en_lettres(std::string_view heure) const;
  std::string montant_en_lettres(std::u32string_view montant_str) const;
  static std::string email_to_pronunciation(std::u32string_view email);
  static std::string spell(std::u32string_view text);
  std::string digits(std::u32string_view number, std::string_view typee) const;
  std::string code_transformer(std::u32string_view chaine) const;
  std::string phone_rendering(std::u32string_view text) const;
  std::string time_rendering(std::u32string_view text) const;
  std::string text_rendering(std::u32string_view text) const;

  // Words of 0 to 999, built once from the word tables ("zéro" for 0).
  std::array<std::string, 1000> below_thousand_;
};

}  // namespace corvanel
