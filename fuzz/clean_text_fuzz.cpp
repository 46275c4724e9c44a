// Utterance normalisation: any bytes (ill-formed UTF-8 included, which the
// contract covers).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "utils/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvanel::clean_text(std::string(corvanel::fuzz::bytes_of(data, size)));
  return 0;
}
