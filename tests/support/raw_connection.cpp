/*
 * Exchanges raw bytes with a loopback port over one blocking TCP socket. Both reads fix a deadline
 * and call receive, which adds at most one chunk to pending_ per call, then take their result from
 * that buffer. Once recv reports the end or an error, closed_ makes receive return false at once,
 * while bytes already in pending_ can still be read.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace corvanel::testing {

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const std::string reason = std::strerror(errno);
    // A throwing constructor runs no destructor, so the descriptor is released here. The reason is
    // saved first because closing may change errno.
    close();
    throw std::runtime_error("connect to port " + std::to_string(port) + ": " + reason);
  }
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 the destructor does nothing after an explicit close.
  fd_ = -1;
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error, thrown below, where SIGPIPE
    // would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool RawConnection::receive(std::chrono::steady_clock::time_point deadline) {
  while (!closed_) {
    // Recomputed each round, so an interrupted poll does not extend the wait. The cast drops
    // fractions: 0.8 ms left counts as 0 and ends it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // orderly close or reset
      closed_ = true;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

std::string RawConnection::read_until(std::string_view marker, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The whole buffer is searched again, since a marker may arrive split over two chunks.
    const auto at = pending_.find(marker);
    if (at != std::string::npos) {
      std::string out = pending_.substr(0, at + marker.size());
      pending_.erase(0, at + marker.size());
      return out;
    }
    if (!receive(deadline)) return std::exchange(pending_, {});
  }
}

std::string RawConnection::read_to_end(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (receive(deadline)) {
  }
  return std::exchange(pending_, {});
}

}  // namespace corvanel::testing
