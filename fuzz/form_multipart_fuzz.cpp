// Multipart form reader. Input: the Content-Type header value on the first
// line ("multipart/form-data; boundary=XyZ"), the body after it.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "http/form_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [content_type, body] =
      corvanel::fuzz::split_first_line(corvanel::fuzz::bytes_of(data, size));
  (void)corvanel::http::parse_form_body(content_type, body);
  return 0;
}
