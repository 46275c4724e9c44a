#pragma once
// A loopback client socket for the abuse tests' load generator: it sends
// what it is told, bytes a server may refuse half-way, and collects
// whatever reply comes back before the server closes or a deadline
// passes. Every step is bounded in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvanel::testing {

class LoadProbe {
 public:
  explicit LoadProbe(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
  }
  ~LoadProbe() { close(); }
  LoadProbe(const LoadProbe&) = delete;
  LoadProbe& operator=(const LoadProbe&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends `bytes`, reading meanwhile: a server that answers (and closes)
  // before taking everything ends the sending; its reply is kept. False
  // when the connection failed before all was sent.
  bool send(std::string_view bytes, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!bytes.empty() && fd_ >= 0) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, left(deadline)) <= 0) return false;
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        receive_once();
        return false;
      }
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
  }

  // Tells the server nothing more will come (its read sees the end).
  void finish_sending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  }

  // Everything the server sends until it closes, resets or `wait` passes.
  const std::string& read_reply(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (fd_ >= 0 && !ended_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left(deadline)) <= 0) break;
      receive_once();
    }
    return reply_;
  }

  // The status of the first reply received, or 0 when none came.
  long status() const {
    if (reply_.rfind("HTTP/1.", 0) != 0 || reply_.size() < 12) return 0;
    return std::strtol(reply_.c_str() + 9, nullptr, 10);
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static int left(std::chrono::steady_clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
    return ms < 0 ? 0 : static_cast<int>(ms);
  }

  void receive_once() {
    char buffer[8192];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reply_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      ended_ = true;  // closed or reset
    }
  }

  int fd_ = -1;
  bool ended_ = false;
  std::string reply_;
};

}  // namespace corvanel::testing
