#pragma once
// Log channels of the service (spdlog loggers named by dotted channel names)
// and the two stages of logging set-up: the early set-up at start-up and the
// server log configuration applied when serving begins.
//
// Every channel writes through the destinations currently in force: a
// channel made by get_logger passes its lines to the root channel unless a
// configuration gives it destinations of its own, and takes the root
// channel's level unless given one. Changing the configuration changes
// every channel, existing or future. Lines are written whole, from any
// thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace corvanel::logging {

// Channel names.
inline constexpr const char* kStartupChannel = "core.logging_config";
inline constexpr const char* kServerChannel = "server";
inline constexpr const char* kServerErrorChannel = "server.error";
inline constexpr const char* kServerAccessChannel = "server.access";

// Returns the channel `name` (such as "services.intention_prediction"),
// creating it on first use with the destinations and level currently in
// force. "" (or "root") is the root channel, written "root" in lines.
// Thread-safe.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// Early set-up: creates the directory part of `log_path` (with parents),
// then sends the root channel, at level INFO, to `log_path` opened for
// appending (never rotated) and to standard error, in the standard format.
// Every channel then writes INFO and above. Returns the channel
// "core.logging_config". Throws (std::system_error /
// std::filesystem::filesystem_error) when the directory cannot be created
// or the file cannot be opened.
std::shared_ptr<spdlog::logger> setup_logging(const std::string& log_path);

// Upper-cases `level`; returns it when it names a level of the log
// (CRITICAL, FATAL, ERROR, WARN, WARNING, INFO, DEBUG, NOTSET), else
// `default_level`. "trace" gives the default.
std::string _normalize_level(const std::string& level, const std::string& default_level = "INFO");

// One destination of the server log configuration.
struct LogDestination {
  enum class Kind { console, rotating_file };
  std::string name;  // "console", "file", "access_file", "access_console"
  Kind kind = Kind::console;
  std::string format;  // "standard" or "access_plain"
  std::string level;   // a normalised level name
  std::string path;    // rotating_file only
  std::uint64_t max_bytes = 0;
  int backup_count = 0;
};

// One channel of the server log configuration ("" is the root channel).
struct LogChannel {
  std::string name;
  std::vector<std::string> destinations;  // names of LogDestination
  std::string level;                      // a normalised level name
  bool propagate = false;                 // pass lines to the root channel
};

// The server log configuration, applied as a whole when serving begins.
struct ServerLogConfig {
  std::string log_path;
  std::string level;  // the configured level, normalised
  // logs_level as given: the server's error and access channels take it
  // in the server's reading (critical, error, warning, info, debug, trace).
  std::string server_level;
  std::vector<LogDestination> destinations;
  std::vector<LogChannel> channels;
  // Lines are written behind the caller by a thread per writer
  // (WriteBehindWriter), so that a request never waits on the disk or the
  // console; flush_logs() then writes out every line logged before it.
  // Off: each line is written before its logging call returns.
  bool write_behind = false;
  // Bytes of lines that may wait for each writer thread; a caller then
  // waits for room (0: WriteBehindWriter's default).
  std::size_t write_behind_bytes = 0;
};

inline constexpr std::uint64_t kLogMaxBytes = 10485760;
inline constexpr int kLogBackupCount = 5;

// Builds the configuration for `log_path` and the level text `level`:
// console and rotating file (10485760 bytes, 5 backups) in the standard
// format, access console and access file (the same file) in the access
// format; root, "server" and "server.error" on console and file,
// "server.access" on the access destinations, none passing lines on.
// Creates the directory part of log_path (throws when it cannot).
ServerLogConfig build_server_log_config(const std::string& log_path,
                                        const std::string& level = "INFO");

// Replaces the early set-up by `config`: the root channel's destinations
// are closed and replaced, the server's channels get theirs, every level
// becomes the configured one, and "server.error" and "server.access" take
// server_level when it is a server level word. Destinations on the same
// file share one writer, so the file rotates once for both formats. Opens
// the file before changing anything: throws std::system_error when it
// cannot, leaving the previous set-up in force.
void apply_server_log_config(const ServerLogConfig& config);

// Local date and time for start-up lines: "2025-03-14 09:26:53.589793",
// without the point and fraction when the microseconds are zero.
std::string format_now();
// The same text for the time `t`.
std::string format_timestamp(std::chrono::system_clock::time_point t);

// Returns once every line logged before the call is written, including
// those queued behind the caller (ServerLogConfig::write_behind). Call it on
// every way out of the process.
void flush_logs();

}  // namespace corvanel::logging
