#include "services/time_locale.h"

#include <fmt/format.h>

#include <clocale>
#include <stdexcept>

namespace corvanel {

void use_french_time_locale() {
  if (std::setlocale(LC_TIME, kFrenchTimeLocale) == nullptr)
    throw std::runtime_error(fmt::format(
        "the locale \"{}\" is not installed: French day and month names cannot be written",
        kFrenchTimeLocale));
}

}  // namespace corvanel
