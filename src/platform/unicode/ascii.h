#pragma once
// Case mapping of the ASCII letters only, for protocol and configuration
// words (HTTP methods and media types, level names, boolean words) whose
// spelling is ASCII by definition. Text from callers goes through the full
// Unicode mappings of unicode.h instead.
#include <string>
#include <string_view>

namespace corvanel::unicode {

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

}  // namespace corvanel::unicode
