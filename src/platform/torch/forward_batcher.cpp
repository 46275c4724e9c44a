#include "platform/torch/forward_batcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvanel::inference {

// A waiting call. Its own condition variable lets the batcher wake just
// the thread that has something to do (the new first call, or the callers
// of a finished pass) rather than every waiting caller at each event.
struct ForwardBatcher::Call {
  const std::vector<NamedInput>* inputs;
  std::chrono::steady_clock::time_point arrived;
  bool done = false;
  std::optional<Matrix> result;
  std::exception_ptr error;
  std::condition_variable wake;
};

namespace {

std::int64_t row_length(const std::vector<NamedInput>& inputs) { return inputs.front().shape[1]; }

std::string shape_text(const std::vector<std::int64_t>& shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

// The message of the exception being handled, for a BatchFailure or a
// BatchDecision.
std::string current_error_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

// Whether `out`, the answer to a pass of `rows` rows, has one row per call.
bool has_rows(const Matrix& out, std::size_t rows) {
  return !out.shape.empty() && out.shape[0] == static_cast<std::int64_t>(rows);
}

}  // namespace

bool ForwardBatcher::is_single_row(const std::vector<NamedInput>& inputs) {
  if (inputs.empty()) return false;
  const std::int64_t length = row_length(inputs);
  return std::all_of(inputs.begin(), inputs.end(), [&](const NamedInput& input) {
    return input.shape.size() == 2 && input.shape[0] == 1 && input.shape[1] == length;
  });
}

std::vector<NamedInput> stack_rows(const std::vector<const std::vector<NamedInput>*>& batch) {
  const std::vector<NamedInput>& first = *batch.front();
  std::int64_t padded = 0;
  for (const auto* inputs : batch) padded = std::max(padded, row_length(*inputs));
  const auto rows = static_cast<std::int64_t>(batch.size());

  std::vector<NamedInput> stacked;
  stacked.reserve(first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    NamedInput out{first[k].name, {rows, padded}, {}};
    std::visit(
        [&](const auto& model_values) {
          using Values = std::decay_t<decltype(model_values)>;
          Values values(static_cast<std::size_t>(rows * padded), 0);  // 0 pads
          for (std::size_t r = 0; r < batch.size(); ++r) {
            const NamedInput& input = (*batch[r])[k];
            const Values* own = std::get_if<Values>(&input.values);
            if (input.name != out.name || own == nullptr)
              throw std::invalid_argument("calls of one model differ in input '" + out.name + "'");
            std::copy(own->begin(), own->end(),
                      values.begin() + static_cast<std::ptrdiff_t>(r) * padded);
          }
          out.values = std::move(values);
        },
        first[k].values);
    stacked.push_back(std::move(out));
  }
  return stacked;
}

Matrix output_row(const Matrix& batched, std::size_t row, std::int64_t length,
                  std::int64_t padded_length) {
  Matrix out;
  out.shape = batched.shape;
  out.shape[0] = 1;
  out.cols = batched.cols;
  // Values per batch row, and per position along the second dimension.
  const std::size_t per_row = batched.values.size() / static_cast<std::size_t>(batched.shape[0]);
  std::size_t keep = per_row;
  if (batched.shape.size() >= 3 && batched.shape[1] == padded_length && length < padded_length) {
    out.shape[1] = length;
    keep = per_row / static_cast<std::size_t>(padded_length) * static_cast<std::size_t>(length);
  }
  const auto begin = batched.values.begin() + static_cast<std::ptrdiff_t>(row * per_row);
  out.values.assign(begin, begin + static_cast<std::ptrdiff_t>(keep));
  out.rows = out.cols == 0 ? 0 : keep / out.cols;
  return out;
}

ForwardBatcher::ForwardBatcher(Pass pass, BatchOptions options, FailureObserver on_failure)
    : pass_(std::move(pass)), options_(options), on_failure_(std::move(on_failure)) {}

std::size_t ForwardBatcher::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool ForwardBatcher::batching() const {
  std::lock_guard lock(mutex_);
  return can_batch_ && options_.max_batch > 1;
}

BatchDecision ForwardBatcher::decide(const std::vector<std::vector<NamedInput>>& rows) {
  if (rows.size() < 2)
    throw std::invalid_argument(
        fmt::format("a batching trial needs two rows or more, not {}", rows.size()));
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (!is_single_row(rows[k]))
      throw std::invalid_argument(
          fmt::format("batching trial row {} is not one row ([1, L] inputs)", k + 1));

  const auto trial = [&]() -> BatchDecision {
    if (options_.max_batch <= 1) return {BatchOutcome::kGatheringOff, 0, 0, ""};
    std::vector<Matrix> own;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      try {
        own.push_back(pass_(rows[k]));
      } catch (...) {
        return {BatchOutcome::kTrialRowFailed, rows.size(), k + 1, current_error_text()};
      }
    }
    std::vector<const std::vector<NamedInput>*> inputs;
    std::int64_t padded = 0;
    for (const auto& row : rows) {
      inputs.push_back(&row);
      padded = std::max(padded, row_length(row));
    }
    Matrix out;
    try {
      out = pass_(stack_rows(inputs));
    } catch (...) {
      return {BatchOutcome::kPassFailed, rows.size(), 0, current_error_text()};
    }
    if (!has_rows(out, rows.size()))
      return {BatchOutcome::kWrongRowCount, rows.size(), 0, shape_text(out.shape)};
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (!same_scores(output_row(out, k, row_length(rows[k]), padded), own[k]))
        return {BatchOutcome::kRowsDiffer, rows.size(), k + 1, ""};
    return {BatchOutcome::kBatches, rows.size(), 0, ""};
  };
  BatchDecision decision = trial();
  std::lock_guard lock(mutex_);
  can_batch_ = decision.batches();
  return decision;
}

