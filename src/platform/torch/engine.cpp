// The one translation unit that includes libtorch.
#include "platform/torch/engine.h"
#include "platform/metrics/model_time.h"
#include "platform/torch/forward_batcher.h"

#include <ATen/Parallel.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <torch/script.h>
#include <torch/version.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace corvanel::inference {

namespace {

// Atomic because each thread that runs a pass reads it, possibly while set_intra_op_threads
// writes. Relaxed order is enough, since no other data is published through it.
std::atomic<int> g_intra_op_threads{1};
// These three have no lock, so a setter running beside load() would be a data race. A loaded model
// keeps the observers it captured; replacing them here does not reach it.
BatchOptions g_batching;                        // set at start-up, before models load
BatchFailureObserver g_batch_failure_observer;  // likewise
PassRowsObserver g_pass_observer;               // likewise
// Used up by whichever comes first, ensure_configured or configure_runtime.
std::once_flag g_configured;

// Operator threads are a per-thread setting of the OpenMP runtime: apply
// ours on the calling thread when it differs.
void apply_intra_op_threads() {
  const int wanted = g_intra_op_threads.load(std::memory_order_relaxed);
  if (at::get_num_threads() != wanted) at::set_num_threads(wanted);
}

// Leaves out the C++ backtrace that what() would add to the message.
std::string describe(const c10::Error& error) { return error.what_without_backtrace(); }

// OpenBLAS entry points, looked up in the process (libtorch loads the
// system BLAS); null when the BLAS in use is not OpenBLAS.
template <typename Fn>
Fn blas_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// One BLAS thread per model call, unless the operator said otherwise.
void configure_blas_default() {
  const char* chosen = std::getenv("OPENBLAS_NUM_THREADS");
  // A variable set to the empty string counts as not set.
  if (chosen == nullptr || *chosen == '\0') set_blas_threads(1);
}

// Applies the default BLAS threads once, before the first model is loaded
// or the runtime described, unless configure_runtime did it.
void ensure_configured() {
  std::call_once(g_configured, [] { configure_blas_default(); });
}

torch::Tensor to_tensor(const NamedInput& input) {
  // Starting from 1 makes the empty shape a scalar with one value; [2, 3] asks for 6 values and
  // [0, 5] for none.
  std::int64_t count = 1;
  for (std::int64_t d : input.shape) {
    if (d < 0)
      throw std::runtime_error(fmt::format("input '{}' has a negative dimension", input.name));
    count *= d;
  }
  return std::visit(
      [&](const auto& values) -> torch::Tensor {
        using T = typename std::decay_t<decltype(values)>::value_type;
        // Must come before from_blob, which is not told the buffer's length and would let a shape
        // that is too large read past its end.
        if (static_cast<std::int64_t>(values.size()) != count)
          throw std::runtime_error(fmt::format("input '{}' has {} values for shape [{}]",
                                               input.name, values.size(),
                                               fmt::join(input.shape, ", ")));
        // Every element type but double is taken as int64, so another alternative in the variant
        // of NamedInput::values needs its own dtype here.
        const auto dtype = std::is_same_v<T, double> ? torch::kFloat64 : torch::kInt64;
        // from_blob only borrows the caller's memory; clone() gives the tensor its own, so the
        // model cannot write into the const input. The cast is there because from_blob takes a
        // non-const pointer.
        return torch::from_blob(const_cast<T*>(values.data()), input.shape, dtype).clone();
      },
      input.values);
}

// Finds the scores in what forward() returned: the tensor itself, the first element of a tuple or
// list, or the "logits" entry of a dict. Later elements are ignored, and an empty container or a
// first element of another type ends in the error.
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

}  // namespace

// The batcher's callback holds a plain pointer to this object, so it must stay at one address; it
// therefore lives behind a unique_ptr. The batcher is declared last so that it is destroyed first,
// while the module and argument lists its passes use still exist.
struct TorchModule::Impl {
  std::string path;
  // Calling a TorchScript method concurrently is supported; `mutable` only
  // because Module::forward is not declared const.
  mutable torch::jit::Module module;
  // Leaves out self. The same index means the same argument here, in arg_defaults and in the
  // argument list that pass() builds.
  std::vector<std::string> arg_names;
  // Per argument, its default value from forward()'s signature, if any.
  std::vector<std::optional<c10::IValue>> arg_defaults;
  // Gathers concurrent single-row calls; runs pass().
  std::unique_ptr<ForwardBatcher> batcher;

