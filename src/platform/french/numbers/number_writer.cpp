#include "platform/french/numbers/number_writer.h"

#include <cassert>

#include "platform/french/numbers/number_words.h"

namespace corvanel::frenchwords {

// By the table's exceptions first, then the rules of tens and units.
std::string words_below_hundred(int n) {
  assert(n >= 0 && n <= 99);
  for (const NumberException& e : kExceptions) {
    if (e.number == n) return std::string(e.word);
  }
  const int unit = n % 10;
  const int ten = n / 10;
  if (n < 10) return std::string(kUnites[n]);
  if (n < 20)
    return n == 10 ? std::string(kDizaines[1])
                   : std::string(kDizaines[1]) + "-" + std::string(kUnites[unit]);
  if (n < 70) {
    std::string out(kDizaines[ten]);
    if (unit == 1) {
      out += "-et-un";
    } else if (unit != 0) {
      out += '-';
      out += kUnites[unit];
    }
    return out;
  }
  if (n < 80) {  // 70, 77, 78, 79: the others are exceptions
    std::string out(kDizaines[7]);
    if (unit != 0) {
      out += '-';
      out += kUnites[unit];
    }
    return out;
  }
  if (n == 90) return std::string(kDizaines[9]);
  std::string out(kDizaines[8]);  // 80 to 89
  if (unit != 0) {
    out += '-';
    out += kUnites[unit];
  }
  return out;
}

}  // namespace corvanel::frenchwords