void ForwardBatcher::run_single(const Pass& pass, Call& call) {
  try {
    call.result = pass(*call.inputs);
  } catch (...) {
    call.error = std::current_exception();
  }
}

void ForwardBatcher::run_batch(const std::vector<Call*>& batch) {
  if (batch.size() == 1) return run_single(pass_, *batch.front());

  std::vector<const std::vector<NamedInput>*> inputs;
  for (const Call* call : batch) inputs.push_back(call->inputs);
  std::int64_t padded = 0;
  for (const auto* in : inputs) padded = std::max(padded, row_length(*in));
  BatchFailure failure{batch.size(), BatchOutcome::kPassFailed, ""};
  try {
    const Matrix out = pass_(stack_rows(inputs));
    if (has_rows(out, batch.size())) {
      for (std::size_t r = 0; r < batch.size(); ++r)
        batch[r]->result = output_row(out, r, row_length(*batch[r]->inputs), padded);
      return;
    }
    failure.outcome = BatchOutcome::kWrongRowCount;
    failure.detail = shape_text(out.shape);
  } catch (...) {
    failure.detail = current_error_text();
  }
  // No usable rows (a passing failure, such as memory short for the
  // gathered pass, or one bad row spoiling the others): each call gets its
  // own pass, and so its own result or error. Gathering stays on: the
  // load-time trial showed that the model takes batches.
  for (Call* call : batch) {
    call->result.reset();
    run_single(pass_, *call);
  }
  if (!on_failure_) return;
  try {
    on_failure_(failure);
  } catch (...) {
    // Telling is best effort: the callers have their results.
  }
}

void ForwardBatcher::tell_pass(std::size_t calls) const {
  if (!on_pass_) return;
  try {
    on_pass_(calls);
  } catch (...) {
    // Telling is best effort.
  }
}

void ForwardBatcher::wake_first() {
  if (!queue_.empty()) queue_.front()->wake.notify_one();
}

Matrix ForwardBatcher::forward(const std::vector<NamedInput>& inputs) {
  if (options_.max_batch <= 1 || !is_single_row(inputs)) {
    tell_pass(1);
    return pass_(inputs);
  }

  Call self{&inputs, std::chrono::steady_clock::now(), false, std::nullopt, nullptr, {}};
  std::unique_lock lock(mutex_);
  if (!can_batch_) {
    lock.unlock();
    tell_pass(1);
    return pass_(inputs);
  }
  queue_.push_back(&self);
  if (queue_.size() >= options_.max_batch) wake_first();  // its batch is full

  while (!self.done) {
    const bool leads = !queue_.empty() && queue_.front() == &self;
    if (!leads || running_ >= options_.max_parallel) {
      self.wake.wait(lock);
      continue;
    }
    // Leading with a pass free: run now when nothing else is running (a
    // lone call waits for nothing); else give others the window to join.
    const auto deadline = self.arrived + options_.window;
    if (running_ > 0 && queue_.size() < options_.max_batch &&
        std::chrono::steady_clock::now() < deadline) {
      self.wake.wait_until(lock, deadline);
      continue;
    }
    const std::size_t take = can_batch_ ? std::min(queue_.size(), options_.max_batch) : 1;
    std::vector<Call*> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    ++running_;
    wake_first();  // the new first call leads the next batch
    lock.unlock();
    tell_pass(batch.size());
    run_batch(batch);
    lock.lock();
    --running_;
    // Woken under the lock: a caller cannot leave (and its Call end) before
    // this thread lets the lock go.
    for (Call* call : batch) {
      call->done = true;
      if (call != &self) call->wake.notify_one();
    }
    wake_first();  // a pass is free
  }
  lock.unlock();
  if (self.error) std::rethrow_exception(self.error);
  return std::move(*self.result);
}

}  // namespace corvanel::inference
