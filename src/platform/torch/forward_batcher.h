#pragma once
// Dynamic batching of model calls: concurrent single-row calls of one model
// are gathered and run as one forward pass, each caller getting its own
// row back. Includes nothing of libtorch: the pass itself is a function
// given by TorchModule (module.h) and by tests.
//
// A call is one row: every input has shape [1, L] (its own L). A batch of
// N calls is run as inputs of shape [N, Lmax], each row padded with 0 up to
// the longest (0 is the padding id and the "no token" mask value of the
// model formats served here). The output must have N as its first
// dimension; row i is cut out for call i, and an output of three or more
// dimensions whose second dimension is Lmax (scores per token) is cut back
// to the call's own L, so that each caller sees exactly the shape a pass of
// its own would have given.
//
// When a batch is gathered: a call that finds no pass of the model running
// is run at once, so a lone request waits for nothing. While passes are
// running, the first waiting call waits at most `window` for others to
// join, up to `max_batch` calls, and at most `max_parallel` passes run at
// once.
//
// Whether a model takes batches at all is decided once, by decide(), when
// it is loaded: a model whose trial fails, answers another number of rows
// or answers other values than its single-row passes is called one row at
// a time from then on. A model not tried gathers its calls. At run time, a
// gathered pass that throws (a passing std::bad_alloc as much as a broken
// row) or answers the wrong number of rows has its calls rerun one by one,
// so that each caller still gets its own result or its own error; the
// observer is told, and gathering stays on.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/torch/batching.h"
#include "platform/torch/tensors.h"

namespace corvanel::inference {

class ForwardBatcher {
 public:
  using Pass = std::function<Matrix(const std::vector<NamedInput>&)>;
  using FailureObserver = std::function<void(const BatchFailure&)>;
  // Told of each pass forward() runs, with the number of calls it serves
  // (1 when a call runs alone), on the thread that runs it.
  using PassObserver = std::function<void(std::size_t calls)>;

  // `pass` runs one forward pass; it must be thread-safe. A max_batch of 1
  // turns gathering off (every call runs its own pass). `on_failure`, when
  // set, is told of each gathered pass that gave no usable rows, on the
  // thread that ran it, after its calls were rerun; what it throws is
  // ignored.
  ForwardBatcher(Pass pass, BatchOptions options, FailureObserver on_failure = {});

  // The trial at load (TorchModule::decide_batching tells what it
  // compares): decides whether calls are gathered from now on, and says
  // why. With max_batch 1 nothing is run (kGatheringOff). Throws
  // std::invalid_argument unless `rows` are two or more single rows. Not
  // to be called while forward() runs.
  BatchDecision decide(const std::vector<std::vector<NamedInput>>& rows);

  // The result of `inputs` (one row, as above), as pass(inputs) would give
  // it. Calls that are not one row go straight to the pass. Throws what the
  // pass throws for this call. Thread-safe.
  Matrix forward(const std::vector<NamedInput>& inputs);

  // Whether calls are gathered: gathering is on and decide() did not find
  // the model unable to take a batch.
  bool batching() const;

  // Sets the observer of passes; not to be called while forward() runs.
  // What it throws is ignored.
  void observe_passes(PassObserver observer) { on_pass_ = std::move(observer); }

  // Calls waiting for a pass now (not those in a running pass). For
  // observers: the count may change as soon as it is read.
  std::size_t waiting() const;

  // Whether `inputs` is one row that can join a batch: every input [1, L].
  static bool is_single_row(const std::vector<NamedInput>& inputs);

 private:
  struct Call;

  // Runs `batch` (non-empty) as one pass and hands every call its result;
  // when the pass gives no usable rows, runs each call on its own and tells
  // the observer.
  void run_batch(const std::vector<Call*>& batch);
  static void run_single(const Pass& pass, Call& call);

  // Wakes the first waiting call, if any: it leads the next batch. Called
  // with mutex_ held when the queue's head changes, its batch fills, or a
  // pass ends.
  void wake_first();

  // Tells the pass observer, if any, of a pass serving `calls` calls.
  void tell_pass(std::size_t calls) const;

  Pass pass_;
  const BatchOptions options_;
  const FailureObserver on_failure_;
  PassObserver on_pass_;
  mutable std::mutex mutex_;
  std::deque<Call*> queue_;  // calls waiting for a pass, oldest first
  std::size_t running_ = 0;  // passes running now
  bool can_batch_ = true;    // false once decide() found it cannot
};

// The inputs of `batch` stacked into [N, Lmax], padded with 0. Every input
// list names the same inputs in the same order with the same value type
// (std::invalid_argument otherwise).
std::vector<NamedInput> stack_rows(const std::vector<const std::vector<NamedInput>*>& batch);

// Row `row` of a batched output, as a single-row pass would have shaped it
// for a call whose inputs were `length` long in a batch padded to
// `padded_length`.
Matrix output_row(const Matrix& batched, std::size_t row, std::int64_t length,
                  std::int64_t padded_length);

}  // namespace corvanel::inference
