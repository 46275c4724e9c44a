#include "services/datas_manager.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "core/service_metrics.h"
#include "platform/csv/csv.h"
#include "platform/files/append_whole.h"
#include "platform/numtext/float_text.h"

namespace corvanel {
namespace {

// "simularity_score" is spelt so on purpose: operators' tools read the
// column by that name.
constexpr std::string_view kHeader = "date,hour,text,model,intent,simularity_score\r\n";

// The log holds what callers said: only the service's user may read it.
// Passed to open(), which the umask can only narrow.
constexpr mode_t kFileMode = 0600;

std::string system_message(int err) { return std::strerror(err); }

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

SaveData::SaveData(std::string file_path, ServiceClock clock)
    : filename_(std::move(file_path)), clock_(std::move(clock)) {
  std::error_code ec;
  if (std::filesystem::exists(filename_, ec)) return;
  // O_EXCL: if something appears at the path meanwhile, it is left alone.
  int fd = ::open(filename_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw std::runtime_error("cannot create the prediction log " + filename_ + ": " +
                             system_message(errno));
  }
  std::string failure = append_whole(fd, kHeader);
  if (::close(fd) != 0 && failure.empty()) failure = system_message(errno);
  if (!failure.empty()) {
    // The file is ours (O_EXCL): remove it, so that the next start finds
    // nothing and writes the header again.
    ::unlink(filename_.c_str());
    throw std::runtime_error("cannot write the header of the prediction log " + filename_ + ": " +
                             failure);
  }
}

void SaveData::save_data(const std::string& text, const std::string& model,
                         const std::string& predicted_intent, const std::string& simularity_score) {
  std::lock_guard lock(mutex_);
  const tz::CivilTime now = clock_.now();
  const std::string date = fmt::format("{:04}-{:02}-{:02}", now.year, now.month, now.day);
  const std::string hour = fmt::format("{:02}:{:02}:{:02}", now.hour, now.minute, now.second);
  std::string row = csv::format_row({date, hour, text, model, predicted_intent, simularity_score});

  int fd = ::open(filename_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    const int err = errno;
    service_metrics().count_prediction_log_failure();
    throw std::runtime_error("cannot open the prediction log " + filename_ + ": " +
                             system_message(err));
  }
  std::string failure = append_whole(fd, row);
  if (::close(fd) != 0 && failure.empty()) failure = system_message(errno);
  if (!failure.empty()) {
    service_metrics().count_prediction_log_failure();
    throw std::runtime_error("cannot write to the prediction log " + filename_ + ": " + failure);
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
