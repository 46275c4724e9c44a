#include "services/values.h"

#include <utility>

#include "platform/french/values/spoken_values.h"
#include "services/service_clock.h"

namespace corvanel {

SpokenValues::SpokenValues(Clock clock)
    : clock_(clock ? std::move(clock) : local_date_time(ServiceClock{})) {}

std::vector<SpokenValue> SpokenValues::read(std::string_view text,
                                            const std::vector<ValueType>& types) const {
  return spoken_values::read_values(text, types, clock_());
}

std::vector<SpokenValue> SpokenValues::read(std::u32string_view chars, spoken::Tokens& tokens,
                                            const std::vector<ValueType>& types) const {
  return spoken_values::read_values(chars, tokens, types, clock_());
}

}  // namespace corvanel
