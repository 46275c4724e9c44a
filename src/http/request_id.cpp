#include "http/request_id.h"

#include <fmt/format.h>

#include <cstdint>
#include <random>

namespace corvanel::http {

bool is_safe_request_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxRequestIdLength) return false;
  for (char c : id) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!safe) return false;
  }
  return true;
}

std::string new_request_id() {
  thread_local std::mt19937_64 generator{[] {
    std::random_device source;
    return (std::uint64_t{source()} << 32) ^ source();
  }()};
  return fmt::format("{:016x}", generator());
}

std::string request_id_for(const std::string* offered) {
  if (offered != nullptr && is_safe_request_id(*offered)) return *offered;
  return new_request_id();
}

}  // namespace corvanel::http
