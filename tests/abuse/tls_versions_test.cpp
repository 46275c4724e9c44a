// The HTTPS service offers TLS 1.2 and 1.3 only: `openssl s_client` forced
// to TLS 1.0 or 1.1 is refused, forced to 1.2 or 1.3 completes the
// handshake. Under TLS 1.2 it serves ECDHE with AEAD suites only, in its
// own order of preference. The service runs without the system's OpenSSL
// configuration (OPENSSL_CONF=/dev/null), so that its own settings are what
// is checked; the client lowers its security level so that it offers the
// old versions and suites at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

struct Handshake {
  std::string output;  // s_client's standard output and error
  int exit_code = -1;
};

// `ciphers` is the TLS 1.2 (and older) suite list the client offers, in
// its order.
Handshake s_client(int port, const std::string& version_flag,
                   const std::string& ciphers = "DEFAULT") {
  const std::string command =
      "timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " +
      version_flag + " -cipher '" + ciphers + ":@SECLEVEL=0' </dev/null 2>&1";
  Handshake out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.output.append(buffer, n);
  const int status = pclose(pipe);
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool completed(const Handshake& h) {
  return h.exit_code == 0 && h.output.find("Cipher is (NONE)") == std::string::npos &&
         h.output.find(", Cipher is ") != std::string::npos;
}

// s_client gives up before sending anything when its own library forbids
// the version: then nothing was learnt about the service.
bool client_refused_to_try(const Handshake& h) {
  return h.output.find("no protocols available") != std::string::npos;
}

// Starts `service` with HTTPS on and without the system's OpenSSL
// configuration.
void start_https(ServiceProcess& service) {
  ASSERT_TRUE(make_certificate(service.dir()));
  const char* previous = std::getenv("OPENSSL_CONF");
  const std::string kept = previous ? previous : "";
  setenv("OPENSSL_CONF", "/dev/null", 1);
  service.start();
  if (previous)
    setenv("OPENSSL_CONF", kept.c_str(), 1);
  else
    unsetenv("OPENSSL_CONF");
  ASSERT_TRUE(wait_started(service)) << service.output();
}

std::map<std::string, std::string> https_config(int port) {
  auto config = base_config(port);
  set_setting(config, "args", "ssl", "true");
  return config;
}

TEST(TlsVersions, OnlyTls12And13AreAccepted) {
  const int port = free_port();
  ServiceProcess service(https_config(port));
  ASSERT_NO_FATAL_FAILURE(start_https(service));

  struct Case {
    std::string what;
    std::string flag;
    std::string protocol;  // as s_client names it
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"TLS 1.0 is refused", "-tls1", "TLSv1", false},
      {"TLS 1.1 is refused", "-tls1_1", "TLSv1.1", false},
      {"TLS 1.2 is accepted", "-tls1_2", "TLSv1.2", true},
      {"TLS 1.3 is accepted", "-tls1_3", "TLSv1.3", true},
  };
  std::string untried;  // versions this openssl would not even offer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Handshake h = s_client(port, c.flag);
    if (client_refused_to_try(h)) {
      untried += " " + c.protocol;
      continue;
    }
    EXPECT_EQ(completed(h), c.accepted) << h.output;
    if (c.accepted) {
      EXPECT_NE(h.output.find("New, " + c.protocol + ","), std::string::npos) << h.output;
    } else {
      // The server answered the hello with a protocol-version alert.
      EXPECT_NE(h.output.find("alert protocol version"), std::string::npos) << h.output;
    }
  }
  EXPECT_TRUE(service.alive());
  if (!untried.empty())
    GTEST_SKIP() << "this openssl will not offer" << untried
                 << " even at security level 0: those versions were not checked";
}

// Under TLS 1.2 a client that offers only CBC suites, or only static RSA
// key exchange, is refused; the ECDHE suites with AES-GCM or
// ChaCha20-Poly1305 are served; and of two served suites the server's
// preferred one wins over the client's order.
TEST(TlsSuites, Tls12ServesEcdheWithAeadOnlyInTheServersOrder) {
  const int port = free_port();
  ServiceProcess service(https_config(port));
  ASSERT_NO_FATAL_FAILURE(start_https(service));

  struct Case {
    std::string what;
    std::string offered;  // the client's suites, its preferred first
    std::string served;   // the suite agreed, "" when refused
  };
  const std::vector<Case> cases = {
      {"CBC with SHA-256 is refused", "ECDHE-RSA-AES128-SHA256", ""},
      {"CBC with SHA-1 is refused", "ECDHE-RSA-AES128-SHA", ""},
      {"AES-GCM without ECDHE (static RSA) is refused", "AES128-GCM-SHA256", ""},
      {"ECDHE with AES-128-GCM is served", "ECDHE-RSA-AES128-GCM-SHA256",
       "ECDHE-RSA-AES128-GCM-SHA256"},
      {"ECDHE with AES-256-GCM is served", "ECDHE-RSA-AES256-GCM-SHA384",
       "ECDHE-RSA-AES256-GCM-SHA384"},
      {"ECDHE with ChaCha20-Poly1305 is served", "ECDHE-RSA-CHACHA20-POLY1305",
       "ECDHE-RSA-CHACHA20-POLY1305"},
      {"a CBC suite offered first does not win", "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-GCM-SHA384",
       "ECDHE-RSA-AES256-GCM-SHA384"},
      {"the server's order wins over the client's",
       "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Handshake h = s_client(port, "-tls1_2", c.offered);
    EXPECT_EQ(completed(h), !c.served.empty()) << h.output;
    if (!c.served.empty()) {
      EXPECT_NE(h.output.find("New, TLSv1.2, Cipher is " + c.served + "\n"), std::string::npos)
          << h.output;
    } else {
      EXPECT_NE(h.output.find("alert handshake failure"), std::string::npos) << h.output;
    }
  }
  // TLS 1.3 keeps its own suites, all of them AEAD.
  const Handshake h13 = s_client(port, "-tls1_3");
  EXPECT_TRUE(completed(h13)) << h13.output;
  EXPECT_NE(h13.output.find("New, TLSv1.3, Cipher is TLS_"), std::string::npos) << h13.output;
  EXPECT_TRUE(service.alive());
}

}  // namespace
}  // namespace corvanel::testing
