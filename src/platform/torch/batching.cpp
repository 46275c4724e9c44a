/*
 * Words the outcome of a gathered pass as one clause for the log. Both describe overloads hand
 * their fields to outcome_text, which shortens the detail to its last line and chooses the
 * sentence; a BatchFailure has no row field, so 0 goes in its place.
 */
#include "platform/torch/batching.h"

#include <fmt/format.h>

namespace corvanel::inference {

namespace {

// An error text on one line: a TorchScript error tells its traceback
// first and the error itself on its last line.
std::string last_line(const std::string& text) {
  // Trailing blanks and line ends are skipped first, or a text ending in a newline would yield an
  // empty last line. A text of nothing else comes back unchanged.
  std::size_t end = text.find_last_not_of(" \n\r");
  if (end == std::string::npos) return text;
  const std::size_t newline = text.rfind('\n', end);
  if (newline == std::string::npos) return text.substr(0, end + 1);
  // For "a\nb\n", end is 2 and newline is 1, so one character from position 2 is taken: "b".
  return text.substr(newline + 1, end - newline);
}

std::string outcome_text(BatchOutcome outcome, std::size_t rows, std::size_t row,
                         const std::string& full_detail) {
  const std::string detail = last_line(full_detail);
  switch (outcome) {
    case BatchOutcome::kBatches:
      return fmt::format("a trial pass of {} rows gave each row its own result", rows);
    case BatchOutcome::kGatheringOff:
      return "gathering is off";
    case BatchOutcome::kPassFailed:
      return fmt::format("a pass of {} rows failed: {}", rows, detail);
    case BatchOutcome::kWrongRowCount:
      return fmt::format("a pass of {} rows answered shape {}", rows, detail);
    case BatchOutcome::kRowsDiffer:
      return fmt::format("in a trial pass of {} rows, row {} differs from its own pass", rows, row);
    case BatchOutcome::kTrialRowFailed:
      return fmt::format("trial row {} failed on its own: {}", row, detail);
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown outcome";
}

}  // namespace

std::string describe(const BatchDecision& decision) {
  return outcome_text(decision.outcome, decision.rows, decision.row, decision.detail);
}

std::string describe(const BatchFailure& failure) {
  return outcome_text(failure.outcome, failure.rows, 0, failure.detail);
}

}  // namespace corvanel::inference
