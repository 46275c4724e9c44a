// What operators run: the command-line options, the time zone and the
// listening address, through the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "platform/timezone/time_zone.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

// Appends to the [params] text in the caller's map, so the keys already there stay. Each added
// line must end with a newline, or the next call would run on into the same line.
void set_params(std::map<std::string, std::string>& config, const std::string& lines) {
  config["params"] += lines;
}

// Runs the binary with `args` to its end; standard output and standard
// error kept apart.
struct Finished {
  // Holds -1 until run() has the real code, so an unfilled record matches none of the codes
  // expected here (0, 1 and 2).
  int exit_code = -1;
  std::string out, err;
};

// Sends standard output to a file in the service's directory, which leaves service.output() with
// standard error alone. The file is read after the process has ended, because before that it could
// be incomplete.
Finished run(ServiceProcess& service, std::vector<std::string> args) {
  const std::string out_path = (service.dir() / "stdout.txt").string();
  // O_TRUNC empties what an earlier run in the same directory left behind, and O_CLOEXEC keeps
  // this descriptor from passing to the child through exec by accident.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  SpawnOptions options;
  options.stdout_fd = out;
  options.args = std::move(args);
  service.start(options);
  // The parent's copy has no use once the child has been started. It must stay open until then,
  // since start() receives the descriptor number.
  close(out);
  Finished done;
  done.exit_code = service.wait_exit();
  done.out = read_text_file(out_path);
  done.err = service.output();
  return done;
}

// Exit code 0 goes with an answer on standard output and an empty standard error; code 2 goes with
// the reverse. In the usage pattern [^] matches newlines too, which a dot would not, so --check
// may stand some lines below the first.
TEST(CommandLineTest, VersionHelpAndUnknownArguments) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int exit_code;
    std::string out_pattern;  // ECMAScript regex over standard output
    std::string err_pattern;  // ... and over standard error
  } cases[] = {
      {"version and build",
       {"--version"},
       0,
       R"(^corvanel \d+\.\d+\.\d+ \([^,()]+, [A-Za-z]+\)\n$)",
       "^$"},
      {"usage",
       {"--help"},
       0,
       R"(^Usage: corvanel \[--check \| --version \| --help\]\n[^]*--check)",
       "^$"},
      {"unknown option: usage on standard error",
       {"--port=80"},
       2,
       "^$",
       R"(^corvanel: unknown arguments '--port=80'\n\nUsage: corvanel)"},
      {"two options at once",
       {"--check", "--version"},
       2,
       "^$",
       R"(unknown arguments '--check' '--version')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service(base_config(free_port()));
    const Finished done = run(service, c.args);
    EXPECT_EQ(done.exit_code, c.exit_code);
    // regex_search accepts a match anywhere in the text, so the anchors in the patterns do the
    // strict work: ^$ passes on empty output alone.
    EXPECT_TRUE(std::regex_search(done.out, std::regex(c.out_pattern))) << done.out;
    EXPECT_TRUE(std::regex_search(done.err, std::regex(c.err_pattern))) << done.err;
    // Nothing of the service started: no log file.
    EXPECT_FALSE(std::filesystem::exists(service.dir() / "logs"));
  }
}

TEST(CommandLineTest, CheckPassesASoundConfiguration) {
  ServiceProcess service(base_config(free_port()));
  service.write("conf/intent_models.ini", "");
  const Finished done = run(service, {"--check"});
  EXPECT_EQ(done.exit_code, 0) << done.out;
  // Compared as a whole, so a single warning line would fail the test as well as a fault would.
  EXPECT_EQ(done.out, "configuration: OK\n");
  EXPECT_FALSE(std::filesystem::exists(service.dir() / "logs"));
}

// Puts faults into several files and sections at once and expects them in one report, so a check
// that stopped at the first fault would fail here.
TEST(CommandLineTest, CheckReportsEveryFaultAndLoadsNothing) {
  auto config = base_config(free_port());
  // Overwrites the 7 characters of "port = " and moves the old value to a spare key: "port = 8080"
  // becomes "port = 70000" followed by "unused = 8080". The old value therefore needs no parsing.
  config["args"].replace(config["args"].find("port = "), 7, "port = 70000\nunused = ");
  config["args"].replace(config["args"].find("ofc = false"), 11, "ofc = true");
  // Replaces the whole section, unlike set_params, which adds to it.
  config["logging"] = "logs_path = logs/server.log\nlogs_level = verbose\n";
  set_params(config, "timezone = Mars/Olympus\nhost = localhost\n");
  ServiceProcess service(config);
  service.write(
      "conf/intent_models.ini",
      "[banque]\npath = models/missing\nclasses = a,b\nmax_length = 1\nactivation = true\n"
      "train_data = data/banque.csv\n");
  service.write("conf/ner_models.ini", "[ner_models]\nfr_sm = models/ner/none\n");
  const Finished done = run(service, {"--check"});
  EXPECT_EQ(done.exit_code, 1) << done.out;
  // Fragments of the report, cut short where the rest of a line is not under test. The two
  // [params] faults share one line, joined by a semicolon, and the missing NER pipeline is a
  // warning where the missing classifier path is a fault.
  const std::string expected[] = {
      "fault: conf/config.ini: [args] port: \"70000\" is not a TCP port (0-65535) (ArgsConfig)\n",
      "fault: conf/config.ini: [params] timezone: \"Mars/Olympus\" is not a known time zone (no "
      "file "
      "/usr/share/zoneinfo/Mars/Olympus); [params] host: \"localhost\" is not an IP address",
      "fault: conf/config.ini: [logging] logs_level: \"verbose\" is not one of",
      "fault: conf/intent_models.ini: [banque] path: \"models/missing\": no such file or "
      "directory\n",
      "[banque] max_length",
      "warning: conf/ner_models.ini: [ner_models] fr_sm: \"models/ner/none\": no pipeline.json "
      "there",
      "configuration: ",
  };
  // Looks for each fragment from the start of the output, so the order of the report is left free.
  for (const std::string& line : expected)
    EXPECT_NE(done.out.find(line), std::string::npos) << line << "\n" << done.out;
  EXPECT_FALSE(std::filesystem::exists(service.dir() / "logs"));
}

