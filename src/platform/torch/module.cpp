// The one translation unit that includes libtorch.
#include "platform/torch/module.h"

#include <ATen/Parallel.h>
#include <ATen/autocast_mode.h>
#include <fmt/format.h>
#include <torch/csrc/jit/passes/freeze_module.h>
#include <torch/csrc/jit/passes/frozen_graph_optimizations.h>
#include <torch/script.h>
#include <torch/version.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>

#include "platform/metrics/model_time.h"
#include "platform/torch/agreement.h"
#include "platform/torch/cpu_isa.h"
#include "platform/torch/forward_batcher.h"
#include "platform/torch/runtime_settings.h"

namespace corvanel::inference {

namespace {

// Runs TorchScript models through libtorch, turning named inputs into tensors and the model's
// answer into a Matrix. load() builds an Impl and hands its batcher a function that calls
// Impl::pass; forward() enters the batcher, which calls back into pass and so into Impl::run, on
// the thread of the caller leading the batch. decide_variant() goes around the batcher and calls
// run with an explicit form and precision, then replaces the module and the bfloat16 flag that
// pass reads without a lock. It therefore has to finish before the model serves, and before
// decide_batching(), whose trial passes use whichever form is installed by then.
std::atomic<std::size_t> g_calls_in_progress{0};

// Operator threads are a per-thread setting of the OpenMP runtime: apply
// the process's (runtime_settings.h) on the calling thread when it
// differs.
void apply_intra_op_threads() {
  const int wanted = intra_op_threads();
  if (at::get_num_threads() != wanted) at::set_num_threads(wanted);
}

// Gives the message without the C++ backtrace that c10::Error appends to what().
std::string describe(const c10::Error& error) { return error.what_without_backtrace(); }

// Copies one input into a tensor of its own, after checking that the shape's product equals the
// number of values: [2, 3] needs six. An empty shape counts as one value (a scalar), and a zero
// dimension asks for none.
torch::Tensor to_tensor(const NamedInput& input) {
  std::int64_t count = 1;
  for (std::int64_t d : input.shape) {
    // Two negative dimensions would multiply to a positive count: [-2, -3] would match six values
    // and pass the check below.
    if (d < 0)
      throw std::runtime_error(fmt::format("input '{}' has a negative dimension", input.name));
    count *= d;
  }
  return std::visit(
      [&](const auto& values) -> torch::Tensor {
        using T = typename std::decay_t<decltype(values)>::value_type;
        // from_blob takes the shape at its word, so a product larger than the vector would make
        // clone() read past its end.
        if (static_cast<std::int64_t>(values.size()) != count)
          throw std::runtime_error(fmt::format("input '{}' has {} values for shape [{}]",
                                               input.name, values.size(),
                                               fmt::join(input.shape, ", ")));
        const auto dtype = std::is_same_v<T, double> ? torch::kFloat64 : torch::kInt64;
        // from_blob only borrows the vector's memory; clone() gives the tensor its own copy, so
        // nothing the model does can reach the caller's values. The const_cast is there because
        // from_blob takes a non-const pointer; clone() only reads through it.
        return torch::from_blob(const_cast<T*>(values.data()), input.shape, dtype).clone();
      },
      input.values);
}

// Picks the scores out of the output kinds accepted here. A container of the right kind without a
// tensor in the expected place falls through to the throw at the end, which names the kind
// returned.
torch::Tensor output_tensor(const c10::IValue& output) {
  if (output.isTensor()) return output.toTensor();
  if (output.isTuple()) {
    const auto& elements = output.toTupleRef().elements();
    if (!elements.empty() && elements[0].isTensor()) return elements[0].toTensor();
  } else if (output.isList()) {
    const auto list = output.toList();
    if (list.size() > 0 && list.get(0).isTensor()) return list.get(0).toTensor();
  } else if (output.isGenericDict()) {
    const auto dict = output.toGenericDict();
    const auto found = dict.find(c10::IValue(std::string("logits")));
    if (found != dict.end() && found->value().isTensor()) return found->value().toTensor();
  }
  throw std::runtime_error("forward() returned " + output.tagKind() +
                           ", not a tensor, a tuple or list starting with a tensor, "
                           "or a dict with \"logits\"");
}

// Runs its scope's operators in bfloat16 where libtorch's mixed
// precision says they may (matrix products first), when `on`; restores the
// thread's previous setting at its end.
class BFloat16Scope {
 public:
  // When `on` is false the thread's autocast state is neither read nor changed, so a setting
  // already in force stays.
  explicit BFloat16Scope(bool on) : on_(on) {
    if (!on_) return;
    was_enabled_ = at::autocast::is_cpu_enabled();
    was_type_ = at::autocast::get_autocast_cpu_dtype();
    at::autocast::set_autocast_cpu_dtype(at::kBFloat16);
    at::autocast::set_cpu_enabled(true);
  }
  // Also runs when the pass throws. The setting belongs to the thread, which is the caller's, so
  // leaving it on would make that thread's later float32 passes compute in bfloat16.
  ~BFloat16Scope() {
    if (!on_) return;
    at::autocast::set_cpu_enabled(was_enabled_);
    at::autocast::set_autocast_cpu_dtype(was_type_);
    at::autocast::clear_cache();  // weights cast for this call only
  }
  BFloat16Scope(const BFloat16Scope&) = delete;
  BFloat16Scope& operator=(const BFloat16Scope&) = delete;

