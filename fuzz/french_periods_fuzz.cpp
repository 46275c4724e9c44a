// French periods found in a sentence: any bytes (ill-formed UTF-8 included,
// which the contract covers), counted from Wednesday 12 March 2025 10:30.
// Every period must lie inside the text, give the text's own characters
// over its span, have a bound, name real days in order, and come after the
// one before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/calendar/calendar.h"
#include "platform/french/dates/french_periods.h"
#include "platform/unicode/utf8.h"

namespace {

namespace french = corvanel::dateparse::french;

// The day number of a real date; aborts on a date that does not exist.
std::int64_t day_number(const french::Date& date) {
  if (!corvanel::calendar::make_date(date.year, date.month, date.day)) std::abort();
  return corvanel::calendar::day_number(date.year, date.month, date.day);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const french::LocalDateTime now{{2025, 3, 12}, 10, 30, 0};
  const std::string_view text = corvanel::fuzz::bytes_of(data, size);
  const std::u32string chars = corvanel::unicode::to_u32(text);
  std::size_t previous_end = 0;
  for (const french::Period& period : french::find_periods(text, now)) {
    const french::Span span = period.span;
    if (span.begin < previous_end || span.begin >= span.end || span.end > chars.size())
      std::abort();
    if (period.text != corvanel::unicode::to_utf8(
                           std::u32string_view(chars).substr(span.begin, span.end - span.begin)))
      std::abort();
    if (!period.start && !period.end) std::abort();
    if (period.start && period.end && day_number(*period.start) > day_number(*period.end))
      std::abort();
    if (period.start) (void)day_number(*period.start);
    if (period.end) (void)day_number(*period.end);
    if (period.rule.empty()) std::abort();
    previous_end = span.end;
  }
  return 0;
}
