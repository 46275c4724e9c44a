// French date expressions, counted from Wednesday 12 March 2025 10:30, read
// with no language list and with French named.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/french/dates/french_dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace french = corvanel::dateparse::french;
  static const std::optional<std::vector<std::string>> kFrench{{"fr-FR"}};
  const french::LocalDateTime now{{2025, 3, 12}, 10, 30, 0};
  const std::string text = corvanel::fuzz::request_text(data, size);
  if (const auto reading = french::read(text, std::nullopt, now))
    (void)french::format_dmy(reading->date);
  (void)french::parse(text, kFrench, now);
  return 0;
}
