// What a caller's turn says about when: any bytes (ill-formed UTF-8
// included), counted from Wednesday 12 March 2025 23:50, so that times
// from now cross midnight. Every date, time and period must lie inside the
// text and give its own characters over its span; times are clock times;
// a window has its day as both bounds and at least one time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/calendar/calendar.h"
#include "platform/french/dates/french_turns.h"
#include "platform/unicode/utf8.h"

namespace {

namespace french = corvanel::dateparse::french;

void check_span(const std::u32string& chars, french::Span span, const std::string& text) {
  if (span.begin >= span.end || span.end > chars.size()) std::abort();
  if (text != corvanel::unicode::to_utf8(
                  std::u32string_view(chars).substr(span.begin, span.end - span.begin)))
    std::abort();
}

void check_date(const french::Date& date) {
  if (!corvanel::calendar::make_date(date.year, date.month, date.day)) std::abort();
}

void check_time(const french::ClockTime& time) {
  if (time.hour < 0 || time.hour > 24 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const french::LocalDateTime now{{2025, 3, 12}, 23, 50, 0};
  const std::string_view text = corvanel::fuzz::bytes_of(data, size);
  const std::u32string chars = corvanel::unicode::to_u32(text);
  const french::TurnWhen turn = french::read_turn(text, now);
  for (const french::TurnDate& date : turn.dates) {
    check_span(chars, date.span, date.text);
    check_date(date.date);
  }
  for (const french::TurnTime& time : turn.times) {
    check_span(chars, time.span, time.text);
    check_time(time.time);
  }
  for (const french::Period& period : turn.periods) {
    check_span(chars, period.span, period.text);
    if (!period.start && !period.end) std::abort();
    if (period.start) check_date(*period.start);
    if (period.end) check_date(*period.end);
    if (period.start_time || period.end_time) {
      if (!period.start || !period.end || !(*period.start == *period.end)) std::abort();
      if (period.start_time) check_time(*period.start_time);
      if (period.end_time) check_time(*period.end_time);
    }
  }
  return 0;
}
