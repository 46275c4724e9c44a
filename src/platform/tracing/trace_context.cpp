/*
 * Reads and writes the traceparent header that carries a trace from one service to the next.
 * continue_or_start keeps the trace id and flags of a header that parse_traceparent accepts and
 * gives it a fresh span id; a null or rejected header starts a new trace. New ids come from
 * random_hex.
 */
#include "platform/tracing/trace_context.h"

#include <cstdint>
#include <random>

namespace corvanel::tracing {
namespace {

constexpr std::size_t kTraceIdDigits = 32;
constexpr std::size_t kSpanIdDigits = 16;
constexpr std::size_t kFlagsDigits = 2;
// "00-" + trace id + "-" + parent id + "-" + flags
constexpr std::size_t kVersion00Length = 2 + 1 + kTraceIdDigits + 1 + kSpanIdDigits + 1 + 2;

bool is_lower_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool all_zero(std::string_view text) {
  return text.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

std::optional<TraceParent> parse_traceparent(std::string_view header) {
  // Checked first, so that the fixed positions read below all exist.
  if (header.size() < kVersion00Length) return std::nullopt;
  const std::string_view version = header.substr(0, 2);
  if (!is_lower_hex(version) || version == "ff") return std::nullopt;
  // Version 00 is exactly 55 characters long; another version may be longer if a dash follows
  // those 55, and the rest is ignored.
  if (version == "00" ? header.size() != kVersion00Length
                      : header.size() > kVersion00Length && header[kVersion00Length] != '-')
    return std::nullopt;
  // The dashes stand at positions 2, 35 and 52.
  if (header[2] != '-' || header[3 + kTraceIdDigits] != '-' ||
      header[4 + kTraceIdDigits + kSpanIdDigits] != '-')
    return std::nullopt;
  const std::string_view trace_id = header.substr(3, kTraceIdDigits);
  const std::string_view parent_id = header.substr(4 + kTraceIdDigits, kSpanIdDigits);
  const std::string_view flags = header.substr(5 + kTraceIdDigits + kSpanIdDigits, kFlagsDigits);
  if (!is_lower_hex(trace_id) || !is_lower_hex(parent_id) || !is_lower_hex(flags))
    return std::nullopt;
  if (all_zero(trace_id) || all_zero(parent_id)) return std::nullopt;
  return TraceParent{std::string(trace_id), std::string(parent_id), std::string(flags)};
}

std::string TraceContext::traceparent() const {
  return "00-" + trace_id + "-" + span_id + "-" + flags;
}

TraceContext continue_or_start(const std::string* header) {
  if (header != nullptr)
    if (auto parent = parse_traceparent(*header))
      return TraceContext{std::move(parent->trace_id), random_hex(kSpanIdDigits),
                          std::move(parent->flags)};
  return TraceContext{random_hex(kTraceIdDigits), random_hex(kSpanIdDigits), "01"};
}

std::string random_hex(std::size_t digits) {
  // One generator per thread, so drawing needs no lock.
  thread_local std::mt19937_64 generator{[] {
    std::random_device source;
    return (std::uint64_t{source()} << 32) ^ source();
  }()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(digits, '0');
  do {
    // One 64-bit draw gives 16 digits of 4 bits, so a 32-digit trace id takes two.
    for (std::size_t i = 0; i < digits; i += 16) {
      std::uint64_t bits = generator();
      for (std::size_t k = i; k < digits && k < i + 16; ++k, bits >>= 4) out[k] = kHex[bits & 0xF];
    }
  } while (all_zero(out) && digits > 0);
  return out;
}

}  // namespace corvanel::tracing
