#pragma once
// The types of spoken values the /values readers know, and a value read.
// The readers' table (reader_table.h) gives each type its name and reader,
// in this enum's order.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::spoken_values {

enum class ValueType {
  kPhone,
  kNumber,
  kOrdinal,
  kAmount,
  kPercent,
  kEmail,
  kCode,
  kPostalCode,
  kDuration,
  kConfirmation,
  kDigits,
  kDate,
  kTime,
};

// How many types there are: the last one's number and one. A type added
// after kTime must move this, or the readers' table no longer compiles.
inline constexpr std::size_t kValueTypeCount = static_cast<std::size_t>(ValueType::kTime) + 1;

// The name callers use for each type, in table order.
const std::vector<std::string_view>& value_type_names();
std::string_view value_type_name(ValueType type);
std::optional<ValueType> value_type_named(std::string_view name);

struct SpokenValue {
  ValueType type;
  std::size_t start;  // code points into the text read, end exclusive
  std::size_t end;
  std::string text;   // the words read, as given
  std::string value;  // the written value
};

}  // namespace corvanel::spoken_values
