#pragma once
// The /values readers, one per type and one file each (<type>_reader.cpp).
// A reader looks at the token `i` of the text and gives the value that
// begins there, if any; it looks a bounded distance ahead. Internal to
// platform/french/values/: the readers' table (reader_table.h) is how the
// rest of the service reaches them.
#include <cstddef>
#include <optional>

#include "platform/french/values/reading.h"

namespace corvanel::spoken_values {

std::optional<Reading> read_phone(const Text& t, std::size_t i);
std::optional<Reading> read_number_value(const Text& t, std::size_t i);
std::optional<Reading> read_ordinal_value(const Text& t, std::size_t i);
std::optional<Reading> read_amount(const Text& t, std::size_t i);
std::optional<Reading> read_percent(const Text& t, std::size_t i);
std::optional<Reading> read_email(const Text& t, std::size_t i);
std::optional<Reading> read_code(const Text& t, std::size_t i);
std::optional<Reading> read_postal_code(const Text& t, std::size_t i);
std::optional<Reading> read_duration(const Text& t, std::size_t i);
std::optional<Reading> read_confirmation(const Text& t, std::size_t i);
std::optional<Reading> read_digits(const Text& t, std::size_t i);
std::optional<Reading> read_date(const Text& t, std::size_t i);
std::optional<Reading> read_time(const Text& t, std::size_t i);

}  // namespace corvanel::spoken_values
