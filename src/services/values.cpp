#include "services/values.h"

#include "platform/french/values/spoken_values.h"

namespace corvanel {

std::vector<SpokenValue> SpokenValues::read(std::string_view text,
                                            const std::vector<ValueType>& types) const {
  return spoken_values::read_values(text, types);
}

std::vector<SpokenValue> SpokenValues::read(std::u32string_view chars, const spoken::Tokens& tokens,
                                            const std::vector<ValueType>& types) const {
  return spoken_values::read_values(chars, tokens, types);
}

}  // namespace corvanel
