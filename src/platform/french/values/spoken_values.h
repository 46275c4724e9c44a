#pragma once
// What a caller says, read into written values (phones, numbers, ordinals,
// amounts, percentages, e-mail addresses, codes, postal codes, durations,
// yes and no).
//
// Each type is a named reader in one table (reader_table.h), in this order:
// phone, number, ordinal, amount, percent, email, code, postal_code,
// duration, confirmation. The text is read from left to right; at each
// word every reader asked for tries, the longest reading wins, then a
// reading its context announces ("code postal ..."), then the table order.
// Values never overlap and come in order of appearance. Conventions:
// docs/values.md.
//
// A pure function: safe to call from several threads. Linear in the text:
// every reader looks a bounded distance ahead.
#include <string_view>
#include <vector>

#include "platform/french/dates/french_dates.h"
#include "platform/french/numbers/spoken_text.h"
#include "platform/french/values/value_type.h"

namespace corvanel::spoken_values {

// The values of `text` (UTF-8; ill-formed sequences read as U+FFFD, as
// everywhere else). `types` empty: every type. Never throws for any text.
std::vector<SpokenValue> read_values(std::string_view text, const std::vector<ValueType>& types);

// With the caller's local date and time, that dates are counted from (the
// host's local time above).
std::vector<SpokenValue> read_values(std::string_view text, const std::vector<ValueType>& types,
                                     const dateparse::french::LocalDateTime& now);

// The same over a text already read into code points and tokens
// (`tokens` is spoken::tokenize(chars)): a caller that reads the text
// otherwise too tokenizes it once. The turn's linking fillers are marked
// as gaps in `tokens` (turn_analysis.h), for the caller's readers too.
std::vector<SpokenValue> read_values(std::u32string_view chars, spoken::Tokens& tokens,
                                     const std::vector<ValueType>& types,
                                     const dateparse::french::LocalDateTime& now);

}  // namespace corvanel::spoken_values
