#pragma once
// A one-thread HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that
// records every request it receives and answers each with what the test's
// responder returns. It stands in for a remote service in tests. Requests
// are served one after another, each on its own connection, closed after
// the answer.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvanel::testing {

struct StubRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // First header of that (lower-case) name, or "" when absent.
  std::string header(const std::string& name) const;
};

struct StubReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class HttpStub {
 public:
  using Responder = std::function<StubReply(const StubRequest&)>;

  // The responder runs on the stub's thread; it may block (on a latch the
  // test releases), which holds the client waiting.
  explicit HttpStub(Responder responder);
  ~HttpStub();
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url(const std::string& path = "") const;
  int port() const { return port_; }
  // Every request received so far, in order.
  std::vector<StubRequest> requests() const;

 private:
  void serve();
  void serve_connection(int fd);

  Responder responder_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<StubRequest> requests_;
  std::thread thread_;
};

// A loopback port that was open a moment ago and is closed now: connecting
// to it is refused.
int closed_port();

}  // namespace corvanel::testing
