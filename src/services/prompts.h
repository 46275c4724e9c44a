#pragma once
// NumberToWordsConverter: French number words and spoken renderings of
// values (phones, clock times, amounts, e-mails, codes, digit groups, text).
// Read-only after construction; safe to call from several threads.
#include <string>

namespace corvanel {

class NumberToWordsConverter {
 public:
  NumberToWordsConverter();

  // French words of a whole number (0 -> "zéro").
  std::string nombre_en_lettres(long long number) const;

  // French words of a run of decimal digits of any length.
  std::string convertir_nombre_en_lettres(const std::string& digits) const;

  // Spoken rendering of `text` for one of the eleven rendering types
  // ("phone", "time", "text", "mail", "amont", "digits_1", "digits_2",
  // "digits_3", "digits", "spell", "code"). A value the rendering cannot read
  // gives that rendering's fixed message text.
  std::string convertir_texte(const std::string& text, const std::string& type) const;
};

}  // namespace corvanel
