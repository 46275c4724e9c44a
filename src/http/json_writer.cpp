/*
 * Turns a JSON value into compact text by appending to a single string. write_json owns that
 * string, and write_value walks the value depth first, passing texts to write_string, whole
 * numbers to write_integer and doubles to format_double. A double that is not finite throws out of
 * the walk, so the caller gets no half-written reply.
 */
#include "http/json_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/numtext/float_text.h"

namespace corvanel::http {
namespace {

// Whether `c` must be written as an escape.
constexpr bool needs_escape(char c) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // compare below 0x20 and be escaped by mistake.
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// Copies runs of plain characters in one append each. For a"b the quote at index 1 flushes "a",
// plain becomes 2, and the append after the loop writes "b".
void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of characters written as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!needs_escape(c)) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

template <typename Integer>
void write_integer(std::string& out, Integer value) {
  // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void write_value(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      write_integer(out, value.get_int64());
      break;
    case boost::json::kind::uint64:
      write_integer(out, value.get_uint64());
      break;
    case boost::json::kind::double_:
      out += format_double(value.get_double());
      break;
    case boost::json::kind::string:
      write_string(out, value.get_string());
      break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const boost::json::value& item : value.get_array()) {
        if (!first) out += ',';
        first = false;
        write_value(out, item);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        // Keys may hold quotes or control characters too, so they are escaped like any text.
        write_string(out, member.key());
        out += ':';
        write_value(out, member.value());
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string format_double(double value) {
  if (!std::isfinite(value)) {
    throw std::domain_error("a JSON reply cannot hold a NaN or an infinity");
  }
  // Python's repr: positional when the decimal exponent of the shortest
  // digits lies in [-4, 16).
  const numtext::ShortestDigits digits = numtext::shortest_digits(value);
  // 1e15 has exponent 15 and is written out in full; 1e16 goes to exponent form.
  if (digits.exponent >= -4 && digits.exponent < 16) return numtext::positional(digits);
  return numtext::scientific(digits);
}

std::string write_json(const boost::json::value& value) {
  std::string out;
  out.reserve(256);  // most replies fit: one allocation
  write_value(out, value);
  return out;
}

}  // namespace corvanel::http
