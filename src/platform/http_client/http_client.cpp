#include "platform/http_client/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace corvanel::outbound {
namespace {

// libcurl's global set-up is not thread-safe in every build: done once.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
  CURL* curl = curl_easy_init();
  ~EasyHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool has_line_break(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos || text.find('\0') != std::string::npos;
}

PostFailureKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return PostFailureKind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return PostFailureKind::connect;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return PostFailureKind::invalid_request;
    default:
      return PostFailureKind::transfer;
  }
}

long as_curl_ms(std::chrono::milliseconds ms) {
  // 0 means "no limit" to libcurl: a limit is always at least 1 ms.
  return ms.count() < 1 ? 1L : static_cast<long>(ms.count());
}

}  // namespace

struct HttpPostClient::Impl {
  PostLimits limits;
};

HttpPostClient::HttpPostClient(PostLimits limits) : impl_(std::make_unique<Impl>()) {
  ensure_curl_initialised();
  impl_->limits = limits;
}

HttpPostClient::~HttpPostClient() = default;

const PostLimits& HttpPostClient::limits() const { return impl_->limits; }

PostOutcome HttpPostClient::post(const std::string& url,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& body) const {
  HeaderList list;
  for (const auto& [name, value] : headers) {
    // A line break would let a value add headers of its own; the value is
    // not quoted back, it may be a credential.
    if (has_line_break(name) || has_line_break(value) || name.empty())
      return PostFailure{PostFailureKind::invalid_request,
                         "header '" + (has_line_break(name) ? std::string("?") : name) +
                             "' holds a line break or is unnamed"};
    if (!list.add(name + ": " + value))
      return PostFailure{PostFailureKind::transfer, "out of memory building the headers"};
  }
  // No "Expect: 100-continue" round trip before the body.
  list.add("Expect:");

  EasyHandle easy;
  if (!easy.curl)
    return PostFailure{PostFailureKind::transfer, "libcurl could not start a transfer"};
  CURL* c = easy.curl;
  std::string answer;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM: threads
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.list);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, as_curl_ms(impl_->limits.connect_timeout));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, as_curl_ms(impl_->limits.total_timeout));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);

  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    std::string message = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return PostFailure{kind_of(code), std::move(message)};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return PostReply{status, std::move(answer)};
}

}  // namespace corvanel::outbound
