#pragma once
// The whole content of a file as bytes, for tests that read what the service
// or a fixture wrote. A missing or unreadable file reads as "".
#include <filesystem>
#include <string>

namespace corvanel::testing {

std::string read_text_file(const std::filesystem::path& path);

}  // namespace corvanel::testing
