#include "http/json_writer.h"

#include <cmath>
#include <stdexcept>

#include "platform/numtext/float_text.h"

namespace corvanel::http {
namespace {

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void write_value(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null: out += "null"; break;
    case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; break;
    case boost::json::kind::int64: out += std::to_string(value.get_int64()); break;
    case boost::json::kind::uint64: out += std::to_string(value.get_uint64()); break;
    case boost::json::kind::double_: out += format_double(value.get_double()); break;
    case boost::json::kind::string: write_string(out, value.get_string()); break;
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
  if (digits.exponent >= -4 && digits.exponent < 16) return numtext::positional(digits);
  return numtext::scientific(digits);
}

std::string write_json(const boost::json::value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace corvanel::http