// A normal start, without --check, must refuse the same kinds of value with exit code 1. The
// second case climbs out of the zone directory with "..", and is refused as a name instead of
// being reported as a missing file.
TEST(OperationsStartupTest, BadZoneOrHostStopsStartUpNamingTheKey) {
  struct Case {
    std::string what, lines, message;
  } cases[] = {
      {"unknown zone", "timezone = Europe/Pari\n",
       "corvanel: start-up failed: conf/config.ini: [params] timezone: \"Europe/Pari\" is not a "
       "known "
       "time zone (no file /usr/share/zoneinfo/Europe/Pari) (ParamsConfig)"},
      {"path outside the zone directory", "timezone = ../../etc/passwd\n",
       "[params] timezone: \"../../etc/passwd\" is not a time zone name"},
      {"host name instead of an address", "host = example.org\n",
       "[params] host: \"example.org\" is not an IP address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = base_config(free_port());
    set_params(config, c.lines);
    ServiceProcess service(config);
    service.write("conf/intent_models.ini", "");
    service.start();
    EXPECT_FALSE(service.wait_listening());
    EXPECT_EQ(service.wait_exit(), 1);
    const std::string output = service.output();
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // The bad value has to be caught before the models are loaded, so the loading line must be
    // absent.
    EXPECT_EQ(output.find("loading intent models"), std::string::npos) << output;
  }
}

// The runtime record reaches the server: the thread counts of [params] are
// the ones the server runs with, told once in the runtime line and again in
// the workers line.
TEST(OperationsStartupTest, ThreadSettingsAreUsedAndLogged) {
  auto config = base_config(free_port());
  // Two different numbers, so that a mix-up of the two settings would show in the log lines below.
  set_params(config, "io_threads = 3\nworker_threads = 5\n");
  ServiceProcess service(config);
  service.write("conf/intent_models.ini", "");
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const std::string log = service.log();
  // The core count depends on the host and is left open as digits. The adjacent raw strings join
  // into one pattern.
  EXPECT_TRUE(std::regex_search(
      log,
      std::regex(
          R"(core\.logging_config - INFO - Runtime \(\d+ cores?\): 3 I/O threads, 5 workers, )"
          R"(256 requests may wait, 2 summaries at once; per model call 1 operator thread, )")))
      << log;
  EXPECT_NE(
      log.find("Workers: 5 threads, 256 requests may wait at most, 2 summaries at once at most"),
      std::string::npos)
      << log;
}

TEST(OperationsStartupTest, ZoneAndHostAreUsed) {
  // Kiritimati is 14 hours ahead of UTC: its day differs from the host's
  // (UTC) for most of the day, so the service can only say "aujourd'hui"
  // for Kiritimati's date when it counts in the configured zone.
  const int port = free_port();
  auto config = base_config(port);
  set_params(config, "timezone = Pacific/Kiritimati\nhost = 127.0.0.1\n");
  ServiceProcess service(config);
  service.write("conf/intent_models.ini", "");
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_NE(service.log().find("Corvanel listening on " + base + " (API documentation: " + base +
                               "/docs)\n"),
            std::string::npos)
      << service.log();
  EXPECT_NE(service.log().find("Time zone: Pacific/Kiritimati\n"), std::string::npos)
      << service.log();

  // The test works out the date from the same zone name as the service, independently of the
  // host's own zone. At 11:00 UTC on 5 March it is 01:00 on 6 March there.
  const tz::TimeZone zone = tz::TimeZone::load("Pacific/Kiritimati");
  // Gives the date as YYYY-MM-DD with zero padding, so 5 March 2024 reads 2024-03-05. That takes
  // 10 characters and a terminator of the 16.
  const auto today = [&] {
    const tz::CivilTime now = zone.civil(std::chrono::system_clock::now());
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", now.year, now.month, now.day);
    return std::string(text);
  };
  // Asked again when midnight in Kiritimati fell between the readings.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string before = today();
    const HttpResult reply =
        http_request("POST", base + "/prompt", {"Content-Type: application/json"},
                     R"({"text":")" + before + R"(","type":"date_s"})");
    // A date that changed during the request makes the reply impossible to judge, so it is dropped
    // and asked again. The next midnight is then a day away, so one repeat is enough.
    if (today() != before) continue;
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find(R"("result":"aujourd'hui")"), std::string::npos) << reply.body;
    break;
  }
  service.terminate();
  EXPECT_EQ(service.wait_exit(), 0);
}

}  // namespace
}  // namespace corvanel::testing