  // One forward pass of exactly `inputs`.
  Matrix pass(const std::vector<NamedInput>& inputs) const;
};

TorchModule::TorchModule(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
TorchModule::~TorchModule() = default;

// Reads the module and the signature of forward() first, then builds the batcher around pass(). A
// failure in the first part is rethrown as std::runtime_error naming the path.
std::unique_ptr<TorchModule> TorchModule::load(const std::string& path) {
  ensure_configured();
  apply_intra_op_threads();
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  try {
    impl->module = torch::jit::load(path, torch::kCPU);
    // Evaluation mode switches dropout off and makes batch normalisation use its stored
    // statistics; otherwise a row's result could change from pass to pass or with its neighbours.
    impl->module.eval();
    const auto method = impl->module.find_method("forward");
    if (!method) throw std::runtime_error("it has no forward() method");
    const auto& arguments = method->function().getSchema().arguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) {  // 0 is self
      impl->arg_names.push_back(arguments[i].name());
      const auto& fallback = arguments[i].default_value();
      impl->arg_defaults.push_back(fallback ? std::optional<c10::IValue>(*fallback) : std::nullopt);
    }
  } catch (const c10::Error& error) {
    throw std::runtime_error(
        fmt::format("Cannot load TorchScript model '{}': {}", path, describe(error)));
  } catch (const std::exception& error) {
    throw std::runtime_error(
        fmt::format("Cannot load TorchScript model '{}': {}", path, error.what()));
  }
  // Stays valid after impl is moved into the TorchModule, since the move hands over ownership and
  // leaves the object where it is.
  const Impl* loaded = impl.get();
  ForwardBatcher::FailureObserver on_failure;
  if (g_batch_failure_observer)
    on_failure = [path, observer = g_batch_failure_observer](const BatchFailure& failure) {
      observer(path, failure);
    };
  impl->batcher = std::make_unique<ForwardBatcher>(
      [loaded](const std::vector<NamedInput>& inputs) { return loaded->pass(inputs); }, g_batching,
      std::move(on_failure));
  if (g_pass_observer)
    impl->batcher->observe_passes(
        [path, observer = g_pass_observer](std::size_t calls) { observer(path, calls); });
  return std::unique_ptr<TorchModule>(new TorchModule(std::move(impl)));
}

Matrix TorchModule::forward(const std::vector<NamedInput>& inputs) const {
  const metrics::ModelCallTimer
      model_time;  // the request's "model" time, waiting for a batch included
  return impl_->batcher->forward(inputs);
}

BatchDecision TorchModule::decide_batching(const std::vector<std::vector<NamedInput>>& rows) const {
  return impl_->batcher->decide(rows);
}

bool TorchModule::batching() const { return impl_->batcher->batching(); }

// Matches the inputs to the arguments of forward() by name, so their order does not matter, fills
// the gaps with defaults, and flattens the output into a Matrix. Input mistakes and model errors
// alike leave as std::runtime_error naming the model.
Matrix TorchModule::Impl::pass(const std::vector<NamedInput>& inputs) const {
  const std::vector<std::string>& names = arg_names;
  try {
    apply_intra_op_threads();
    // Spares the autograd bookkeeping; it holds for this thread until the end of the try block.
    c10::InferenceMode inference_mode;
    std::vector<c10::IValue> arguments(names.size());
    // Kept apart from the arguments because an empty IValue is None, which is also a legitimate
    // default: the value alone cannot tell a missing argument.
    std::vector<bool> given(names.size(), false);
    for (const NamedInput& input : inputs) {
      const auto at = std::find(names.begin(), names.end(), input.name);
      if (at == names.end())
        throw std::runtime_error(fmt::format("forward() has no argument '{}' (arguments: {})",
                                             input.name, fmt::join(names, ", ")));
      const auto index = static_cast<std::size_t>(at - names.begin());
      if (given[index]) throw std::runtime_error(fmt::format("input '{}' given twice", input.name));
      given[index] = true;
      arguments[index] = to_tensor(input);
    }
    // For forward(input_ids, attention_mask=None) called with input_ids alone, index 1 takes the
    // None default; input_ids without a value would be an error.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (given[i]) continue;
      if (!arg_defaults[i])
        throw std::runtime_error(fmt::format("input '{}' is missing", names[i]));
      arguments[i] = *arg_defaults[i];
    }

    // float64 holds every floating output exactly: the caller ranks the
    // scores as the model's own type does.
    const torch::Tensor output =
        output_tensor(module.forward(std::move(arguments))).to(torch::kFloat64).contiguous();
    Matrix result;
    result.shape.assign(output.sizes().begin(), output.sizes().end());
    const auto count = static_cast<std::size_t>(output.numel());
    // The last dimension becomes the columns and all others fold into rows: [2, 3, 4] gives 6 rows
    // of 4, [4] one row of 4, and a scalar 1 by 1. For [2, 0] the rows are set to 0, which avoids
    // dividing by zero.
    result.cols = output.dim() == 0 ? 1 : static_cast<std::size_t>(output.size(-1));
    result.rows = result.cols == 0 ? 0 : count / result.cols;
    // Reads the values as one unbroken run, which the contiguous() call above guarantees, and
    // copies them because the tensor ends with this call.
    result.values.assign(output.data_ptr<double>(), output.data_ptr<double>() + count);
    return result;
  } catch (const c10::Error& error) {
    throw std::runtime_error(fmt::format("Model '{}' failed: {}", path, describe(error)));
  } catch (const std::exception& error) {
    throw std::runtime_error(fmt::format("Model '{}' failed: {}", path, error.what()));
  }
}

