#pragma once
// A plain TCP connection to a loopback port, for tests that must control
// which bytes the client sends and see what arrives before it sends more.
#include <chrono>
#include <string>
#include <string_view>

namespace corvanel::testing {

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes);

  // What arrives up to and including `marker`; everything that arrived
  // when the peer closes or `wait` passes first (without the marker then).
  // Bytes after the marker are kept for the next read.
  std::string read_until(std::string_view marker,
                         std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Everything until the peer closes, or until `wait` passes.
  std::string read_to_end(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // True when the peer has closed its side (after the reads above).
  bool peer_closed() const { return closed_; }

  void close();

 private:
  // Waits for bytes until `deadline`; false when none came (time-out or close).
  bool receive(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool closed_ = false;
  std::string pending_;
};

}  // namespace corvanel::testing
