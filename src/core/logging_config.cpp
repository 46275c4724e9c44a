/*
 * Routes log lines from named channels to the console and log files, and lets that routing change
 * while the process runs. Each channel pairs an spdlog logger, which callers may keep, with a
 * ChannelSink whose targets are swapped behind it; both sit in one registry under a shared mutex.
 * A line must pass the logger's level and then a target's own level, and goes on to the root's
 * targets when the channel's sink propagates. The set-up functions open their files first and take
 * the registry lock only to swap targets and recompute levels.
 */
#include "core/logging_config.h"

#include "platform/unicode/ascii.h"

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/line_format.h"
#include "core/rotating_file.h"
#include "core/write_behind.h"

namespace corvanel::logging {
namespace {

using spdlog::level::level_enum;

// A channel's one spdlog sink: sends each line to the channel's own
// destinations and, when the channel passes lines on, to the root channel.
// Destinations are swapped as a whole, so a line in flight finishes on the
// set it started with.
class ChannelSink : public spdlog::sinks::sink {
 public:
  using Targets = std::vector<std::shared_ptr<spdlog::sinks::sink>>;

  explicit ChannelSink(std::shared_ptr<ChannelSink> parent)
      : parent_(std::move(parent)), targets_(std::make_shared<const Targets>()) {}

  // The lock covers only copying the pointer and the flag, so both come from the same
  // configuration and a slow write never holds up set_targets. A propagated line enters the root's
  // sink directly, not its logger: the root logger's level is not applied, only the levels of the
  // root's targets.
  void log(const spdlog::details::log_msg& msg) override {
    std::shared_ptr<const Targets> targets;
    bool propagate;
    {
      std::lock_guard lock(mutex_);
      targets = targets_;
      propagate = propagate_;
    }
    for (const auto& t : *targets) {
      // spdlog's logger checks levels only for the sinks it holds itself, here the ChannelSink, so
      // the targets' levels must be checked by hand.
      if (t->should_log(msg.level)) t->log(msg);
    }
    if (propagate && parent_) parent_->log(msg);
  }
  // Covers this channel's own targets, not the parent's; flush_logs reaches those by visiting the
  // root channel too.
  void flush() override {
    std::shared_ptr<const Targets> targets;
    {
      std::lock_guard lock(mutex_);
      targets = targets_;
    }
    for (const auto& t : *targets) t->flush();
  }
  // Ignored, because the line layout belongs to the targets: a global spdlog::set_pattern must not
  // change it.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void set_targets(Targets targets, bool propagate) {
    auto fresh = std::make_shared<const Targets>(std::move(targets));
    std::lock_guard lock(mutex_);
    targets_ = std::move(fresh);
    propagate_ = propagate;
  }

 private:
  // Null for the root channel, which ends propagation. Being const, it is read in log() without
  // the lock.
  const std::shared_ptr<ChannelSink> parent_;
  std::mutex mutex_;
  std::shared_ptr<const Targets> targets_;
  bool propagate_ = true;
};

// Reconfiguring changes the sink's targets and the logger's level in place, so loggers already
// handed out follow along.
struct Channel {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<ChannelSink> sink;
  std::optional<level_enum> own_level;  // none: the root channel's level
};

// The channel registry. Never destroyed, so channels stay usable while
// other static objects are torn down.
struct Registry {
  // Shared for looking a channel up (every request's access line does),
  // exclusive for adding one or changing the set-up.
  std::shared_mutex mutex;
  std::map<std::string, Channel> channels;  // "" is the root channel
  level_enum root_level = level_enum::info;

  Registry() {
    auto root_sink = std::make_shared<ChannelSink>(nullptr);
    // Before any set-up: standard error at INFO.
    root_sink->set_targets({std::make_shared<LineSink>(stderr_writer(), LineStyle::standard)},
                           false);
    auto root = std::make_shared<spdlog::logger>("root", root_sink);
    root->set_level(root_level);
    channels[""] = Channel{root, root_sink, std::nullopt};
    // Calls that name no logger, such as spdlog::info, now go to the root channel as well.
    spdlog::set_default_logger(root);
  }

  // The constructor has already added the "" entry, so this lookup inserts nothing.
  Channel& root() { return channels[""]; }