 private:
  bool on_;
  bool was_enabled_ = false;
  at::ScalarType was_type_ = at::kBFloat16;
};

// A frozen copy of `module` (attributes folded into constants, the graph
// optimised as torch::jit::freeze does). torch::jit::freeze of libtorch
// 1.13 optimises the graph of the module it is given rather than of its
// copy, which would change the plain module's arithmetic: this one leaves
// `module` as it was.
torch::jit::Module frozen_copy(const torch::jit::Module& module) {
  torch::jit::Module frozen = torch::jit::freeze_module(module);
  // The graph comes from the frozen copy's own forward, so the optimisation below rewrites that
  // copy and not the module passed in.
  std::shared_ptr<torch::jit::Graph> graph = frozen.get_method("forward").graph();
  // `true` also allows rewrites that may change results by rounding, one reason a candidate is
  // compared with the plain module before it serves.
  torch::jit::OptimizeFrozenGraph(graph, true);
  return frozen;
}

}  // namespace

std::string describe(const VariantDecision& d) {
  std::string line = d.optimized ? "optimised graph, " : "plain graph, ";
  line += to_string(d.precision);
  // The share is shown even when bfloat16 was refused: 49 agreeing of 50 rows reads "98.0% of 50
  // rows". Requiring rows > 0 also keeps the division from having a zero divisor.
  if (d.asked == Precision::kBFloat16 && d.rows > 0)
    line += fmt::format(" ({:.1f}% of {} rows keep their float32 {})",
                        100.0 * static_cast<double>(d.agreeing) / static_cast<double>(d.rows),
                        d.rows, d.agreement == RowAgreement::kTopClass ? "top class" : "direction");
  if (!d.detail.empty()) line += " (" + d.detail + ")";
  return line;
}

// What a loaded model owns. `module` and `bfloat16` form a pair that pass() reads without a lock,
// so they may change only while no pass runs. `batcher` is declared last and so destroyed first,
// before the members its pass function uses.
struct TorchModule::Impl {
  std::string path;
  // The module that serves: the plain one, or the form decide_variant()
  // chose. Calling a TorchScript method concurrently is supported;
  // `mutable` because Module::forward is not declared const and
  // decide_variant() replaces it before the model serves.
  mutable torch::jit::Module module;
  mutable bool bfloat16 = false;  // passes run in bfloat16
  LoadOptions options;
  // Parallel to arg_defaults: index i in both is the argument at position i of forward(), not
  // counting self. run() relies on this to place inputs and defaults.
  std::vector<std::string> arg_names;
  // Per argument, its default value from forward()'s signature, if any.
  std::vector<std::optional<c10::IValue>> arg_defaults;
  // Gathers concurrent single-row calls; runs pass().
  std::unique_ptr<ForwardBatcher> batcher;

