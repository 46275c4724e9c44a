/*
 * Gives tests that run the service binary their configuration pieces, a certificate, a readiness
 * check over HTTP, and access to the child's limits and memory. The text builders return or edit
 * plain INI text, which the test passes to ServiceProcess or writes to its directory. The
 * functions taking a pid work on the running process from outside, through prlimit and /proc.
 */
#include "support/service_setup.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "services/authentification.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {

void set_setting(std::map<std::string, std::string>& sections, const std::string& section,
                 const std::string& key, const std::string& value) {
  std::string& body = sections[section];
  const std::string line = key + " = " + value + "\n";
  // Walks the body line by line; `next` is the start of the following line, or the end of the body
  // when the last line has no newline.
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    const std::size_t next = end == std::string::npos ? body.size() : end + 1;
    const std::string current = body.substr(at, next - at);
    const std::size_t equals = current.find('=');
    // The key is compared whole, without the blanks before the equals sign: "port = 80" gives
    // "port", so a line setting "ssl_port" does not match.
    if (equals != std::string::npos &&
        current.substr(0, current.find_last_not_of(" \t", equals - 1) + 1) == key) {
      body.replace(at, next - at, line);
      return;
    }
    at = next;
  }
  // Without this newline the added line would run on from an unterminated last line.
  if (!body.empty() && body.back() != '\n') body += '\n';
  body += line;
}

std::string fixture_intent_models() {
  return std::string("[banque]\npath = ") + CORVANEL_TEST_DATA +
         "/models/intent_keywords\nclasses = salutation,paiement,autre\nmax_length = 16\n"
         "activation = true\n";
}

std::string client_section(const std::string& section, const std::string& username,
                           const std::string& password, const std::string& token_duration) {
  return "[" + section + "]\nusername = " + username +
         "\npassword = " + get_password_hash(password, 4) +
         "\nenabled = true\ntoken_duration = " + token_duration + "\n";
}

// -nodes leaves the private key without a passphrase, so nothing has to be typed when it is
// loaded.
bool make_certificate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "certs");
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
      (dir / "certs/key.pem").string() + " -out " + (dir / "certs/cert.pem").string() +
      " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string local_url(int port, const std::string& path, bool https) {
  return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
}

bool wait_started(ServiceProcess& service) { return service.wait_listening(); }

bool wait_answering(ServiceProcess& service, int port, bool https) {
  // The pauses alone add up to 1200 x 50 ms = 60 s; the time spent in requests comes on top.
  for (int i = 0; i < 1200; ++i) {
    if (http_request("GET", local_url(port, "/infos", https), {}, "", 2).status == 200) return true;
    if (!service.alive()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void set_file_size_limit(pid_t pid, unsigned long long soft) {
  rlimit limit{};
  if (prlimit(pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
    throw std::runtime_error("cannot read the file-size limit of process " + std::to_string(pid));
  // The hard limit read above is written back unchanged. A soft limit may not exceed it, so
  // "unlimited" becomes the hard limit itself.
  limit.rlim_cur = soft == RLIM_INFINITY ? limit.rlim_max : static_cast<rlim_t>(soft);
  if (prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) != 0)
    throw std::runtime_error("cannot set the file-size limit of process " + std::to_string(pid));
}

long resident_kib(pid_t pid) {
  std::istringstream status(read_text_file("/proc/" + std::to_string(pid) + "/status"));
  // Only a line starting with "VmRSS:" counts. atol starts after those 6 characters, skips blanks
  // and stops at the unit, so "VmRSS:  5120 kB" gives 5120.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace corvanel::testing
