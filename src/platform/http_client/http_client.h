#pragma once
// Outbound HTTP(S) POST over libcurl. This header includes nothing of
// libcurl; http_client.cpp is the only file that does.
//
// The client knows nothing of the services that use it: it sends one body
// with the headers it is given and hands back the status and body of the
// answer, or a typed failure. It never writes header values (credentials)
// into its failure texts, and it does not log.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvanel::outbound {

struct PostLimits {
  // Time allowed to open the connection (TCP and TLS handshakes).
  std::chrono::milliseconds connect_timeout{10000};
  // Time allowed for the whole request, connection included.
  std::chrono::milliseconds total_timeout{30000};
};

struct PostReply {
  long status = 0;   // the HTTP status of the answer (any status, 4xx and 5xx too)
  std::string body;  // the answer's body as received
};

enum class PostFailureKind {
  invalid_request,  // a header that cannot be sent (CR or LF in it), an unusable address
  connect,          // the peer could not be reached (name, refused, TLS handshake)
  timeout,          // a time limit passed before the answer was complete
  transfer,         // the exchange broke off, or the answer was not HTTP
};

// Example: {timeout, "Operation timed out after 1000 milliseconds with 0
// bytes received"}.
struct PostFailure {
  PostFailureKind kind = PostFailureKind::transfer;
  std::string message;  // libcurl's description; never holds a header value
};

using PostOutcome = std::variant<PostReply, PostFailure>;

class HttpPostClient {
 public:
  // Only http:// and https:// addresses are followed; redirections are not.
  // HTTPS peers are verified against the system's certificate store.
  explicit HttpPostClient(PostLimits limits);
  ~HttpPostClient();
  HttpPostClient(const HttpPostClient&) = delete;
  HttpPostClient& operator=(const HttpPostClient&) = delete;

  // Sends `body` to `url` with `headers` ("Name", "value" pairs) and waits
  // for the whole answer. Throws nothing but std::bad_alloc: every other
  // failure is a PostFailure. Thread-safe: each call uses its own
  // connection, so concurrent calls do not wait on each other.
  PostOutcome post(const std::string& url,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::string& body) const;

  const PostLimits& limits() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel::outbound
