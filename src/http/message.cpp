/*
 * Finds request headers and splits the request target at its first '?'.
 */
#include "http/message.h"

#include "platform/unicode/ascii.h"

namespace corvanel::http {

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (unicode::ascii_iequals(key, name)) return &value;
  return nullptr;
}

// Without a '?', find returns npos and substr takes the whole target.
std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::query() const {
  auto mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark + 1);
}

}  // namespace corvanel::http
