#include "services/datas_manager.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "platform/calendar/calendar.h"
#include "platform/csv/csv.h"
#include "platform/files/append_whole.h"
#include "platform/numtext/float_text.h"
#include "services/prediction_redaction.h"

namespace corvanel {
namespace {

// "simularity_score" is spelt so on purpose: operators' tools read the
// column by that name.
constexpr std::string_view kHeader = "date,hour,text,model,intent,simularity_score\r\n";

// The log holds what callers said: only the service's user may read it.
// Passed to open(), which the umask can only narrow.
constexpr mode_t kFileMode = 0600;

// Daily files: "predictions-YYYY-MM-DD.csv".
constexpr std::string_view kDailyPrefix = "predictions-";
constexpr std::string_view kDailySuffix = ".csv";
// How often the pruning thread looks whether the day has changed.
constexpr std::chrono::minutes kDayCheckPeriod{1};

std::string system_message(int err) { return std::strerror(err); }

std::int64_t day_number_of(const tz::CivilTime& time) {
  return calendar::day_number(time.year, time.month, time.day);
}

// Two-digit or four-digit decimal field of a file name; nothing unless all digits.
std::optional<int> digits_at(std::string_view name, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// Appends `data` to the file open at `fd` as one unit (no fragment stays
// after a failure). Returns "" or the text of the failure. The caller holds
// the only writer of the file.
std::string append_whole(int fd, std::string_view data) {
  const files::AppendOutcome outcome = files::append_whole(fd, data);
  if (outcome.ok()) return {};
  std::string message = system_message(outcome.error);
  if (outcome.cut_error != 0)
    message += "; the partial write could not be removed: " + system_message(outcome.cut_error);
  return message;
}

}  // namespace

std::string daily_prediction_file_name(int year, int month, int day) {
  return fmt::format("{}{:04}-{:02}-{:02}{}", kDailyPrefix, year, month, day, kDailySuffix);
}

std::optional<std::int64_t> daily_prediction_file_day(std::string_view name) {
  // "predictions-" YYYY "-" MM "-" DD ".csv"
  constexpr std::size_t kDate = kDailyPrefix.size();
  if (name.size() != kDate + 10 + kDailySuffix.size()) return std::nullopt;
  if (name.substr(0, kDate) != kDailyPrefix || name.substr(kDate + 10) != kDailySuffix)
    return std::nullopt;
  if (name[kDate + 4] != '-' || name[kDate + 7] != '-') return std::nullopt;
  const auto year = digits_at(name, kDate, 4);
  const auto month = digits_at(name, kDate + 5, 2);
  const auto day = digits_at(name, kDate + 8, 2);
  if (!year || !month || !day) return std::nullopt;
  const auto date = calendar::make_date(*year, *month, *day);
  if (!date) return std::nullopt;
  return calendar::day_number(*date);
}

struct SaveData::Files {
  Files(std::string file_path, ServiceClock service_clock, long long retention)
      : filename(std::move(file_path)), clock(std::move(service_clock)), retention_days(retention) {
    if (retention_days <= 0) return;
    const std::filesystem::path parent = std::filesystem::path(filename).parent_path();
    directory = parent.empty() ? "." : parent.string();
  }
  ~Files() {
    if (!pruner.joinable()) return;
    {
      std::lock_guard lock(stop_mutex);
      stopping = true;
    }
    stop_cv.notify_all();
    pruner.join();
  }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  bool daily() const { return retention_days > 0; }
  std::string daily_path(const tz::CivilTime& day) const;
  std::string current_file() const { return daily() ? daily_path(clock.now()) : filename; }
  void create_with_header(const std::string& path) const;
  std::vector<std::string> remove_expired_files();
  void prune_daily();
  void write_row(const std::string& text, const std::string& model,
                 const std::string& predicted_intent, const std::string& simularity_score);

