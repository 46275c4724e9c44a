#pragma once
// Case mapping of the ASCII letters only, for protocol and configuration
// words (HTTP methods and media types, level names, boolean words) whose
// spelling is ASCII by definition. Text from callers goes through the full
// Unicode mappings of unicode.h instead.
#include <string>
#include <string_view>

namespace corvanel::unicode {

// One of "0" to "9" (digits of other scripts are not). Takes bytes as well
// as code points: a byte of a multi-byte sequence is never a digit.
inline constexpr bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Equal when the texts differ at most in the case of ASCII letters. Takes
// no locale: header names are compared on every request.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace corvanel::unicode