  // One forward pass of exactly `inputs`.
  Matrix pass(const std::vector<NamedInput>& inputs) const { return run(module, bfloat16, inputs); }
  // One forward pass of `inputs` on `form`, in bfloat16 when asked.
  Matrix run(torch::jit::Module& form, bool in_bfloat16,
             const std::vector<NamedInput>& inputs) const;
};

TorchModule::TorchModule(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
TorchModule::~TorchModule() = default;

std::unique_ptr<TorchModule> TorchModule::load(const std::string& path,
                                               const LoadOptions& options) {
  apply_intra_op_threads();
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->options = options;
  // Checked before the archive is read, and outside the try block so that the message is not
  // wrapped in a second "Cannot load".
  if (options.precision == Precision::kBFloat16) {
    const std::string refusal = bfloat16_refusal();
    if (!refusal.empty())
      throw std::runtime_error(fmt::format(
          "Cannot load TorchScript model '{}' in bfloat16: {}; ask for float32", path, refusal));
  }
  try {
    impl->module = torch::jit::load(path, torch::kCPU);
    // Turns off training behaviour such as dropout; with it, two passes over the same input could
    // differ and the load-time comparisons would mean nothing.
    impl->module.eval();
    const auto method = impl->module.find_method("forward");
    if (!method) throw std::runtime_error("it has no forward() method");
    const auto& arguments = method->function().getSchema().arguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) {  // 0 is self
      impl->arg_names.push_back(arguments[i].name());
      const auto& fallback = arguments[i].default_value();
      // Pushes an entry even without a default, to keep both vectors the same length. A default of
      // None is stored as a present value holding None, which is different from nullopt, "no
      // default".
      impl->arg_defaults.push_back(fallback ? std::optional<c10::IValue>(*fallback) : std::nullopt);
    }
  } catch (const c10::Error& error) {
    // c10::Error derives from std::exception, so it has to be caught first for its backtrace to be
    // left out.
    throw std::runtime_error(
        fmt::format("Cannot load TorchScript model '{}': {}", path, describe(error)));
  } catch (const std::exception& error) {
    throw std::runtime_error(
        fmt::format("Cannot load TorchScript model '{}': {}", path, error.what()));
  }
  // A raw pointer is enough: the Impl stays at its heap address when the unique_ptr is moved
  // below, and it owns the batcher holding this pointer.
  const Impl* loaded = impl.get();
  ForwardBatcher::FailureObserver on_failure;
  // Wrapped only when set: a lambda around an empty observer would itself count as non-empty, and
  // the batcher would call it after each failed gathered pass.
  if (options.on_batch_failure)
    on_failure = [path, observer = options.on_batch_failure](const BatchFailure& failure) {
      observer(path, failure);
    };
  impl->batcher = std::make_unique<ForwardBatcher>(
      [loaded](const std::vector<NamedInput>& inputs) { return loaded->pass(inputs); },
      options.batching, std::move(on_failure));
  if (options.on_pass_rows)
    impl->batcher->observe_passes(
        [path, observer = options.on_pass_rows](std::size_t calls) { observer(path, calls); });
  // make_unique cannot reach the private constructor, hence the plain `new`.
  return std::unique_ptr<TorchModule>(new TorchModule(std::move(impl)));
}

Matrix TorchModule::forward(const std::vector<NamedInput>& inputs) const {
  const metrics::ModelCallTimer
      model_time;  // the request's "model" time, waiting for a batch included
  // Counts by scope, so the gauge goes down again when the batcher rethrows a pass's error.
  // Relaxed order is enough, as no other data is published through the counter.
  struct InProgress {
    InProgress() { g_calls_in_progress.fetch_add(1, std::memory_order_relaxed); }
    ~InProgress() { g_calls_in_progress.fetch_sub(1, std::memory_order_relaxed); }
  } in_progress;
  // The batcher keeps only a pointer to `inputs` while the call waits; that holds because this
  // call does not return before its result or error is ready.
  return impl_->batcher->forward(inputs);
}

std::size_t calls_in_progress() { return g_calls_in_progress.load(std::memory_order_relaxed); }

BatchDecision TorchModule::decide_batching(const std::vector<std::vector<NamedInput>>& rows) const {
  return impl_->batcher->decide(rows);
}

bool TorchModule::batching() const { return impl_->batcher->batching(); }

// Compares candidates with the plain module and installs the winner at the end. In each stage
// `why` is the verdict: empty means accepted, otherwise it becomes a note in `detail`. A candidate
// that throws a standard exception is refused in the same way, so it does not stop the model from
// loading.
VariantDecision TorchModule::decide_variant(
    const std::vector<std::vector<NamedInput>>& trials,
    const std::vector<std::vector<NamedInput>>& sample) const {
  Impl& impl = *impl_;
  VariantDecision decision;
  decision.asked = impl.options.precision;
  decision.optimize_asked = impl.options.optimize;
  // With nothing faster asked for, the trials are not run at all and the default decision (plain
  // graph, float32) stands.
  if (!impl.options.optimize && impl.options.precision == Precision::kFloat32) return decision;

  std::vector<Matrix> plain;
  // Outside any try block: a trial failing on the plain module goes to the caller, since there is
  // then no reference to compare with.
  for (const auto& trial : trials) plain.push_back(impl.run(impl.module, false, trial));
  // A candidate's outputs on the trials, altered as tests ask.
  auto outputs_of = [&](torch::jit::Module& form, bool in_bfloat16,
                        const std::vector<std::vector<NamedInput>>& rows) {
    std::vector<Matrix> outputs;
    for (const auto& row : rows) {
      outputs.push_back(impl.run(form, in_bfloat16, row));
      if (impl.options.alter_candidate_output) impl.options.alter_candidate_output(outputs.back());
    }
    return outputs;
  };
  // Keeps the text after the last newline, because a TorchScript error puts its traceback first
  // and the error itself last.
  auto reason = [](const std::exception& error) {
    std::string text = error.what();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  };
  std::vector<std::string> notes;

  // `serving` moves to an accepted candidate while impl.module stays the plain one until the end;
  // the bfloat16 stage may still need to freeze it.
  torch::jit::Module serving = impl.module;
  if (impl.options.optimize) {
    std::string why;
    try {
      if (impl.options.before_optimizing) impl.options.before_optimizing();
      torch::jit::Module frozen = frozen_copy(impl.module);
      torch::jit::Module candidate = torch::jit::optimize_for_inference(frozen);
      const std::vector<Matrix> outputs = outputs_of(candidate, false, trials);
      for (std::size_t t = 0; t < trials.size() && why.empty(); ++t) {
        // Shape comes first: the value loop below indexes the candidate's values by the plain
        // output's size, which is valid only for equal shapes. The first difference found ends the
        // comparison.
        why = shape_difference(plain[t], outputs[t]);
        if (why.empty()) why = top_class_difference(plain[t], outputs[t]);
        for (std::size_t i = 0; i < plain[t].values.size() && why.empty(); ++i)
          if (!values_close(plain[t].values[i], outputs[t].values[i]))
            why = fmt::format("value {} is {} instead of {}", i + 1, outputs[t].values[i],
                              plain[t].values[i]);
        if (!why.empty()) why = fmt::format("on trial {}, {}", t + 1, why);
      }
      if (why.empty()) serving = candidate;
    } catch (const c10::Error& error) {
      // run() already turns libtorch's errors into std::runtime_error, so a c10::Error arriving
      // here comes from freezing or optimising the graph.
      why = "optimisation failed: " + describe(error);
    } catch (const std::exception& error) {
      why = std::string("optimisation failed: ") + reason(error);
    }
    if (why.empty())
      decision.optimized = true;
    else
      notes.push_back("optimised graph not used: " + why);
  }

  if (impl.options.precision == Precision::kBFloat16) {
    const RowAgreement agreement = impl.options.agreement;
    decision.agreement = agreement;
    std::string why;
    try {
      // The optimised graph when it serves, else a frozen one: its weights
      // are constants, which bfloat16 passes cast without keeping a copy
      // per thread.
      torch::jit::Module candidate = decision.optimized ? serving : frozen_copy(impl.module);
      const std::vector<Matrix> outputs = outputs_of(candidate, true, trials);
      // Unlike the check of the optimised graph, this loop goes on after a difference, so that the
      // share covers every trial row; `why` keeps the first difference only.
      for (std::size_t t = 0; t < trials.size(); ++t) {
        std::string difference = shape_difference(plain[t], outputs[t]);
        if (difference.empty()) difference = row_difference(agreement, plain[t], outputs[t]);
        if (!difference.empty() && why.empty())
          why = fmt::format("on trial {}, {}", t + 1, difference);
        decision.rows += plain[t].rows;
        decision.agreeing += agreeing_rows(agreement, plain[t], outputs[t]);
      }
      const std::vector<Matrix> sampled = outputs_of(candidate, true, sample);
      for (std::size_t s = 0; s < sample.size(); ++s) {
        // Sample rows are compared with the float32 form accepted so far, the optimised graph if
        // it serves, whereas trial rows are compared with the plain module. A sample that fails
        // here refuses bfloat16 instead of throwing to the caller.
        const Matrix reference = impl.run(serving, false, sample[s]);
        decision.rows += reference.rows;
        decision.agreeing += agreeing_rows(agreement, reference, sampled[s]);
      }
      // With no rows at all the share counts as 1, avoiding 0/0, and does not stand against
      // bfloat16.
      const double share = decision.rows == 0 ? 1.0
                                              : static_cast<double>(decision.agreeing) /
                                                    static_cast<double>(decision.rows);
      // A trial difference has already refused bfloat16 whatever the share. Otherwise, of 4154
      // rows, 4133 agreeing (0.99494) is too few and 4134 (0.99519) is enough.
      if (why.empty() && share < kBFloat16MinAgreement)
        why = fmt::format("{} of {} rows {}, fewer than {}%", decision.agreeing, decision.rows,
                          agreement == RowAgreement::kTopClass
                              ? "keep their top class"
                              : fmt::format("keep their direction (cosine {})", kBFloat16MinCosine),
                          100.0 * kBFloat16MinAgreement);
      if (why.empty()) serving = candidate;
    } catch (const c10::Error& error) {
      why = describe(error);
    } catch (const std::exception& error) {
      why = reason(error);
    }
    if (why.empty())
      decision.precision = Precision::kBFloat16;
    else
      notes.push_back("bfloat16 not used: " + why);
  }

  // Form and precision are installed together, once both stages are over, so a plain trial that
  // throws leaves the module as it was.
  impl.module = serving;
  impl.bfloat16 = decision.precision == Precision::kBFloat16;
  decision.detail = fmt::format("{}", fmt::join(notes, "; "));
  return decision;
}

// Places the inputs by name into forward()'s positional order, fills the gaps with defaults, runs
// `form` and copies its output into a Matrix. Every standard exception, input mistakes included,
// leaves with the model's path in front.
Matrix TorchModule::Impl::run(torch::jit::Module& form, bool in_bfloat16,
                              const std::vector<NamedInput>& inputs) const {
  const std::vector<std::string>& names = arg_names;
  try {
    // Applied on each pass because the thread setting is per thread and the pass may run on a
    // caller's thread that has run no model yet.
    apply_intra_op_threads();
    c10::InferenceMode inference_mode;
    const BFloat16Scope precision(in_bfloat16);
    std::vector<c10::IValue> arguments(names.size());
    // Tracked apart from `arguments`, whose empty slots hold None: None is also a valid default,
    // so a slot's value cannot tell whether the input was given.
    std::vector<bool> given(names.size(), false);
    for (const NamedInput& input : inputs) {
      const auto at = std::find(names.begin(), names.end(), input.name);
      if (at == names.end())
        throw std::runtime_error(fmt::format("forward() has no argument '{}' (arguments: {})",
                                             input.name, fmt::join(names, ", ")));
      // The position in `names` decides the slot, not the order of arrival: with names {a, b},
      // inputs sent as b, a fill slots 1 and 0.
      const auto index = static_cast<std::size_t>(at - names.begin());
      if (given[index]) throw std::runtime_error(fmt::format("input '{}' given twice", input.name));
      given[index] = true;
      arguments[index] = to_tensor(input);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (given[i]) continue;
      if (!arg_defaults[i])
        throw std::runtime_error(fmt::format("input '{}' is missing", names[i]));
      arguments[i] = *arg_defaults[i];
    }

    // float64 holds every floating output exactly: the caller ranks the
    // scores as the model's own type does.
    const torch::Tensor output =
        output_tensor(form.forward(std::move(arguments))).to(torch::kFloat64).contiguous();
    Matrix result;
    result.shape.assign(output.sizes().begin(), output.sizes().end());
    const auto count = static_cast<std::size_t>(output.numel());
    // An output of shape [2, 5, 3] has 30 values, so 3 columns and 10 rows. A scalar has no last
    // dimension and becomes one row of one column; a last dimension of 0 gives no rows rather than
    // a division by zero.
    result.cols = output.dim() == 0 ? 1 : static_cast<std::size_t>(output.size(-1));
    result.rows = result.cols == 0 ? 0 : count / result.cols;
    // Reads `count` consecutive doubles, which needs both conversions above: to float64 for the
    // element type and contiguous() for row-major order without gaps. The copy lets the result
    // outlive the tensor.
    result.values.assign(output.data_ptr<double>(), output.data_ptr<double>() + count);
    return result;
  } catch (const c10::Error& error) {
    throw std::runtime_error(fmt::format("Model '{}' failed: {}", path, describe(error)));
  } catch (const std::exception& error) {
    throw std::runtime_error(fmt::format("Model '{}' failed: {}", path, error.what()));
  }
}

std::vector<std::string> TorchModule::input_names() const { return impl_->arg_names; }
// The reference is valid only as long as this module lives.
const std::string& TorchModule::path() const { return impl_->path; }

// Built from the header macros, so it tells the version this code was compiled against.
std::string libtorch_version() {
  return fmt::format("{}.{}.{}", TORCH_VERSION_MAJOR, TORCH_VERSION_MINOR, TORCH_VERSION_PATCH);
}

}  // namespace corvanel::inference
