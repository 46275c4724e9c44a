#pragma once
// SpokenValues: what a caller says, read into written values (phones,
// numbers, ordinals, amounts, percentages, e-mail addresses, codes, postal
// codes, durations, yes and no), as the /values route and the prediction
// log's redaction ask for them.
//
// The readers, their order and the choice among their readings are the
// French language's (platform/french/values/spoken_values.h); this is the
// service's face of them. Conventions: docs/values.md.
//
// Read-only after construction; safe to call from several threads. Linear
// in the text: every reader looks a bounded distance ahead.
#include <functional>
#include <string_view>
#include <vector>

#include "platform/french/dates/french_dates.h"
#include "platform/french/numbers/spoken_text.h"
#include "platform/french/values/value_type.h"

namespace corvanel {

using spoken_values::SpokenValue;
using spoken_values::value_type_name;
using spoken_values::value_type_named;
using spoken_values::value_type_names;
using spoken_values::ValueType;

class SpokenValues {
 public:
  // The caller's local date and time that dates are counted from; read
  // anew at each reading. Tests pin it.
  using Clock = std::function<dateparse::french::LocalDateTime()>;

  // Without a clock, today is the host's local date (ServiceClock without a
  // zone); start-up passes the service clock.
  explicit SpokenValues(Clock clock = {});

  // The values of `text` (UTF-8; ill-formed sequences read as U+FFFD, as
  // everywhere else). `types` empty: every type. Never throws for any text.
  std::vector<SpokenValue> read(std::string_view text, const std::vector<ValueType>& types) const;

  // The same over a text already read into code points and tokens
  // (`tokens` is spoken::tokenize(chars)), for a caller that reads them
  // otherwise too; the turn's linking fillers are marked as gaps in them.
  std::vector<SpokenValue> read(std::u32string_view chars, spoken::Tokens& tokens,
                                const std::vector<ValueType>& types) const;

 private:
  Clock clock_;
};

}  // namespace corvanel
