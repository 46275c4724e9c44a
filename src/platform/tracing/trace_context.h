#pragma once
// Trace context as the W3C standard carries it between services: the
// "traceparent" header, "00-<trace id>-<parent id>-<flags>". A request keeps
// the trace id its caller sent and opens a span of its own; outbound calls
// carry the same trace id with that span as their parent, so one id follows
// a call through every service it touches.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::tracing {

inline constexpr const char* kTraceParentHeader = "traceparent";

// A header's fields, as received.
struct TraceParent {
  std::string trace_id;   // 32 lower-case hex digits, not all zero
  std::string parent_id;  // 16 lower-case hex digits, not all zero
  std::string flags;      // 2 lower-case hex digits
};

// The fields of a valid header, else nullopt: version 00 with exactly four
// fields; a later version (not ff) read by its first four fields when what
// follows the flags starts with '-', as the standard asks of a reader that
// knows only version 00. Upper-case hex, an all-zero id, blanks or a wrong
// length are invalid.
std::optional<TraceParent> parse_traceparent(std::string_view header);

// One request's place in a trace.
struct TraceContext {
  std::string trace_id;  // the caller's, or a new one
  std::string span_id;   // this request's span, always new
  std::string flags;     // the caller's, "01" (sampled) for a trace begun here

  // The header for outbound calls: version 00, this span as the parent.
  std::string traceparent() const;
};

// The request's context: the caller's trace when `header` (null when the
// request has none) is valid, else a new trace. A new span either way.
TraceContext continue_or_start(const std::string* header);

// `digits` lower-case hex digits, not all zero, from a generator of the
// calling thread seeded once from the system's random source: unique
// enough for ids, cheap, no lock between threads. Not a secret.
std::string random_hex(std::size_t digits);

}  // namespace corvanel::tracing
