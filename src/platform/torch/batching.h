#pragma once
// Gathering of concurrent single-row model calls into one forward pass
// (forward_batcher.h tells how): the options a model is loaded with, what
// the trial at load decides, what a failed pass tells, and the observers a
// loader may give (LoadOptions, module.h). Each loaded model has its own;
// nothing here is process-wide.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace corvanel::inference {

// Defaults: on, safe for one request alone, which never waits.
struct BatchOptions {
  // How long the first waiting call waits for others while passes run.
  std::chrono::microseconds window{2000};
  // Calls in one pass at most; 1 turns gathering off.
  std::size_t max_batch = 8;
  // Passes of one model running at once at most (each on its own core
  // with one operator thread).
  std::size_t max_parallel = 2;
};

// How a pass of several gathered rows went, at the trial made when a model
// is loaded (TorchModule::decide_batching) or at run time.
enum class BatchOutcome {
  kBatches,         // N rows in, N rows out, each as its own pass gives it
  kGatheringOff,    // max_batch is 1: no pass gathers rows, nothing was tried
  kPassFailed,      // the pass threw for several rows
  kWrongRowCount,   // it answered another number of rows than it was given
  kRowsDiffer,      // (trial) a row differs from what its own pass gives
  kTrialRowFailed,  // (trial) a row failed on its own: nothing to compare with
};

// Whether a model's concurrent calls are gathered into one pass, decided
// by a trial when it is loaded. Example (describe()): "a pass of 2 rows
// failed: RuntimeError: shape '[1, 16]' is invalid for input of size 32".
struct BatchDecision {
  BatchOutcome outcome = BatchOutcome::kBatches;
  std::size_t rows = 0;  // rows of the trial pass (0 when nothing was tried)
  std::size_t row = 0;   // kRowsDiffer, kTrialRowFailed: the row, from 1
  std::string detail;    // the pass's error, the shape it answered, or ""

  bool batches() const { return outcome == BatchOutcome::kBatches; }
};

// A gathered pass that gave no usable rows at run time (kPassFailed or
// kWrongRowCount). Its rows were then run one by one, each caller getting
// its own result or error, and gathering stays on for the next calls.
struct BatchFailure {
  std::size_t rows = 0;
  BatchOutcome outcome = BatchOutcome::kPassFailed;
  std::string detail;  // the pass's error, or the shape it answered
};

// One line for the log, without the model's name, e.g. "a pass of 3 rows
// answered shape [1, 4]". A pass's error is cut to its last line: a
// TorchScript error tells its traceback first and the error itself last.
std::string describe(const BatchDecision& decision);
std::string describe(const BatchFailure& failure);

// Told of every BatchFailure of the model loaded with it, with the path of
// the model; called on the thread that ran the pass, after the rows were
// rerun, so it must be thread-safe and quick (it logs); what it throws is
// ignored. Empty: no one is told.
using BatchFailureObserver =
    std::function<void(const std::string& model_path, const BatchFailure& failure)>;

// Told of every pass that answers calls of the model loaded with it, with
// the model's path and the number of calls the pass serves (1 when a call
// runs alone; the trial passes made when a model is loaded count too; the
// gathering trial does not). Called on the thread that runs the pass, so
// it must be thread-safe and quick; what it throws is ignored. Empty: no
// one is told.
using PassRowsObserver = std::function<void(const std::string& model_path, std::size_t calls)>;

}  // namespace corvanel::inference
