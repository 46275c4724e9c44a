#pragma once
// A small blocking HTTP(S) client for tests, on libcurl. Certificates are not
// verified (tests use throw-away certificates on loopback).
#include <string>
#include <utility>
#include <vector>

namespace corvanel::testing {

struct HttpResult {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::string error;  // non-empty when the transfer itself failed

  // First header of that (lower-case) name, or "" when absent.
  std::string header(const std::string& name) const;
};

HttpResult http_request(const std::string& method, const std::string& url,
                        const std::vector<std::string>& headers = {}, const std::string& body = "",
                        long timeout_seconds = 10);

}  // namespace corvanel::testing
