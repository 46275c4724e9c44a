#pragma once
// Inference engine: TorchScript models run on the processor by libtorch.
// This header includes nothing of libtorch; engine.cpp is the only file that
// does.
//
// Threads: a model call uses `intra_op_threads()` threads for its operators
// (1 by default, so that concurrent calls each keep a core); matrix products
// go through the system BLAS, whose own thread pool is a second setting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanel::inference {

// One named input tensor: its shape and its values in row-major order.
// Invariant (checked by forward): the product of `shape` equals the number
// of values.
struct NamedInput {
  std::string name;
  std::vector<std::int64_t> shape;
  std::variant<std::vector<double>, std::vector<std::int64_t>> values;  // float64 or int64
};

// A model output as rows of double-precision values: the last dimension of
// the output tensor gives the columns, all leading dimensions are folded
// into rows. Every floating-point output type up to float64 is held
// exactly, so comparisons made here rank the values as the model's own
// output type does (a float64 near-tie stays a near-tie, a float32 output
// reads back bit for bit with static_cast<float>). Integer outputs are
// exact up to 2^53.
struct Matrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;       // rows * cols, row-major
  std::vector<std::int64_t> shape;  // the output tensor's own shape

  double at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
  const double* row(std::size_t r) const { return values.data() + r * cols; }
};

// Position of the largest of values[0..n), the first of them on ties. A NaN
// is no score and never wins; nullopt when n == 0 or every value is NaN.
template <typename T>
std::optional<std::size_t> first_max_position(const T* values, std::size_t n) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i] != values[i]) continue;  // NaN
    if (!best || values[i] > values[*best]) best = i;
  }
  return best;
}

// Whether two outputs of one model give the same scores: same shape, and
// each pair of values NaN together, equal (infinities included) or within
// a relative 1e-5 (the rounding of a float32 model summing in another
// order or over fewer zeros of padding).
bool same_scores(const Matrix& a, const Matrix& b);

// Gathering of concurrent single-row calls into one forward pass
// (forward_batcher.h tells how). Defaults: on, safe for one request alone,
// which never waits.
struct BatchOptions {
  // How long the first waiting call waits for others while passes run.
  std::chrono::microseconds window{2000};
  // Calls in one pass at most; 1 turns gathering off.
  std::size_t max_batch = 8;
  // Passes of one model running at once at most (each on its own core
  // with one operator thread).
  std::size_t max_parallel = 2;
};

// Batching for models loaded from now on; call once at start-up, before
// loading models. Not thread-safe against concurrent loads.
void set_batching(const BatchOptions& options);
BatchOptions batching();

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

// Told of every BatchFailure of every model loaded from now on, with the
// path of the model; called on the thread that ran the pass, after the
// rows were rerun, so it must be thread-safe and quick (it logs); what it
// throws is ignored. Call once at start-up, before loading models; an empty
// observer tells no one.
using BatchFailureObserver =
    std::function<void(const std::string& model_path, const BatchFailure& failure)>;
void set_batch_failure_observer(BatchFailureObserver observer);

// Told of every pass that answers calls of a model loaded from now on,
// with the model's path and the number of calls the pass serves (1 when a
// call runs alone; the trial passes made when a model is loaded count too;
// the gathering trial does not). Called on the thread that
// runs the pass, so it must be thread-safe and quick. Call once at start-up,
// before loading models.
using PassRowsObserver = std::function<void(const std::string& model_path, std::size_t calls)>;
void set_pass_rows_observer(PassRowsObserver observer);

// The number format a model computes in. bfloat16 runs the model's
// matrix products and other eligible operators in bfloat16 (libtorch's
// automatic mixed precision); the rest stays in float32.
enum class Precision { kFloat32, kBFloat16 };
// "float32", "bfloat16".
std::string_view to_string(Precision precision);

