#pragma once
// The table of /values readers: each type's name, as callers write it, and
// its reader, in the order of ValueType. That order is also the order of
// preference between two readings of the same length (spoken_values.h).
// To add a type: its enumerator in value_type.h, its reader in a file of
// its own declared in readers.h, and its row here; the checks below fail
// the build when the table and the enum disagree.
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/french/values/readers.h"
#include "platform/french/values/value_type.h"

namespace corvanel::spoken_values {

struct TypeReader {
  ValueType type;
  std::string_view name;
  Reader read;
};

inline constexpr std::array<TypeReader, 13> kReaders{{
    {ValueType::kPhone, "phone", read_phone},
    {ValueType::kNumber, "number", read_number_value},
    {ValueType::kOrdinal, "ordinal", read_ordinal_value},
    {ValueType::kAmount, "amount", read_amount},
    {ValueType::kPercent, "percent", read_percent},
    {ValueType::kEmail, "email", read_email},
    {ValueType::kCode, "code", read_code},
    {ValueType::kPostalCode, "postal_code", read_postal_code},
    {ValueType::kDuration, "duration", read_duration},
    {ValueType::kConfirmation, "confirmation", read_confirmation},
    {ValueType::kDigits, "digits", read_digits},
    {ValueType::kDate, "date", read_date},
    {ValueType::kTime, "time", read_time},
}};

static_assert(kReaders.size() == kValueTypeCount, "one reader per value type");
static_assert(
    [] {
      for (std::size_t i = 0; i < kReaders.size(); ++i)
        if (static_cast<std::size_t>(kReaders[i].type) != i) return false;
      return true;
    }(),
    "the readers are in the order of ValueType: kReaders[type] is that type's reader");

}  // namespace corvanel::spoken_values
