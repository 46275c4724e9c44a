#pragma once
// SpokenValues: what a caller says, read into written values (phones,
// numbers, ordinals, amounts, percentages, e-mail addresses, codes, postal
// codes, durations, yes and no).
//
// Each type is a named reader in one table (values.cpp), in this order:
// phone, number, ordinal, amount, percent, email, code, postal_code,
// duration, confirmation. The text is read from left to right; at each
// word every reader asked for tries, the longest reading wins, then a
// reading its context announces ("code postal ..."), then the table order.
// Values never overlap and come in order of appearance. Conventions:
// docs/values.md.
//
// Read-only after construction; safe to call from several threads. Linear
// in the text: every reader looks a bounded distance ahead.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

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
};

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

class SpokenValues {
 public:
  SpokenValues() = default;

  // The values of `text` (UTF-8; ill-formed sequences read as U+FFFD, as
  // everywhere else). `types` empty: every type. Never throws for any text.
  std::vector<SpokenValue> read(std::string_view text, const std::vector<ValueType>& types) const;
};

}  // namespace corvanel
