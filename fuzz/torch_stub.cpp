// The TorchScript module (platform/torch/module.h, the one file of the
// engine that includes libtorch) without libtorch, for the fuzzing build:
// clang cannot compile libtorch's headers in C++20, and no fuzz target may
// need a model. Loading any model throws, so a target that reached a model
// would fail loudly instead of fuzzing something else than it claims.
#include <stdexcept>

#include "platform/torch/module.h"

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
BatchDecision TorchModule::decide_batching(const std::vector<std::vector<NamedInput>>&) const {
  throw std::logic_error("no model in the fuzzing build");
}
bool TorchModule::batching() const { return false; }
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

std::size_t calls_in_progress() { return 0; }
std::string libtorch_version() { return "none (fuzzing build)"; }

}  // namespace corvanel::inference
