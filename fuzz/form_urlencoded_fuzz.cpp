// URL-encoded form reader: any bytes as an application/x-www-form-urlencoded body.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "http/form_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvanel::http::parse_form_body("application/x-www-form-urlencoded",
                                        corvanel::fuzz::bytes_of(data, size));
  return 0;
}
