#pragma once
// Runs the service binary (build/corvanel) as operators do: in a fresh
// working directory holding conf/, for the duration of one test.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/text_file.h"

namespace corvanel::testing {

// A TCP port on loopback that was free a moment ago.
int free_port();

// The settings of a working configuration, section by section (port as
// given, authentication off, log at logs/server.log); tests replace single
// lines or sections.
std::map<std::string, std::string> base_config(int port);

// Replaces the first `from` in the body of `section` by `to`; `from` must
// be there (a test that edits a missing line is itself wrong).
void replace_setting(std::map<std::string, std::string>& config, const std::string& section,
                     const std::string& from, const std::string& to);

// Where the child's standard streams go and what limits it runs under.
struct SpawnOptions {
  // Descriptors handed to the child as its standard output and standard
  // error; -1 sends the stream to stderr.txt in the working directory.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // When set, the child runs with this soft and hard RLIMIT_NOFILE.
  std::optional<std::uint64_t> descriptor_limit;
  // Command-line arguments after the program name.
  std::vector<std::string> args;
};

class ServiceProcess {
 public:
  // Makes the working directory with conf/config.ini built from `sections`
  // and a conf/ner_models.ini that lists no pipeline.
  explicit ServiceProcess(const std::map<std::string, std::string>& sections);
  // Kills the process if it still runs and removes the working directory.
  ~ServiceProcess();

  const std::filesystem::path& dir() const { return dir_; }
  pid_t pid() const { return pid_; }

  // Writes a file under the working directory.
  void write(const std::string& relative, const std::string& content);

  // Starts the binary in the working directory.
  void start(const SpawnOptions& options = {});

  // Waits until the service listens (true) or the process ends (false);
  // gives up after two minutes (false) on a service that does neither.
  bool wait_listening();
  // True while the process has not ended (reaps it when it has).
  bool alive();
  // Waits for the process to end and returns its exit code (128 + signal
  // number when a signal ended it).
  int wait_exit();
  void terminate();

  // What the child wrote to stderr.txt, and the log file.
  std::string output() const;
  std::string log() const;
  // Waits (at most 10 s) until the child's output holds `text`, and returns
  // the output then. Log lines are written behind the request path, so a
  // line may land a few milliseconds after the reply that caused it.
  std::string output_with(const std::string& text) const;

 private:
  void reaped(int status);

  static inline int counter_ = 0;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

}  // namespace corvanel::testing
