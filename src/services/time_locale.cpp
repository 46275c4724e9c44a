#include "services/time_locale.h"

#include <fmt/format.h>

#include <clocale>
#include <cstring>
#include <stdexcept>

namespace corvanel {

void use_french_time_locale() {
  // Already French: nothing to do. A service built again while requests
  // format dates (the entity extractor at a model reload) must not set the
  // locale under them; reading its name changes nothing.
  const char* current = std::setlocale(LC_TIME, nullptr);
  if (current != nullptr && std::strcmp(current, kFrenchTimeLocale) == 0) return;
  if (std::setlocale(LC_TIME, kFrenchTimeLocale) == nullptr)
    throw std::runtime_error(fmt::format(
        "the locale \"{}\" is not installed: French day and month names cannot be written",
        kFrenchTimeLocale));
}

}  // namespace corvanel