  // With `mutex` held.
  Channel& channel(const std::string& name) {
    auto it = channels.find(name);
    if (it != channels.end()) return it->second;
    auto sink = std::make_shared<ChannelSink>(root().sink);
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_level(root_level);
    // Assigning to the map element yields a reference to it, and std::map keeps that reference
    // valid when other channels are added.
    return channels[name] = Channel{logger, sink, std::nullopt};
  }

  // With `mutex` held: every channel's level from its own or the root's.
  void update_levels() {
    for (auto& [name, ch] : channels) {
      // With the root at INFO, a channel whose own level is DEBUG gets DEBUG and one without gets
      // INFO.
      ch.logger->set_level(name.empty() ? root_level : ch.own_level.value_or(root_level));
    }
  }
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// A normalised level name (see _normalize_level) as an spdlog level.
level_enum level_from_name(const std::string& name) {
  static const std::map<std::string, level_enum> levels = {
      {"CRITICAL", level_enum::critical}, {"FATAL", level_enum::critical},
      {"ERROR", level_enum::err},         {"WARN", level_enum::warn},
      {"WARNING", level_enum::warn},      {"INFO", level_enum::info},
      {"DEBUG", level_enum::debug},       {"NOTSET", level_enum::trace}};
  // NOTSET maps to trace, the lowest level, so it lets everything through; an unknown name falls
  // back to info.
  auto it = levels.find(unicode::ascii_upper(name));
  return it == levels.end() ? level_enum::info : it->second;
}

// A level word in the server's own reading, if it is one.
std::optional<level_enum> server_level_from_word(const std::string& word) {
  static const std::map<std::string, level_enum> words = {
      {"critical", level_enum::critical}, {"error", level_enum::err},
      {"warning", level_enum::warn},      {"info", level_enum::info},
      {"debug", level_enum::debug},       {"trace", level_enum::trace}};
  // Matched case-sensitively: "debug" is a server word, "DEBUG" is not.
  auto it = words.find(word);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

void create_parent_directory(const std::string& log_path) {
  std::filesystem::path parent = std::filesystem::path(log_path).parent_path();
  // A bare file name lives in the working directory: nothing to create.
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

}  // namespace

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
  Registry& r = registry();
  {
    static const std::string kRootKey;
    std::shared_lock lock(r.mutex);
    // Both names lead to the "" entry; looked up literally, "root" would become a second, separate
    // channel. The static key lets the conditional bind a reference instead of copying a string on
    // each call.
    const auto found = r.channels.find(name == "root" ? kRootKey : name);
    if (found != r.channels.end()) return found->second.logger;
  }
  std::lock_guard lock(r.mutex);
  if (name.empty() || name == "root") return r.root().logger;
  // A shared lock cannot be upgraded, so another thread may have added the channel in between;
  // channel() therefore searches again before creating one.
  return r.channel(name).logger;
}

std::shared_ptr<spdlog::logger> setup_logging(const std::string& log_path) {
  create_parent_directory(log_path);
  // Opened before the registry is touched, so a failure to open leaves the present destinations in
  // place. The zero size limit turns rotation off.
  auto file = std::make_shared<RotatingFileWriter>(log_path, 0, 0);
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    r.root().sink->set_targets({std::make_shared<LineSink>(file, LineStyle::standard),
                                std::make_shared<LineSink>(stderr_writer(), LineStyle::standard)},
                               false);
    r.root_level = level_enum::info;
    r.update_levels();
  }
  // get_logger locks the same non-recursive mutex, so the block above must have released it first.
  return get_logger(kStartupChannel);
}

// Settles only the spelling: "warn" comes back as "WARN", not "WARNING", and level_from_name maps
// both to one level. The default is returned as given, unchecked.
std::string _normalize_level(const std::string& level, const std::string& default_level) {
  static const char* const kNames[] = {"CRITICAL", "FATAL", "ERROR", "WARN",
                                       "WARNING",  "INFO",  "DEBUG", "NOTSET"};
  std::string u = unicode::ascii_upper(level);
  for (const char* n : kNames) {
    if (u == n) return u;
  }
  return default_level;
}

ServerLogConfig build_server_log_config(const std::string& log_path, const std::string& level) {
  ServerLogConfig c;
  c.log_path = log_path;
  c.level = _normalize_level(level);
  // Kept as given, since the server words are lower case and include "trace", which normalising
  // would replace by the default.
  c.server_level = level;
  create_parent_directory(log_path);
  using Kind = LogDestination::Kind;
  c.destinations = {
      {"console", Kind::console, "standard", c.level, "", 0, 0},
      {"file", Kind::rotating_file, "standard", c.level, log_path, kLogMaxBytes, kLogBackupCount},
      {"access_file", Kind::rotating_file, "access_plain", c.level, log_path, kLogMaxBytes,
       kLogBackupCount},
      {"access_console", Kind::console, "access_plain", c.level, "", 0, 0},
  };
  // The server channels name their destinations themselves; propagating as well would write their
  // lines a second time through the root's.
  c.channels = {
      {"", {"console", "file"}, c.level, false},
      {kServerChannel, {"console", "file"}, c.level, false},
      {kServerErrorChannel, {"console", "file"}, c.level, false},
      {kServerAccessChannel, {"access_console", "access_file"}, c.level, false},
  };
  return c;
}

void apply_server_log_config(const ServerLogConfig& config) {
  // Open every file first: a failure leaves the present set-up untouched.
  // One writer per file (and one for the console), shared by every
  // destination on it: lines keep their order, and a file rotates once for
  // both formats.
  std::map<std::string, std::shared_ptr<LineWriter>> files;
  std::shared_ptr<LineWriter> console;
  auto behind = [&](std::shared_ptr<LineWriter> writer) -> std::shared_ptr<LineWriter> {
    if (!config.write_behind) return writer;
    // Zero is replaced here because the writer's constructor would take it as a bound of one byte.
    return std::make_shared<WriteBehindWriter>(std::move(writer),
                                               config.write_behind_bytes > 0
                                                   ? config.write_behind_bytes
                                                   : WriteBehindWriter::kDefaultMaxQueuedBytes);
  };
  std::map<std::string, std::shared_ptr<spdlog::sinks::sink>> sinks;
  for (const auto& d : config.destinations) {
    std::shared_ptr<LineWriter> writer;
    if (d.kind == LogDestination::Kind::console) {
      if (!console) console = behind(stderr_writer());
      writer = console;
    } else {
      // The first destination on a path creates the writer, so its size limit and backup count
      // hold for later ones on that path.
      auto& shared = files[d.path];
      if (!shared) {
        shared = behind(std::make_shared<RotatingFileWriter>(d.path, d.max_bytes, d.backup_count));
      }
      writer = shared;
    }
    auto sink = std::make_shared<LineSink>(
        writer, d.format == "access_plain" ? LineStyle::access : LineStyle::standard);
    sink->set_level(level_from_name(d.level));
    sinks[d.name] = sink;
  }
  auto targets_of = [&](const LogChannel& ch) {
    ChannelSink::Targets targets;
    for (const auto& name : ch.destinations) {
      // A destination name that matches no sink is skipped.
      auto it = sinks.find(name);
      if (it != sinks.end()) targets.push_back(it->second);
    }
    return targets;
  };

  std::optional<level_enum> server_word = server_level_from_word(config.server_level);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& ch : config.channels) {
    if (ch.name.empty() || ch.name == "root") {
      r.root().sink->set_targets(targets_of(ch), false);
      r.root_level = level_from_name(ch.level);
      continue;
    }
    // Creates the channel if nobody has asked for it yet, so a later get_logger finds it already
    // configured.
    Channel& c = r.channel(ch.name);
    c.sink->set_targets(targets_of(ch), ch.propagate);
    c.own_level = level_from_name(ch.level);
    if (server_word && (ch.name == kServerErrorChannel || ch.name == kServerAccessChannel)) {
      c.own_level = *server_word;
    }
  }
  // Runs after the loop because the root's entry may come anywhere in the list, and channels the
  // configuration does not mention must follow the new root level too.
  r.update_levels();
}

std::string format_now() { return format_timestamp(std::chrono::system_clock::now()); }

std::string format_timestamp(std::chrono::system_clock::time_point t) {
  LocalSecond local = split_local_time(t, 1000000);
  if (local.fraction == 0) return local.text;
  char micros[12];
  // Zero-padded to six digits: 42 microseconds give ".000042".
  std::snprintf(micros, sizeof micros, ".%06ld", local.fraction);
  return local.text + micros;
}

void flush_logs() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Holding the registry lock makes get_logger wait, but not logging through loggers already held.
  // A destination shared by several channels is flushed once for each.
  for (auto& [name, ch] : r.channels) ch.logger->flush();
}

}  // namespace corvanel::logging