// Whether a processor computes bfloat16 natively, from the text of its
// /proc/cpuinfo: "" when a "flags" line names avx512_bf16 or amx_bf16,
// otherwise the reason, e.g. "this processor has no bfloat16 instructions
// (neither avx512_bf16 nor amx_bf16 among the flags of /proc/cpuinfo)".
// Without them bfloat16 is emulated, slower than float32.
std::string bfloat16_refusal(std::string_view cpuinfo);
// The same for this machine (/proc/cpuinfo read once).
std::string bfloat16_refusal();

// What makes a reduced-precision output row agree with the float32 one:
//  - kTopClass: the same top class (the first largest value), for models
//    whose rows are class scores;
//  - kDirection: a cosine similarity of at least kBFloat16MinCosine, for
//    models whose rows are vectors compared with one another (a sentence
//    encoder's).
enum class RowAgreement { kTopClass, kDirection };
inline constexpr double kBFloat16MinCosine = 0.999;

// How a model is prepared when it is loaded.
struct LoadOptions {
  // Try a frozen graph optimised for inference (constants folded, linear
  // layers fused with their activation, libtorch's oneDNN paths); it
  // serves only once decide_variant() found it agreeing with the plain
  // module.
  bool optimize = true;
  // The precision asked for; bfloat16 is refused by load() on a processor
  // without bfloat16 instructions, and serves only once decide_variant()
  // found it agreeing.
  Precision precision = Precision::kFloat32;
  // How bfloat16 rows are compared with float32 ones at the check.
  RowAgreement agreement = RowAgreement::kTopClass;
  // Tests only: called before the graph is optimised (throwing stands for
  // an optimisation that fails), and on each output of a candidate at the
  // check (to make it disagree, or throw).
  std::function<void()> before_optimizing;
  std::function<void(Matrix&)> alter_candidate_output;
};

// What the check made when a model is loaded decided about the faster
// forms asked for in LoadOptions (TorchModule::decide_variant).
struct VariantDecision {
  bool optimized = false;                     // the optimised graph serves
  Precision precision = Precision::kFloat32;  // the precision that serves
  Precision asked = Precision::kFloat32;      // the precision asked for
  bool optimize_asked = false;
  std::size_t rows = 0;      // bfloat16: the rows compared with float32
  std::size_t agreeing = 0;  // bfloat16: the rows that agree (LoadOptions::agreement)
  RowAgreement agreement = RowAgreement::kTopClass;
  // Why a form asked for does not serve, "" when all asked for serve;
  // one clause per form, e.g. "optimised graph not used: row 2 gives
  // class 3 instead of 1".
  std::string detail;
};
// One line for the log, without the model's name, e.g. "optimised graph,
// bfloat16 (100.0% of 4154 rows agree with float32)" or "plain graph
// (optimised graph not used: optimisation failed: ...)".
std::string describe(const VariantDecision& decision);

// Share of rows whose top class must agree with float32 for bfloat16 to
// serve (over the trial rows and the sample together; every trial row must
// agree).
inline constexpr double kBFloat16MinAgreement = 0.995;

class TorchModule {
 public:
  // Loads a TorchScript archive onto the processor and puts it in
  // evaluation mode. Throws std::runtime_error whose message holds `path`,
  // also when `options` ask for bfloat16 on a processor without it (the
  // message then gives bfloat16_refusal()). The plain module serves until
  // decide_variant() says otherwise.
  static std::unique_ptr<TorchModule> load(const std::string& path,
                                           const LoadOptions& options = {});

  // The check of the faster forms asked for at load, made once before the
  // model serves (and before decide_batching, which then tries the form
  // chosen here). Each of `trials` (the loader's own trial calls) runs on
  // the plain module and on each candidate:
  //  - the optimised graph serves when it gives, on every trial, the same
  //    shape, the same top class per row and values within a relative
  //    1e-4 (absolute 1e-6) of the plain module's; otherwise, or when the
  //    optimisation throws, the plain graph stays;
  //  - bfloat16 serves when every trial row agrees with float32 (its top
  //    class, or its direction: LoadOptions::agreement) and, with the rows
  //    of `sample` (such as the model's training utterances) counted too,
  //    at least kBFloat16MinAgreement of all rows do;
  //    otherwise float32 stays.
  // A trial that fails on the plain module throws std::runtime_error.
  // Not to be called while the model serves.
  VariantDecision decide_variant(const std::vector<std::vector<NamedInput>>& trials,
                                 const std::vector<std::vector<NamedInput>>& sample = {}) const;
  ~TorchModule();
  TorchModule(const TorchModule&) = delete;
  TorchModule& operator=(const TorchModule&) = delete;