  const std::string filename;
  const ServiceClock clock;
  const long long retention_days;
  std::string directory;  // of the daily files
  std::mutex mutex;       // one row at a time, in call order
  std::mutex prune_mutex;
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::thread pruner;
};

SaveData::SaveData(std::string file_path, ServiceClock clock, PredictionLogOptions options)
    : files_(
          std::make_shared<Files>(std::move(file_path), std::move(clock), options.retention_days)),
      redactor_(std::move(options.redactor)) {
  if (!files_->daily()) {
    files_->create_with_header(files_->filename);
    return;
  }
  files_->create_with_header(files_->current_file());
  files_->remove_expired_files();
  files_->pruner = std::thread([files = files_.get()] { files->prune_daily(); });
}

SaveData::SaveData(std::shared_ptr<Files> files, std::shared_ptr<const PredictionRedactor> redactor)
    : files_(std::move(files)), redactor_(std::move(redactor)) {}

std::shared_ptr<SaveData> SaveData::with_redactor(
    std::shared_ptr<const PredictionRedactor> redactor) const {
  return std::shared_ptr<SaveData>(new SaveData(files_, std::move(redactor)));
}

const std::string& SaveData::filename() const { return files_->filename; }

std::string SaveData::current_file() const { return files_->current_file(); }

std::vector<std::string> SaveData::remove_expired_files() { return files_->remove_expired_files(); }

void SaveData::save_data(const std::string& text, const std::string& model,
                         const std::string& predicted_intent, const std::string& simularity_score) {
  // Redaction may run a model: outside the lock, so rows only queue for the write.
  files_->write_row(redactor_ ? redactor_->redact(text) : text, model, predicted_intent,
                    simularity_score);
}

void SaveData::save_utterance(const std::string& said, const std::string& normalised,
                              const std::string& model, const std::string& predicted_intent,
                              const std::string& simularity_score) {
  files_->write_row(redactor_ ? redactor_->redact_normalised(said) : normalised, model,
                    predicted_intent, simularity_score);
}

void SaveData::Files::create_with_header(const std::string& path) const {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return;
  // O_EXCL: if something appears at the path meanwhile, it is left alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw std::runtime_error("cannot create the prediction log " + path + ": " +
                             system_message(errno));
  }
  std::string failure = append_whole(fd, kHeader);
  if (::close(fd) != 0 && failure.empty()) failure = system_message(errno);
  if (!failure.empty()) {
    // The file is ours (O_EXCL): remove it, so that the next start finds
    // nothing and writes the header again.
    ::unlink(path.c_str());
    throw std::runtime_error("cannot write the header of the prediction log " + path + ": " +
                             failure);
  }
}

std::string SaveData::Files::daily_path(const tz::CivilTime& day) const {
  return (std::filesystem::path(directory) /
          daily_prediction_file_name(day.year, day.month, day.day))
      .string();
}

std::vector<std::string> SaveData::Files::remove_expired_files() {
  std::vector<std::string> removed;
  if (!daily()) return removed;
  std::lock_guard lock(prune_mutex);
  // Kept: today and the retention_days - 1 days before it.
  const std::int64_t oldest_kept = day_number_of(clock.now()) - retention_days + 1;
  std::error_code ec;
  std::filesystem::directory_iterator entries(directory, ec);
  if (ec) {
    logging::get_logger("services.datas_manager")
        ->warn("Cannot list {} to remove expired prediction files: {}", directory, ec.message());
    return removed;
  }
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const std::optional<std::int64_t> day = daily_prediction_file_day(name);
    if (!day || *day >= oldest_kept) continue;
    std::error_code type_error;
    if (!entry.is_regular_file(type_error)) continue;
    if (::unlink(entry.path().c_str()) != 0) {
      logging::get_logger("services.datas_manager")
          ->warn("Cannot remove the expired prediction file {}: {}", entry.path().string(),
                 system_message(errno));
      continue;
    }
    removed.push_back(name);
  }
  if (!removed.empty())
    logging::get_logger("services.datas_manager")
        ->info("Removed {} prediction file(s) older than {} day(s) from {}", removed.size(),
               retention_days, directory);
  return removed;
}

void SaveData::Files::prune_daily() {
  std::int64_t pruned_day = day_number_of(clock.now());
  std::unique_lock lock(stop_mutex);
  while (!stop_cv.wait_for(lock, kDayCheckPeriod, [this] { return stopping; })) {
    const std::int64_t today = day_number_of(clock.now());
    if (today == pruned_day) continue;
    pruned_day = today;
    lock.unlock();
    remove_expired_files();
    lock.lock();
  }
}

void SaveData::Files::write_row(const std::string& text, const std::string& model,
                                const std::string& predicted_intent,
                                const std::string& simularity_score) {
  std::lock_guard lock(mutex);
  const tz::CivilTime now = clock.now();
  const std::string date = fmt::format("{:04}-{:02}-{:02}", now.year, now.month, now.day);
  const std::string hour = fmt::format("{:02}:{:02}:{:02}", now.hour, now.minute, now.second);
  std::string row = csv::format_row({date, hour, text, model, predicted_intent, simularity_score});

  const std::string path = daily() ? daily_path(now) : filename;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    const int err = errno;
    service_metrics().count_prediction_log_failure();
    throw std::runtime_error("cannot open the prediction log " + path + ": " + system_message(err));
  }
  if (daily()) {
    // A daily file starts with its header, whether this row opens the day
    // or the file was moved away: we are its only writer.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size == 0) row.insert(0, kHeader);
  }
  std::string failure = append_whole(fd, row);
  if (::close(fd) != 0 && failure.empty()) failure = system_message(errno);
  if (!failure.empty()) {
    service_metrics().count_prediction_log_failure();
    throw std::runtime_error("cannot write to the prediction log " + path + ": " + failure);
  }
}

std::string format_similarity_score(float score) {
  if (std::isnan(score)) return "nan";
  if (std::isinf(score)) return score < 0 ? "-inf" : "inf";
  const numtext::ShortestDigits digits = numtext::shortest_digits(score);
  // The layout is chosen by the value, not by its digits, and compared in
  // double: the float nearest 0.0001 lies below 0.0001 and is written in
  // scientific form although its shortest digits are "1e-04".
  const double magnitude = std::fabs(static_cast<double>(score));
  const bool positional = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
  return positional ? numtext::positional(digits) : numtext::scientific(digits);
}

}  // namespace corvanel
