// The lenient redaction rules and the map from a text to its normalised
// form, on any request text: finds lie inside the text, in order, without
// overlaps, and the kept characters are increasing indices into the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "services/redaction_rules.h"
#include "utils/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u32string text = corvanel::unicode::to_u32(corvanel::fuzz::request_text(data, size));
  std::size_t previous_end = 0;
  for (const corvanel::RuleFind& found : corvanel::find_by_redaction_rules(text)) {
    if (found.span.start < previous_end || found.span.start >= found.span.end ||
        found.span.end > text.size())
      std::abort();
    previous_end = found.span.end;
  }
  std::size_t next = 0;
  for (const std::size_t index : corvanel::clean_text_kept(text)) {
    if (index < next || index >= text.size()) std::abort();
    next = index + 1;
  }
  return 0;
}
