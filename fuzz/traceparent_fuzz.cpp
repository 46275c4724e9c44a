// The W3C "traceparent" header as a request brings it: any bytes. A header
// read must give ids of the documented form, and the version-00 header
// rebuilt from its fields must read back to the same fields. The request's
// context keeps the caller's trace and flags exactly when the header reads,
// and its outbound header always reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/tracing/trace_context.h"

namespace {

bool lower_hex_id(std::string_view digits, std::size_t length, bool may_be_zero) {
  if (digits.size() != length) return false;
  bool nonzero = false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    nonzero = nonzero || c != '0';
  }
  return nonzero || may_be_zero;
}

bool well_formed(const corvanel::tracing::TraceParent& parent) {
  return lower_hex_id(parent.trace_id, 32, false) && lower_hex_id(parent.parent_id, 16, false) &&
         lower_hex_id(parent.flags, 2, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tracing = corvanel::tracing;
  const std::string header(corvanel::fuzz::bytes_of(data, size));
  const std::optional<tracing::TraceParent> parent = tracing::parse_traceparent(header);
  if (parent) {
    if (!well_formed(*parent) || header.starts_with("ff")) std::abort();
    const std::string rebuilt =
        "00-" + parent->trace_id + "-" + parent->parent_id + "-" + parent->flags;
    const auto again = tracing::parse_traceparent(rebuilt);
    if (!again || again->trace_id != parent->trace_id || again->parent_id != parent->parent_id ||
        again->flags != parent->flags)
      std::abort();
  }
  const tracing::TraceContext context = tracing::continue_or_start(&header);
  if (parent && (context.trace_id != parent->trace_id || context.flags != parent->flags))
    std::abort();
  if (!parent && context.flags != "01") std::abort();
  const auto outbound = tracing::parse_traceparent(context.traceparent());
  if (!outbound || outbound->trace_id != context.trace_id ||
      outbound->parent_id != context.span_id || outbound->flags != context.flags)
    std::abort();
  return 0;
}
