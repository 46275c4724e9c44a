#include "services/entities_hours.h"

#include <fmt/format.h>

#include <optional>

namespace corvanel {

std::string transformer_heure(const std::string& text) {
  const std::optional<SpokenHour> time = read_spoken_hour(text);
  if (!time) return std::string(kHourNotRecognised);
  return fmt::format("{:02d}:{:02d}:{:02d}", time->hour, time->minutes, time->seconds);
}

}  // namespace corvanel