  // Runs forward() without gradients. Inputs are matched to the arguments
  // of forward() by name, in any order; an argument that has a default
  // value in forward()'s signature (such as `token_type_ids:
  // Optional[Tensor] = None`) may be left out and gets that default. A
  // missing argument without default, an unknown or a repeated name is an
  // error. The output may be a tensor, a tuple or list whose first
  // element is a tensor, or a dict with a "logits" tensor. Throws
  // std::runtime_error (message with the model path) on any failure.
  // Thread-safe: several threads may call forward on the same module.
  // Concurrent calls with one row each ([1, L] inputs) are gathered into
  // one pass as set_batching says, unless decide_batching found the model
  // unable to take it; each call gets the shape its own pass would have
  // given, and the same values when the model computes each row on its own
  // (as the model formats served here do). A gathered pass that fails is
  // told to the BatchFailureObserver and its calls are rerun one by one.
  Matrix forward(const std::vector<NamedInput>& inputs) const;

  // The trial of gathering, made once when the model is loaded, before it
  // serves: runs each of `rows` (at least two calls of one row each, [1, L]
  // inputs, such as the loader's own trial inputs) on its own, then all of
  // them as one gathered pass padded as at run time, and compares each
  // row's part of it with the row's own result (same shape, values NaN
  // together or within a relative 1e-5). From then on concurrent calls are
  // gathered only when it says kBatches. A model not tried gathers them.
  // Throws std::invalid_argument when `rows` are not two or more single
  // rows. Not to be called while the model serves.
  BatchDecision decide_batching(const std::vector<std::vector<NamedInput>>& rows) const;
  // Whether concurrent single-row calls are gathered now.
  bool batching() const;

  // The names of the arguments of forward(), in order ("self" left out),
  // those with a default value included.
  std::vector<std::string> input_names() const;
  const std::string& path() const;

 private:
  struct Impl;
  explicit TorchModule(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Sets the thread defaults for model calls, to call once at start-up before
// loading models: `intra_op` operator threads per call, and one BLAS thread
// per call unless the environment variable OPENBLAS_NUM_THREADS is set (then
// OpenBLAS keeps what it says). One thread per call measured best on two
// cores as soon as two calls overlap (bench/intent_bench.cpp); a single call
// alone is faster with the BLAS spread over every core, which operators get
// with OPENBLAS_NUM_THREADS. When it was not called, the BLAS default is
// applied by the first of TorchModule::load, set_intra_op_threads and
// describe_runtime.
void configure_runtime(int intra_op);

// Operator threads used by each model call from now on (n >= 1; smaller
// values count as 1). Default 1.
void set_intra_op_threads(int n);
int intra_op_threads();

// Threads of the BLAS library's own pool, when the library lets us set it
// (OpenBLAS does); returns false when it cannot be set. n >= 1.
bool set_blas_threads(int n);
// Threads of the BLAS pool, 0 when the library does not tell.
int blas_threads();

// Model calls in progress in this process now: each TorchModule::forward
// from its start to its answer (a wait for a gathered pass included). A
// gauge of how busy the cores are, for callers deciding whether work may
// run beside them.
std::size_t calls_in_progress();

// One line describing the engine for the start-up log, e.g. "libtorch
// 1.13.1, BLAS: OpenBLAS 0.3.21 (2 threads), intra-op threads: 1".
std::string describe_runtime();

}  // namespace corvanel::inference
