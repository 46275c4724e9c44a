// Spoken renderings. Input: the rendering type on the first line (any of the
// eleven, or any other text, which reads as free text), the value after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "services/prompts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const corvanel::NumberToWordsConverter converter;
  const std::string text = corvanel::fuzz::request_text(data, size);
  const auto [type, value] = corvanel::fuzz::split_first_line(text);
  (void)converter.convertir_texte(std::string(value), std::string(type));
  return 0;
}
