/*
 * Reads a file in binary mode through a string stream, keeping its bytes unchanged.
 */
#include "support/text_file.h"

#include <fstream>
#include <sstream>

namespace corvanel::testing {

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace corvanel::testing
