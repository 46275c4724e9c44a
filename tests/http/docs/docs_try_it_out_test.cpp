// The example that /docs pre-fills really runs: Chromium, driven over
// WebDriver, opens an operation, presses "Try it out" then "Execute", and the
// page shows the service's 200 answer to the example body.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "services/prompts.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

namespace json = boost::json;
constexpr const char* kDriver = "/usr/bin/chromedriver";
constexpr const char* kBrowser = "/usr/bin/chromium";

// A chromedriver process on a free loopback port, stopped with the object.
class WebDriver {
 public:
  WebDriver() : port_(free_port()) {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port_arg = "--port=" + std::to_string(port_);
      execl(kDriver, kDriver, port_arg.c_str(), "--allowed-ips=127.0.0.1", "--log-level=OFF",
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~WebDriver() {
    if (!session_.empty()) http_request("DELETE", base() + "/session/" + session_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the driver, then opens a headless browser session.
  bool open_session() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (http_request("GET", base() + "/status", {}, "", 2).status != 200) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const json::value capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "chrome"},
            {"goog:chromeOptions",
             {{"binary", kBrowser},
              {"args", json::array{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync"}}}}}}}}};
    auto reply = call("POST", "/session", capabilities);
    if (!reply) return false;
    if (const auto* id = reply->as_object().if_contains("sessionId"))
      session_ = json::value_to<std::string>(*id);
    return !session_.empty();
  }

  bool navigate(const std::string& url) {
    return call("POST", session_path("/url"), {{"url", url}}).has_value();
  }

  // Runs a script in the page and returns what it returned.
  std::optional<json::value> script(const std::string& body) {
    return call("POST", session_path("/execute/sync"), {{"script", body}, {"args", json::array{}}});
  }

 private:
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string session_path(const std::string& tail) const { return "/session/" + session_ + tail; }

  // The "value" member of a WebDriver reply; nothing when the call failed.
  std::optional<json::value> call(const std::string& method, const std::string& path,
                                  const json::value& body) {
    const auto result = http_request(method, base() + path, {"Content-Type: application/json"},
                                     json::serialize(body), 60);
    if (result.status != 200) return std::nullopt;
    json::error_code ec;
    auto parsed = json::parse(result.body, ec);
    if (ec || !parsed.is_object() || !parsed.as_object().contains("value")) return std::nullopt;
    return parsed.as_object().at("value");
  }

  int port_;
  pid_t pid_ = -1;
  std::string session_;
};

// Polls a page script until it returns a non-empty string (or gives up).
std::string wait_for(WebDriver& driver, const std::string& script) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    auto value = driver.script(script);
    if (value && value->is_string() && !value->as_string().empty())
      return std::string(value->as_string());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return "";
}

// Presses the first button matching `selector` once it is there.
std::string press(WebDriver& driver, const std::string& selector) {
  return wait_for(driver, "const b = document.querySelector('" + selector +
                              "'); if (!b) return ''; b.click(); return 'pressed';");
}

TEST(DocsTryItOutTest, PrefilledPromptExampleRunsFromThePage) {
  if (!std::filesystem::exists(kDriver) || !std::filesystem::exists(kBrowser))
    GTEST_SKIP() << "chromium or chromedriver is not installed";
  auto ctx = make_test_context();
  ctx->promptconverter = std::make_shared<NumberToWordsConverter>();
  TestServer server(*ctx);
  WebDriver driver;
  ASSERT_TRUE(driver.open_session());
  ASSERT_TRUE(driver.navigate(server.url("/docs#/prompt/extract_entities_prompt_POST")));

  ASSERT_EQ(press(driver, "#operations-prompt-extract_entities_prompt_POST .try-out__btn"),
            "pressed");
  ASSERT_EQ(press(driver, "#operations-prompt-extract_entities_prompt_POST button.execute"),
            "pressed");

  // The live response: its status cell and the body the page shows.
  const std::string shown = wait_for(
      driver,
      "const op = document.querySelector('#operations-prompt-extract_entities_prompt_POST');"
      "const row = op && op.querySelector('.live-responses-table .response .response-col_status');"
      "if (!row) return '';"
      "const body = op.querySelector('.live-responses-table .response-col_description pre');"
      "return row.textContent.trim() + '|' + (body ? body.textContent : '');");
  ASSERT_FALSE(shown.empty()) << "no response appeared in the page";
  EXPECT_EQ(shown.substr(0, shown.find('|')), "200") << shown;
  EXPECT_NE(shown.find("zéro six douze trente-quatre cinquante-six soixante-dix-huit"),
            std::string::npos)
      << shown;
}

}  // namespace
}  // namespace corvanel::testing
