// Spoken hours: any bytes (ill-formed UTF-8 included, which the contract covers).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "services/entities_hours.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)corvanel::transformer_heure(std::string(corvanel::fuzz::bytes_of(data, size)));
  return 0;
}
