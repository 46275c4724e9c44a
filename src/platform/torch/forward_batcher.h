#pragma once
// Dynamic batching of model calls: concurrent single-row calls of one model
// are gathered and run as one forward pass, each caller getting its own
// row back. Includes nothing of libtorch: the pass itself is a function
// given by the engine (and by tests).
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
// once. A model that cannot take a batch (its pass fails for N > 1, or
// answers with the wrong number of rows) is then called one row at a time
// from there on; the calls of the failed batch are rerun singly, so each
// caller still gets its own result or its own error.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/torch/engine.h"

namespace corvanel::inference {

class ForwardBatcher {
 public:
  using Pass = std::function<Matrix(const std::vector<NamedInput>&)>;

  // `pass` runs one forward pass; it must be thread-safe. A max_batch of 1
  // turns gathering off (every call runs its own pass).
  ForwardBatcher(Pass pass, BatchOptions options);

  // The result of `inputs` (one row, as above), as pass(inputs) would give
  // it. Calls that are not one row go straight to the pass. Throws what the
  // pass throws for this call. Thread-safe.
  Matrix forward(const std::vector<NamedInput>& inputs);

  // False once the model was found unable to take a batch.
  bool batching() const;

  // Whether `inputs` is one row that can join a batch: every input [1, L].
  static bool is_single_row(const std::vector<NamedInput>& inputs);

 private:
  struct Call;

  // Runs `batch` (non-empty) as one pass and hands every call its result.
  void run_batch(const std::vector<Call*>& batch);
  static void run_single(const Pass& pass, Call& call);

  // Wakes the first waiting call, if any: it leads the next batch. Called
  // with mutex_ held when the queue's head changes, its batch fills, or a
  // pass ends.
  void wake_first();

  Pass pass_;
  const BatchOptions options_;
  mutable std::mutex mutex_;
  std::deque<Call*> queue_;          // calls waiting for a pass, oldest first
  std::size_t running_ = 0;          // passes running now
  bool can_batch_ = true;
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
