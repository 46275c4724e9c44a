/*
 * Runs one blocking request per call on a fresh libcurl handle and gathers the answer in an
 * HttpResult. While curl_easy_perform runs, libcurl hands body chunks to on_body and header lines
 * to on_header, which append to that result. Header names are stored in lower case, so lookups
 * must use lower case too. A failed transfer is reported through `error`, not by an exception.
 */
#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace corvanel::testing {
namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
  // A body may arrive in several chunks, so each is appended. Returning fewer bytes than were
  // given would make libcurl abort the transfer.
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* result = static_cast<HttpResult*>(user);
  std::string line(data, size * count);
  auto colon = line.find(':');
  // The status line and the blank line that ends the headers also arrive here; having no colon,
  // they are skipped.
  if (colon == std::string::npos) return size * count;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::string value = line.substr(colon + 1);
  auto first = value.find_first_not_of(" \t");
  auto last = value.find_last_not_of(" \t\r\n");
  // " text/html\r\n" is stored as "text/html"; a value of blanks alone becomes "".
  value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  result->headers.emplace_back(name, value);
  return size * count;
}

}  // namespace

std::string HttpResult::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "";
}

HttpResult http_request(const std::string& method, const std::string& url,
                        const std::vector<std::string>& headers, const std::string& body,
                        long timeout_seconds) {
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // CUSTOMREQUEST changes just the verb; without NOBODY libcurl would wait for a body that a HEAD
  // answer does not carry.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!body.empty() || method == "POST") {
    // libcurl does not copy POSTFIELDS, so `body` must outlive the transfer. The explicit size
    // lets it contain zero bytes, and an empty POST still goes out with a body of length 0.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  // Ignores proxies set in the environment, so requests go straight to the host.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) result.error = curl_easy_strerror(code);
  // Stays 0 when no response came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  // Freed after the transfer, because the handle uses the list until then.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace corvanel::testing
