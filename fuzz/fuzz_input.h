#pragma once
// Helpers shared by the fuzz targets: the bytes libFuzzer hands over, read
// as the texts the service's functions take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unicode/utf8.h"

namespace corvanel::fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The bytes as a request text: every text that reaches a service has come
// through Boost.JSON (which refuses ill-formed UTF-8) or the form reader
// (which repairs it), so functions whose contract is UTF-8 see valid text.
inline std::string request_text(const std::uint8_t* data, std::size_t size) {
  return unicode::repair_utf8(bytes_of(data, size));
}

// Splits "head\nrest" at the first line feed: a small selector or header in
// front of the text proper. Without a line feed, head is empty.
struct HeadAndRest {
  std::string_view head;
  std::string_view rest;
};
inline HeadAndRest split_first_line(std::string_view bytes) {
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) return {{}, bytes};
  return {bytes.substr(0, lf), bytes.substr(lf + 1)};
}

}  // namespace corvanel::fuzz
