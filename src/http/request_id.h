#pragma once
// Request ids: the X-Request-Id a caller sends is kept when it is a short
// token of safe characters, so that one id follows a request through a
// caller's systems and ours; otherwise the server makes one. The id is
// echoed in the reply and written in the access line, so it must never
// carry a blank, a quote or a line break into the log.
#include <string>
#include <string_view>

namespace corvanel::http {

inline constexpr const char* kRequestIdHeader = "X-Request-Id";
inline constexpr std::size_t kMaxRequestIdLength = 64;

// 1 to kMaxRequestIdLength characters, each of A-Z a-z 0-9 . _ -
bool is_safe_request_id(std::string_view id);

// 16 lower-case hexadecimal digits from a generator of the calling thread
// (seeded once per thread from the system's random source): unique enough
// to find one request in a log, cheap, and no lock between threads. Not a
// secret: never use it as one.
std::string new_request_id();

// `offered` when it is safe, else a new id. `offered` may be null (no header).
std::string request_id_for(const std::string* offered);

}  // namespace corvanel::http
