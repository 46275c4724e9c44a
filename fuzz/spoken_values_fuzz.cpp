// Spoken values (/values): any bytes (ill-formed UTF-8 included, which the
// contract covers). The first byte, modulo the number of types, picks one
// type; the rest is the text, read once with every type and once with that
// type alone. Every value must lie inside the text, say the text's own words
// over its span, be of a type asked for, and come after the one before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/unicode/utf8.h"
#include "services/values.h"

namespace {

void check(const std::u32string& chars, const std::vector<corvanel::SpokenValue>& values,
           const std::vector<corvanel::ValueType>& types) {
  std::size_t previous_end = 0;
  for (const corvanel::SpokenValue& value : values) {
    if (value.start < previous_end || value.start >= value.end || value.end > chars.size())
      std::abort();
    const std::u32string_view words =
        std::u32string_view(chars).substr(value.start, value.end - value.start);
    if (value.text != corvanel::unicode::to_utf8(words)) std::abort();
    if (!types.empty() && value.type != types.front()) std::abort();
    previous_end = value.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const corvanel::SpokenValues reader;
  if (size == 0) return 0;
  const std::size_t type_count = corvanel::value_type_names().size();
  const auto only = static_cast<corvanel::ValueType>(data[0] % type_count);
  const std::string_view text = corvanel::fuzz::bytes_of(data + 1, size - 1);
  const std::u32string chars = corvanel::unicode::to_u32(text);
  check(chars, reader.read(text, {}), {});
  check(chars, reader.read(text, {only}), {only});
  return 0;
}
