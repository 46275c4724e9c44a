#pragma once
// SaveData: the prediction log, a CSV file with one row per answered
// /intent/ request (date, hour, text, model, intent, simularity_score).
//
// Two layouts:
//   - one file, the configured path, kept forever (retention 0, the
//     default);
//   - one file a day, "predictions-YYYY-MM-DD.csv" in the configured path's
//     directory, dated by the service clock, each with its header; files of
//     that exact name older than the retention window are removed at
//     construction and once a day (docs/privacy.md).
// With a redactor, the text written is the redacted utterance
// (prediction_redaction.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/service_clock.h"

namespace corvanel {

class PredictionRedactor;

struct PredictionLogOptions {
  // 0: the single file. N > 0: one file a day; today's file and the N - 1
  // before it are kept, older ones removed.
  long long retention_days = 0;
  // Set: each row's text passes through it before it is written.
  std::shared_ptr<const PredictionRedactor> redactor;
};

// The name of the daily file of a date: "predictions-2024-03-15.csv".
std::string daily_prediction_file_name(int year, int month, int day);

// The date of a daily file's name, as days since 1970-01-01; nothing for
// any other name (the exact pattern only: "predictions-2024-3-15.csv",
// "predictions-2024-03-15.csv.gz" and impossible dates are no daily files).
std::optional<std::int64_t> daily_prediction_file_day(std::string_view file_name);

class SaveData {
 public:
  // Keeps the path; when nothing exists there, creates the file with the
  // header row "date,hour,text,model,intent,simularity_score" CR LF. An
  // existing file is left untouched (content and mode). Throws
  // std::runtime_error naming the path when the file cannot be created or
  // the header cannot be written whole; in the latter case the new file is
  // removed again. Rows are dated by `clock` (the service's zone).
  //
  // The rows hold what callers said: every file this class creates has mode
  // 0600 (owner read and write), whatever the umask.
  //
  // With options.retention_days > 0 the configured path itself is never
  // created or written: today's daily file is created instead (same rules
  // and errors), expired daily files are removed (remove_expired_files),
  // and a thread checks once a minute whether the service clock's day has
  // changed, to remove them again; it stops when the last writer of these
  // files (this one and those with_redactor gives) is destroyed.
  explicit SaveData(std::string file_path, ServiceClock clock = ServiceClock{},
                    PredictionLogOptions options = {});
  SaveData(const SaveData&) = delete;
  SaveData& operator=(const SaveData&) = delete;

  // A writer of the same files, under the same lock and the same pruning
  // thread, whose rows' text passes through `redactor` instead (null: the
  // text as given). A model reload gives each set its own, so that a row
  // is redacted with the pipelines of the set that served its request,
  // while the files keep one writer. Creates nothing.
  std::shared_ptr<SaveData> with_redactor(std::shared_ptr<const PredictionRedactor> redactor) const;

  // Appends one row: the service clock's date ("%Y-%m-%d") and time
  // ("%H:%M:%S") from one reading, then the four texts, CSV-quoted where needed, ending with
  // CR LF. The file is opened and closed for this row (a file moved away
  // meanwhile is created afresh, mode 0600, without header). Rows never
  // interleave. Throws std::runtime_error naming the path when the row
  // cannot be written; a row that failed part-way is cut off again, so the
  // file holds whole rows only. Assumes this object (with those
  // with_redactor gives) is the file's only writer. Thread-safe.
  //
  // Daily files: the row goes to the file of the clock reading's date; a
  // file that is missing or empty gets the header first, in the same write.
  // The redactor, if any, runs before the lock is taken, on the caller's
  // thread.
  void save_data(const std::string& text, const std::string& model,
                 const std::string& predicted_intent, const std::string& simularity_score);

  // The row of an utterance that was normalised before it was classified:
  // as save_data with `normalised` as its text, which must be
  // clean_text(said). With a redactor, the text is instead
  // PredictionRedactor::redact_normalised(said): the redactor reads the
  // utterance before normalisation removed its signs ("@", "."), and the
  // row holds the normalised text with placeholders.
  void save_utterance(const std::string& said, const std::string& normalised,
                      const std::string& model, const std::string& predicted_intent,
                      const std::string& simularity_score);

  // The configured path.
  const std::string& filename() const;
  // The file the next row goes to now: the configured path, or today's
  // daily file.
  std::string current_file() const;
  // What each row's text passes through; null when none.
  const std::shared_ptr<const PredictionRedactor>& redactor() const { return redactor_; }

  // Daily files only (no-op otherwise): removes the files of the
  // directory named exactly as daily files whose date lies retention_days
  // days or more before the clock's today; nothing else is touched. A file
  // that cannot be removed is logged on "services.datas_manager" and left.
  // Returns the names removed. Thread-safe.
  std::vector<std::string> remove_expired_files();

 private:
  // What every writer of one log shares: the paths, the clock, the lock
  // rows are written under and the pruning thread.
  struct Files;
  SaveData(std::shared_ptr<Files> files, std::shared_ptr<const PredictionRedactor> redactor);

  std::shared_ptr<Files> files_;
  std::shared_ptr<const PredictionRedactor> redactor_;
};

// Text of the simularity_score field for a single-precision score: the
// shortest decimal text that reads back as the same float; positional with
// at least one decimal when the value is 0 or 1e-4 <= |v| < 1e16 ("0.8345",
// "1.0", "-0.04"), else scientific with the shortest mantissa, "e", the
// exponent's sign and at least two digits ("1.234e-05", "1e+16"). The
// out-of-context-off text "None" is the caller's.
std::string format_similarity_score(float score);

}  // namespace corvanel
