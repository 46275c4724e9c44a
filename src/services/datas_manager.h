#pragma once
// SaveData: the prediction log, a CSV file with one row per answered
// /intent/ request (date, hour, text, model, intent, simularity_score).
#include <mutex>
#include <string>

#include "services/service_clock.h"

namespace corvanel {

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
  explicit SaveData(std::string file_path, ServiceClock clock = ServiceClock{});

  // Appends one row: the service clock's date ("%Y-%m-%d") and time
  // ("%H:%M:%S") from one reading, then the four texts, CSV-quoted where needed, ending with
  // CR LF. The file is opened and closed for this row (a file moved away
  // meanwhile is created afresh, mode 0600, without header). Rows never
  // interleave. Throws std::runtime_error naming the path when the row
  // cannot be written; a row that failed part-way is cut off again, so the
  // file holds whole rows only. Assumes this object is the file's only
  // writer. Thread-safe.
  void save_data(const std::string& text, const std::string& model,
                 const std::string& predicted_intent, const std::string& simularity_score);

  const std::string& filename() const { return filename_; }

 private:
  std::string filename_;
  ServiceClock clock_;
  std::mutex mutex_;  // one row at a time, in call order
};

// Text of the simularity_score field for a single-precision score: the
// shortest decimal text that reads back as the same float; positional with
// at least one decimal when the value is 0 or 1e-4 <= |v| < 1e16 ("0.8345",
// "1.0", "-0.04"), else scientific with the shortest mantissa, "e", the
// exponent's sign and at least two digits ("1.234e-05", "1e+16"). The
// out-of-context-off text "None" is the caller's.
std::string format_similarity_score(float score);

}  // namespace corvanel
