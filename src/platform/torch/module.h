#pragma once
// A TorchScript model run on the processor by libtorch: how it is loaded,
// the check that chooses its faster forms, and its calls. This header
// includes nothing of libtorch; module.cpp is the only file that does.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/torch/batching.h"
#include "platform/torch/precision.h"
#include "platform/torch/tensors.h"

namespace corvanel::inference {

// How a model is prepared when it is loaded, and how its calls are served.
// A loader (a service) gets the serving part from start-up and sets the
// form part for each model it loads.
struct LoadOptions {
  // The form asked for.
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

  // Serving: the gathering of this model's concurrent calls, and who is
  // told of its failed gathered passes and of every pass (batching.h).
  BatchOptions batching;
  BatchFailureObserver on_batch_failure;
  PassRowsObserver on_pass_rows;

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

class TorchModule {
 public:
  // Loads a TorchScript archive onto the processor and puts it in
  // evaluation mode. Throws std::runtime_error whose message holds `path`,
  // also when `options` ask for bfloat16 on a processor without it (the
  // message then gives bfloat16_refusal(), cpu_isa.h). The plain module serves until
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
  // one pass as LoadOptions::batching says, unless decide_batching found
  // the model unable to take it; each call gets the shape its own pass
  // would have given, and the same values when the model computes each row
  // on its own (as the model formats served here do). A gathered pass that
  // fails is told to LoadOptions::on_batch_failure and its calls are rerun
  // one by one.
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

// Model calls in progress in this process now: each TorchModule::forward
// from its start to its answer (a wait for a gathered pass included). A
// gauge of how busy the cores are, for callers deciding whether work may
// run beside them; counted over every module, since the cores are the
// whole process's.
std::size_t calls_in_progress();

// The version of the libtorch the models run on, e.g. "1.13.1".
std::string libtorch_version();

}  // namespace corvanel::inference
