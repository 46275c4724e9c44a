// SIGTERM in the middle of a burst of /intent/ requests: the service stops
// with status 0, every request it answered has its row in the prediction
// log, and the log holds whole rows only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faults/prediction_rows.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"
#include "utils/text.h"

namespace corvanel::testing {
namespace {

TEST(SigtermDuringBurst, EveryAnsweredRequestHasItsWholeRow) {
  constexpr int kClients = 6;
  constexpr int kAnsweredBeforeSignal = 60;
  const int port = free_port();
  auto config = base_config(port);
  set_setting(config, "args", "save_data", "true");
  ServiceProcess service(config);
  service.write("conf/intent_models.ini", fixture_intent_models());
  service.start();
  ASSERT_TRUE(wait_started(service)) << service.output();

  std::mutex mutex;
  std::vector<std::string> answered;   // normalised texts of the 200 replies
  std::map<long, int> other_statuses;  // status -> count, transfers that completed
  std::atomic<int> answered_count{0};
  std::atomic<bool> signalled{false};
  int answered_after_signal = 0;

  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (int i = 0; std::chrono::steady_clock::now() < give_up; ++i) {
        const std::string text =
            "Je veux payer la facture " + std::to_string(client) + " numero " + std::to_string(i);
        const HttpResult r = http_request(
            "POST", local_url(port, "/intent/"), {"Content-Type: application/json"},
            R"({"text":")" + text + R"(","model":"banque","client":"c","regex":""})", 30);
        std::lock_guard lock(mutex);
        if (!r.error.empty()) {
          if (signalled) return;  // the service has stopped taking connections
          continue;
        }
        if (r.status != 200) {
          ++other_statuses[r.status];
          continue;
        }
        answered.push_back(clean_text("je veux payer la facture " + std::to_string(client) +
                                      " numero " + std::to_string(i)));
        if (signalled) ++answered_after_signal;
        ++answered_count;
      }
    });
  }
  while (answered_count < kAnsweredBeforeSignal && service.alive())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  signalled = true;
  service.terminate();
  for (auto& c : clients) c.join();
  EXPECT_EQ(service.wait_exit(), 0) << service.output();

  const std::vector<std::string> rows =
      prediction_texts(read_text_file(service.dir() / "data/predictions.csv"));
  std::cout << "[ figures  ] /intent/ requests answered: " << answered.size()
            << " (after SIGTERM: " << answered_after_signal << "), rows: " << rows.size() << "\n";
  EXPECT_TRUE(other_statuses.empty()) << "replies other than 200: " << other_statuses.size();
  // A request may have its row and lose its reply when the service stops
  // in between; never the other way round.
  std::map<std::string, int> row_count;
  for (const std::string& text : rows) ++row_count[text];
  for (const std::string& text : answered)
    EXPECT_GT(row_count[text]--, 0) << "answered without a row: " << text;
  EXPECT_GE(rows.size(), answered.size());
  EXPECT_NE(service.log().find("Corvanel stopped"), std::string::npos) << service.log();
}

}  // namespace
}  // namespace corvanel::testing
