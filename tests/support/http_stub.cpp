/*
 * Serves HTTP on a loopback socket from one background thread, which the constructor starts and
 * the destructor joins. For each connection the thread reads one request, records it under mutex_,
 * asks the responder for a reply, sends it and closes the connection. Tests read the recorded
 * requests from their own thread through requests(), which returns a copy made under the same
 * lock.
 */
#include "support/http_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corvanel::testing {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads more bytes into `data`; false on close, error or 10 s without bytes.
bool read_more(int fd, std::string& data) {
  pollfd p{fd, POLLIN, 0};
  // The 10 s limit keeps a silent client from holding the stub's single thread for good.
  if (::poll(&p, 1, 10000) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  data.append(buffer, static_cast<size_t>(n));
  return true;
}

void send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone away into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

std::string StubRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "";
}

HttpStub::HttpStub(Responder responder) : responder_(std::move(responder)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("stub: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("stub: bind/listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket is already listening and the port is known.
  thread_ = std::thread([this] { serve(); });
}

HttpStub::~HttpStub() {
  // The order matters: the thread leaves its loop on the flag, is joined, and then the socket is
  // closed, so it does not poll a closed descriptor. A responder that is still blocked holds up
  // the join, so a test must release it first.
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string HttpStub::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<StubRequest> HttpStub::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpStub::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Waits at most 50 ms at a time so that stopping_ is noticed even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    serve_connection(fd);
    ::close(fd);
  }
}

void HttpStub::serve_connection(int fd) {
  std::string data;
  size_t head_end;
  // A client that closes or falls silent before the blank line is dropped, with nothing recorded.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
    if (!read_more(fd, data)) return;
  StubRequest request;
  const std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = request_line.find(' ', sp1 + 1);
  request.method = request_line.substr(0, sp1);
  // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from 4:
  // "/a".
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t content_length = 0;
  // line_end is the end of the line before the one to read. With "GET / HTTP/1.1\r\nHost: x" it is
  // 14, so the header starts at 16; no further line break is found, and the npos ends the loop. A
  // head without headers skips it.
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = lower(line.substr(0, colon));
    std::string value = trim(line.substr(colon + 1));
    if (name == "content-length") content_length = std::stoul(value);
    // Such a client holds its body back until it gets this interim answer, so it must go out
    // before the body is read.
    if (name == "expect" && lower(value) == "100-continue")
      send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  // Reads may have gone past the head, so the body starts with what is already there.
  std::string body = data.substr(head_end + 4);
  while (body.size() < content_length)
    if (!read_more(fd, body)) break;
  request.body = body.substr(0, content_length);
  {
    // Recorded before the responder runs, so a test can see a request whose answer is still held
    // back. The lock ends with this block; otherwise requests() would wait for the responder as
    // well.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const StubReply reply = responder_(request);
  send_all(fd, "HTTP/1.1 " + std::to_string(reply.status) + " Stub\r\nContent-Type: " +
                   reply.content_type + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                   "\r\nConnection: close\r\n\r\n" + reply.body);
}

int closed_port() {
  // The port number is copied out before `gone` is destroyed, which closes the listening socket.
  const HttpStub gone([](const StubRequest&) { return StubReply{}; });
  return gone.port();
}

}  // namespace corvanel::testing
