// Lenient date and date-time reader: any bytes; a reading must name a real
// date and time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "platform/calendar/calendar.h"
#include "platform/dateparse/dateparse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dp = corvanel::dateparse;
  const auto found = dp::parse(corvanel::fuzz::bytes_of(data, size));
  if (found) {
    if (!dp::is_valid_date(found->year, found->month, found->day) || found->hour < 0 ||
        found->hour > 23 || found->minute < 0 || found->minute > 59 || found->second < 0 ||
        found->second > 59 || found->microsecond < 0 || found->microsecond > 999999)
      std::abort();
    const auto date = corvanel::calendar::make_date(found->year, found->month, found->day);
    if (!date) std::abort();
    (void)corvanel::calendar::iso_weekday(*date);
    (void)dp::format_date("%A %d %B %Y", found->year, found->month, found->day);
  }
  return 0;
}
