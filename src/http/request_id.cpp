/*
 * Keeps a caller's request id when it passes a length and character check, and makes a random one
 * otherwise.
 */
#include "http/request_id.h"

#include "platform/tracing/trace_context.h"

namespace corvanel::http {

bool is_safe_request_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxRequestIdLength) return false;
  for (char c : id) {
    // Explicit ranges ignore the locale and reject bytes outside ASCII, whether char is signed or
    // not.
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!safe) return false;
  }
  return true;
}

std::string new_request_id() { return tracing::random_hex(16); }

std::string request_id_for(const std::string* offered) {
  if (offered != nullptr && is_safe_request_id(*offered)) return *offered;
  return new_request_id();
}

}  // namespace corvanel::http
