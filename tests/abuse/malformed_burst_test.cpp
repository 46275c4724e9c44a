// A bounded load generator against the real binary on loopback: a burst of
// malformed requests (random bytes, truncated heads and bodies, 100 KB
// headers, bodies over the limit, smuggling attempts, hostile JSON), slow
// clients that drip their request a byte at a time, and idle connections
// up to the connection cap. Throughout, the service answers normal
// requests correctly, answers no malformed request with a 5xx, and its
// resident memory stays bounded. The figures (requests sent, replies by
// status, 5xx, largest VmRSS) are printed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "abuse/load_probe.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The service under test is built like this test program.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kIntentBody =
    R"({"text":"je veux payer","model":"banque","client":"c","regex":""})";

// One kind of malformed request: the bytes of the i-th one, whether the
// client then stops sending (so that the server sees the end of a cut
// request), the status expected (0: any reply but a 5xx, or none) and how
// many are sent.
struct MalformedKind {
  std::string what;
  std::function<std::string(std::mt19937&)> bytes;
  bool then_end = true;
  long expected = 0;
  int count = 40;
};

std::string random_bytes(std::mt19937& rng, std::size_t min, std::size_t max) {
  std::uniform_int_distribution<std::size_t> length(min, max);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(length(rng), '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

std::string post(const std::string& path, const std::string& extra_headers,
                 const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extra_headers + "\r\n" + body;
}

std::string json_post(const std::string& body) {
  return post("/intent/",
              "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n",
              body);
}

std::vector<MalformedKind> malformed_kinds() {
  const std::string big(100 * 1024, 'a');
  std::string many_headers;
  for (int i = 0; i < 2000; ++i)
    many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'b') + "\r\n";
  std::string chunked_over;
  for (int i = 0; i < 20; ++i) chunked_over += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
  return {
      {"random bytes", [](std::mt19937& rng) { return random_bytes(rng, 1, 4096); }, true, 0, 200},
      {"a request line, then random bytes",
       [](std::mt19937& rng) { return "POST /intent/ HTTP/1.1\r\n" + random_bytes(rng, 1, 2048); },
       true, 0, 100},
      {"head cut in the middle of a header",
       [](std::mt19937&) { return std::string("GET /infos HTTP/1.1\r\nHost: x\r\nX-Cut: abc"); },
       true, 0},
      {"body shorter than its Content-Length",
       [](std::mt19937&) {
         return post("/intent/", "Content-Type: application/json\r\nContent-Length: 200\r\n",
                     kIntentBody.substr(0, 30));
       },
       true, 400},
      {"chunked body cut before its last chunk",
       [](std::mt19937&) {
         return post("/intent/", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
                     "10\r\n{\"text\":\"je veux");
       },
       true, 400},
      {"one 100 KB header",
       [big](std::mt19937&) {
         return "GET /infos HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n";
       },
       false, 431, 20},
      {"100 KB of headers in 2000 lines",
       [many_headers](std::mt19937&) {
         return "GET /infos HTTP/1.1\r\nHost: x\r\n" + many_headers + "\r\n";
       },
       false, 431, 20},
      {"100 KB target",
       [big](std::mt19937&) { return "GET /" + big + " HTTP/1.1\r\nHost: x\r\n\r\n"; }, false, 431,
       20},
      {"body announced over the limit",
       [](std::mt19937&) {
         return post("/intent/", "Content-Type: application/json\r\nContent-Length: 5000000\r\n",
                     std::string(64 * 1024, '['));
       },
       false, 413, 20},
      {"chunked body growing over the limit",
       [chunked_over](std::mt19937&) {
         return post("/intent/", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
                     chunked_over);
       },
       false, 413, 10},
      {"chunk size that is no number",
       [](std::mt19937&) {
         return post("/intent/", "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n");
       },
       false, 400},
      {"Content-Length that is no number",
       [](std::mt19937&) { return post("/intent/", "Content-Length: abc\r\n", "{}"); }, false, 400},
      {"two different Content-Length headers",
       [](std::mt19937&) {
         return post("/intent/", "Content-Length: 2\r\nContent-Length: 3\r\n", "{}x");
       },
       false, 400},
      {"Content-Length with chunked (smuggling)",
       [](std::mt19937&) {
         return post("/intent/", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n",
                     "0\r\n\r\nGET /infos HTTP/1.1\r\nHost: x\r\n\r\n");
       },
       false, 0},
      {"HTTP/2 preface",
       [](std::mt19937&) { return std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"); }, true, 0},
      {"TLS hello on the plain port",
       [](std::mt19937& rng) {
         return std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) +
                random_bytes(rng, 32, 508);
       },
       true, 400},
      {"NUL byte in a header value",
       [](std::mt19937&) {
         return std::string("GET /infos HTTP/1.1\r\nHost: x\r\nX-Nul: a\0b\r\n\r\n", 44);
       },
       false, 400},
      {"method with forbidden characters",
       [](std::mt19937&) { return std::string("G{T /infos HTTP/1.1\r\nHost: x\r\n\r\n"); }, false,
       400},
      {"unknown HTTP version",
       [](std::mt19937&) { return std::string("GET /infos HTTP/7.3\r\nHost: x\r\n\r\n"); }, false,
       400},
      {"JSON nested 100000 deep",
       [](std::mt19937&) { return json_post(std::string(100000, '[') + std::string(100000, ']')); },
       false, 422, 10},
      {"JSON that is not UTF-8",
       [](std::mt19937&) {
         return json_post(
             "{\"text\":\"\xff\xfe\",\"model\":\"banque\",\"client\":\"c\",\"regex\":\"\"}");
       },
       false, 422},
      {"JSON with a number of 5000 digits",
       [](std::mt19937&) { return json_post("{\"text\":" + std::string(5000, '9') + "}"); }, false,
       422},
      {"JSON object with 50000 members",
       [](std::mt19937&) {
         std::string body = "{";
         for (int i = 0; i < 50000; ++i) body += "\"m" + std::to_string(i) + "\":1,";
         body.back() = '}';
         return json_post(body);
       },
       false, 422, 10},
      {"multipart form without boundary",
       [](std::mt19937&) {
         return post(
             "/token",
             "Content-Type: multipart/form-data\r\nContent-Length: 9\r\nConnection: close\r\n",
             "username=");
       },
       false, 400},
      {"form with broken percent escapes",
       [](std::mt19937&) {
         return post("/token",
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                     "26\r\nConnection: close\r\n",
                     "username=%zz&password=%%%%");
       },
       false, 0},
  };
}

// Raises this process's soft open-file limit to at least `wanted` (within
// the hard limit); false when the hard limit is lower.
bool raise_own_descriptor_limit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Peak VmRSS of the service, sampled in the background.
class RssSampler {
 public:
  explicit RssSampler(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
  ~RssSampler() {
    stop_ = true;
    thread_.join();
  }
  long peak_kib() const { return peak_; }

 private:
  void run() {
    while (!stop_) {
      peak_ = std::max(peak_.load(), resident_kib(pid_));
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

class MalformedBurst : public ::testing::Test {
 protected:
  MalformedBurst() : port_(free_port()), service_(base_config(port_)) {
    service_.write("conf/intent_models.ini", fixture_intent_models());
  }

  // A normal /infos and /intent/ pair, checked for status and content;
  // returns how long the pair took.
  milliseconds normal_requests() {
    const auto start = steady_clock::now();
    const HttpResult infos = http_request("GET", local_url(port_, "/infos"), {}, "", 60);
    EXPECT_EQ(infos.status, 200) << infos.error;
    EXPECT_NE(infos.body.find(R"("banque")"), std::string::npos) << infos.body;
    const HttpResult intent = http_request("POST", local_url(port_, "/intent/"),
                                           {"Content-Type: application/json"}, kIntentBody, 60);
    EXPECT_EQ(intent.status, 200) << intent.error;
    EXPECT_EQ(intent.body, R"({"input":"je veux payer","result":"paiement"})");
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  }

  // The median time of `n` normal pairs, in milliseconds.
  long median_normal(int n) {
    std::vector<long> times;
    for (int i = 0; i < n; ++i) times.push_back(normal_requests().count());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  // The cap the service announced at start-up ("at most N at once").
  std::size_t connection_cap() const {
    std::smatch match;
    const std::string log = service_.log();
    if (!std::regex_search(log, match, std::regex(R"(Connections: at most (\d+) at once)")))
      return 0;
    return std::stoul(match[1]);
  }

  int port_;
  ServiceProcess service_;
};

TEST_F(MalformedBurst, ServiceKeepsAnsweringWithoutServerErrorsAndBoundedMemory) {
  service_.start();
  ASSERT_TRUE(wait_started(service_)) << service_.output();
  const long rss_start = resident_kib(service_.pid());
  const long baseline_ms = median_normal(10);
  RssSampler rss(service_.pid());

  // 1. The malformed burst, from four client threads at once.
  const std::vector<MalformedKind> kinds = malformed_kinds();
  std::mutex mutex;
  std::map<std::string, std::map<long, int>> statuses;  // kind -> status (0: none) -> count
  int sent = 0;
  std::atomic<std::size_t> next{0};
  std::vector<std::pair<std::size_t, int>> jobs;  // (kind, index)
  for (std::size_t k = 0; k < kinds.size(); ++k)
    for (int i = 0; i < kinds[k].count; ++i) jobs.emplace_back(k, i);
  std::shuffle(jobs.begin(), jobs.end(), std::mt19937(17));
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      std::mt19937 rng(1000 + t);
      for (std::size_t j; (j = next++) < jobs.size();) {
        const MalformedKind& kind = kinds[jobs[j].first];
        LoadProbe probe(port_);
        if (!probe.connected()) {
          std::lock_guard lock(mutex);
          ++statuses[kind.what][-1];
          continue;
        }
        probe.send(kind.bytes(rng));
        if (kind.then_end) probe.finish_sending();
        probe.read_reply();
        std::lock_guard lock(mutex);
        ++sent;
        ++statuses[kind.what][probe.status()];
      }
    });
  }
  std::vector<long> during_ms;
  while (next < jobs.size()) during_ms.push_back(normal_requests().count());
  for (auto& s : senders) s.join();
  EXPECT_TRUE(service_.alive());

  int server_errors = 0;
  for (const MalformedKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::map<long, int>& seen = statuses[kind.what];
    EXPECT_EQ(seen.count(-1), 0u) << "connections refused";
    for (const auto& [status, count] : seen) {
      if (status >= 500) server_errors += count;
      EXPECT_LT(status, 500) << count << " replies";
      // A reply other than the expected one (a reset before the reply
      // arrived, status 0, is allowed: the server may close on a client
      // that is still sending).
      if (kind.expected != 0 && status != 0) {
        EXPECT_EQ(status, kind.expected) << count << " replies";
      }
    }
    if (kind.expected != 0) {
      EXPECT_GT(seen.count(kind.expected), 0u) << "never answered as expected";
    }
  }

  // 2. Slow clients dripping a whole request a byte at a time, while
  // normal requests go on.
  constexpr int kSlow = 30;
  const std::string dripped = "GET /infos HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<std::unique_ptr<LoadProbe>> slow;
  for (int i = 0; i < kSlow; ++i) slow.push_back(std::make_unique<LoadProbe>(port_));
  std::atomic<bool> dripping{true};
  std::thread dripper([&] {
    for (char c : dripped) {
      for (auto& probe : slow) probe->send(std::string(1, c));
      std::this_thread::sleep_for(milliseconds(60));
    }
    dripping = false;
  });
  while (dripping) during_ms.push_back(normal_requests().count());
  dripper.join();
  int slow_answered = 0;
  for (auto& probe : slow) {
    probe->read_reply();
    if (probe->status() == 200) ++slow_answered;
  }
  EXPECT_EQ(slow_answered, kSlow) << "slow clients get their reply once their request is whole";
  slow.clear();

  // 3. Idle connections that send nothing, up to just below the cap.
  const std::size_t cap = connection_cap();
  ASSERT_GT(cap, 100u) << service_.log();
  std::vector<std::unique_ptr<LoadProbe>> idle;
  for (std::size_t i = 0; i + 64 < cap; ++i) idle.push_back(std::make_unique<LoadProbe>(port_));
  for (int i = 0; i < 5; ++i) during_ms.push_back(normal_requests().count());
  idle.clear();

  std::this_thread::sleep_for(milliseconds(300));
  const long after_ms = median_normal(10);
  const long rss_end = resident_kib(service_.pid());
  EXPECT_TRUE(service_.alive());
  std::sort(during_ms.begin(), during_ms.end());

  std::cout << "[ figures  ] malformed requests sent: " << sent
            << ", 5xx among them: " << server_errors << "\n";
  for (const MalformedKind& kind : kinds) {
    std::cout << "[ figures  ]   " << kind.what << ":";
    for (const auto& [status, count] : statuses[kind.what])
      std::cout << " " << (status == 0 ? std::string("no reply") : std::to_string(status)) << " x"
                << count;
    std::cout << "\n";
  }
  std::cout << "[ figures  ] slow-drip clients: " << kSlow << " (answered " << slow_answered
            << "); idle connections opened: " << (cap - 64) << " of a cap of " << cap << "\n";
  std::cout << "[ figures  ] normal pair median: " << baseline_ms << " ms before, "
            << (during_ms.empty() ? 0 : during_ms[during_ms.size() / 2]) << " ms during ("
            << during_ms.size() << " pairs, slowest " << (during_ms.empty() ? 0 : during_ms.back())
            << " ms), " << after_ms << " ms after\n";
  std::cout << "[ figures  ] VmRSS: " << rss_start << " KiB at start, largest " << rss.peak_kib()
            << " KiB, " << rss_end << " KiB at the end\n";

  EXPECT_EQ(server_errors, 0);
  // Memory stays bounded: the limits on heads and bodies hold per
  // connection, and what the burst took is given back to the process's
  // pool rather than kept per request. Under AddressSanitizer the service's
  // memory is the sanitizer's: freed blocks wait in its quarantine (up to
  // 256 MiB) and its allocator keeps what it took, so the bounds say
  // nothing there (the figures above are still printed).
  if (!kAddressSanitizer) {
    EXPECT_LT(rss.peak_kib() - rss_start, 256 * 1024) << "KiB above the start";
    EXPECT_LT(rss_end - rss_start, 64 * 1024) << "KiB above the start, once the load is gone";
  }
}

// Thousands of connections that never send a byte, more than the
// connection cap but well within the open-file limit: normal requests must
// still be served.
// Idle connections well past the cap, held open: new connections displace
// the longest-waiting idle ones, so normal requests are still answered. The
// service runs with a small open-file limit so that the test itself needs
// no more than a default limit allows.
TEST_F(MalformedBurst, ThousandsOfIdleConnectionsDoNotLockOutRequests) {
  constexpr std::uint64_t kServiceDescriptors = 600;
  if (!raise_own_descriptor_limit(2000))
    GTEST_SKIP() << "this process cannot hold 2000 descriptors";
  SpawnOptions options;
  options.descriptor_limit = kServiceDescriptors;
  service_.start(options);
  ASSERT_TRUE(wait_started(service_)) << service_.output();
  const std::size_t cap = connection_cap();
  ASSERT_GT(cap, 100u) << service_.log();
  ASSERT_LT(cap, kServiceDescriptors);

  const std::size_t idle_count = cap + 1000;
  std::vector<std::unique_ptr<LoadProbe>> idle;
  for (std::size_t i = 0; i < idle_count; ++i) idle.push_back(std::make_unique<LoadProbe>(port_));
  std::this_thread::sleep_for(milliseconds(300));
  for (int i = 0; i < 3; ++i) normal_requests();
  EXPECT_TRUE(service_.alive());
  std::cout << "[ figures  ] idle connections opened: " << idle_count << " against a cap of " << cap
            << "\n";
}

}  // namespace
}  // namespace corvanel::testing