std::vector<std::string> TorchModule::input_names() const { return impl_->arg_names; }
const std::string& TorchModule::path() const { return impl_->path; }

void set_batching(const BatchOptions& options) { g_batching = options; }
void set_batch_failure_observer(BatchFailureObserver observer) {
  g_batch_failure_observer = std::move(observer);
}
void set_pass_rows_observer(PassRowsObserver observer) { g_pass_observer = std::move(observer); }
BatchOptions batching() { return g_batching; }

void configure_runtime(int intra_op) {
  // Uses up the flag without doing anything, so that a later ensure_configured cannot put the BLAS
  // default back over a set_blas_threads call made in between. It has to precede
  // set_intra_op_threads, which calls ensure_configured itself.
  std::call_once(g_configured, [] {});
  configure_blas_default();
  set_intra_op_threads(intra_op);
}

void set_intra_op_threads(int n) {
  ensure_configured();
  // Zero and negative counts become 1.
  n = std::max(n, 1);
  // Other threads pick the count up at their next pass or load, through apply_intra_op_threads;
  // the call below sets it for this thread at once.
  g_intra_op_threads.store(n, std::memory_order_relaxed);
  at::set_num_threads(n);
}

int intra_op_threads() { return g_intra_op_threads.load(std::memory_order_relaxed); }

// Returns false, changing nothing, when the process has no OpenBLAS. It leaves g_configured alone,
// so call it after configure_runtime: the default applied there or at a first load would replace
// the count.
bool set_blas_threads(int n) {
  auto set = blas_symbol<void (*)(int)>("openblas_set_num_threads");
  if (set == nullptr) return false;
  set(std::max(n, 1));
  return true;
}

int blas_threads() {
  auto get = blas_symbol<int (*)()>("openblas_get_num_threads");
  // 0 says that no OpenBLAS was found, not that it runs without threads.
  return get == nullptr ? 0 : get();
}

std::string describe_runtime() {
  ensure_configured();
  std::string blas;
  if (auto config = blas_symbol<char* (*)()>("openblas_get_config")) {
    blas = fmt::format("{} ({} threads)", config(), blas_threads());
  } else {
    Dl_info info{};
    // Without OpenBLAS, the library is identified by the file that holds sgemm_, the standard
    // Fortran name of the BLAS matrix product. dladdr returns 0 when it cannot place the address,
    // and info is read only after that check.
    void* gemm = dlsym(RTLD_DEFAULT, "sgemm_");
    blas = (gemm != nullptr && dladdr(gemm, &info) != 0 && info.dli_fname != nullptr)
               ? info.dli_fname
               : "none found";
  }
  // A limit of 0 is reported as off, just like 1.
  const std::string gathering = g_batching.max_batch <= 1
                                    ? std::string("off")
                                    : fmt::format("up to {} calls per pass, window {} µs",
                                                  g_batching.max_batch, g_batching.window.count());
  return fmt::format("libtorch {}.{}.{}, BLAS: {}, intra-op threads: {}, batching: {}",
                     TORCH_VERSION_MAJOR, TORCH_VERSION_MINOR, TORCH_VERSION_PATCH, blas,
                     intra_op_threads(), gathering);
}

}  // namespace corvanel::inference
