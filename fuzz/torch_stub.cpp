// The inference engine's interface (platform/torch/engine.h) without
// libtorch, for the fuzzing build: clang cannot compile libtorch's headers
// in C++20, and no fuzz target may need a model. Loading any model throws,
// so a target that reached a model would fail loudly instead of fuzzing
// something else than it claims.
#include <stdexcept>

#include "platform/torch/engine.h"

namespace corvanel::inference {

struct TorchModule::Impl {};

std::unique_ptr<TorchModule> TorchModule::load(const std::string& path, const LoadOptions&) {
  throw std::runtime_error("'" + path +
                           "': TorchScript models are not available in the fuzzing build");
}

TorchModule::TorchModule(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TorchModule::~TorchModule() = default;

Matrix TorchModule::forward(const std::vector<NamedInput>&) const {
  throw std::logic_error("no model in the fuzzing build");
}
VariantDecision TorchModule::decide_variant(const std::vector<std::vector<NamedInput>>&,
                                            const std::vector<std::vector<NamedInput>>&) const {
  throw std::logic_error("no model in the fuzzing build");
}
std::string describe(const VariantDecision&) { return "no model in the fuzzing build"; }
std::vector<std::string> TorchModule::input_names() const { return {}; }
const std::string& TorchModule::path() const {
  static const std::string none;
  return none;
}

void configure_runtime(int) {}
void set_intra_op_threads(int) {}
int intra_op_threads() { return 1; }
bool set_blas_threads(int) { return false; }
int blas_threads() { return 1; }
std::string describe_runtime() { return "no inference engine (fuzzing build)"; }

}  // namespace corvanel::inference
