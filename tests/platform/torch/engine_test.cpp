// The libtorch engine layer, on the fixture models of tests/data/models
// (made by tools/model_kit/make_models.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/torch/engine.h"

namespace corvanel::inference {
namespace {

const std::string kModels = std::string(CORVANEL_TEST_DATA) + "/models";

NamedInput floats(std::string name, std::vector<double> values) {
  const auto n = static_cast<std::int64_t>(values.size());
  return {std::move(name), {1, n}, std::move(values)};
}

std::string load_error(const std::string& path) {
  try {
    TorchModule::load(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

std::string forward_error(const TorchModule& module, const std::vector<NamedInput>& inputs) {
  try {
    module.forward(inputs);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// echo_float64: input_ids * 10 + attention_mask. Inputs are matched by name,
// whatever their order.
TEST(TorchModule, NamedFloat64InputsReachTheirArguments) {
  const auto module = TorchModule::load(kModels + "/echo_float64.pt");
  EXPECT_EQ(module->input_names(), (std::vector<std::string>{"input_ids", "attention_mask"}));
  for (bool reversed : {false, true}) {
    std::vector<NamedInput> inputs = {floats("input_ids", {2, 7, 0}),
                                      floats("attention_mask", {1, 1, 0})};
    if (reversed) std::swap(inputs[0], inputs[1]);
    const Matrix out = module->forward(inputs);
    EXPECT_EQ(out.rows, 1u);
    EXPECT_EQ(out.cols, 3u);
    EXPECT_EQ(out.shape, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(out.values, (std::vector<float>{21, 71, 0}));
  }
}

// echo_int64_tuple: int64 inputs, a tuple output whose first element counts;
// leading dimensions fold into rows.
TEST(TorchModule, Int64InputsAndTupleOutput) {
  const auto module = TorchModule::load(kModels + "/echo_int64_tuple.pt");
  const std::vector<NamedInput> inputs = {
      {"input_ids", {2, 2}, std::vector<std::int64_t>{1, 2, 3, 4}},
      {"attention_mask", {2, 2}, std::vector<std::int64_t>{1, 1, 1, 0}}};
  const Matrix out = module->forward(inputs);
  EXPECT_EQ(out.rows, 2u);
  EXPECT_EQ(out.cols, 2u);
  EXPECT_EQ(out.at(1, 0), 31.0f);
  EXPECT_EQ(out.at(1, 1), 40.0f);
}

TEST(TorchModule, BadInputsAreReportedWithTheModelPath) {
  const std::string path = kModels + "/echo_float64.pt";
  const auto module = TorchModule::load(path);
  struct Bad {
    std::vector<NamedInput> inputs;
    std::string part;
  };
  const std::vector<Bad> bad = {
      {{floats("input_ids", {1})}, "attention_mask"},                       // missing
      {{floats("input_ids", {1}), floats("mask", {1})}, "mask"},            // unknown
      {{floats("input_ids", {1}), floats("input_ids", {1})}, "twice"},      // repeated
      {{{"input_ids", {1, 3}, std::vector<double>{1}}, floats("attention_mask", {1})}, "shape"},
  };
  for (const Bad& b : bad) {
    const std::string message = forward_error(*module, b.inputs);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(b.part), std::string::npos) << message;
  }
}

TEST(TorchModule, LoadErrorsNameThePath) {
  const std::string missing = kModels + "/no_such_model.pt";
  EXPECT_NE(load_error(missing).find(missing), std::string::npos);
  const std::string directory = kModels + "/intent_tie";  // a directory, not an archive
  EXPECT_NE(load_error(directory).find(directory), std::string::npos);
  const std::string garbage = (std::filesystem::temp_directory_path() /
                               ("corvanel_not_a_model_" + std::to_string(::getpid()) + ".pt"))
                                  .string();
  std::ofstream(garbage) << "not a TorchScript archive";
  EXPECT_NE(load_error(garbage).find(garbage), std::string::npos);
  std::filesystem::remove(garbage);
}

// Several threads on one module get the same scores as one thread.
TEST(TorchModule, ConcurrentForwardCallsAgree) {
  const auto module = TorchModule::load(kModels + "/intent_keywords/model.pt");
  std::vector<std::vector<NamedInput>> inputs;
  std::vector<Matrix> expected;
  for (double word : {25.0, 22.0, 44.0, 0.0}) {
    inputs.push_back({floats("input_ids", {2, word, 3, 0}), floats("attention_mask", {1, 1, 1, 0})});
    expected.push_back(module->forward(inputs.back()));
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::size_t k = static_cast<std::size_t>((t + i) % 4);
        if (module->forward(inputs[k]).values != expected[k].values) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// One BLAS thread per call by default; OPENBLAS_NUM_THREADS, when set, wins.
TEST(Runtime, BlasThreadDefault) {
  if (!set_blas_threads(2)) GTEST_SKIP() << "the BLAS in use has no thread setting";
  ::setenv("OPENBLAS_NUM_THREADS", "2", 1);
  configure_runtime(1);
  EXPECT_EQ(blas_threads(), 2);
  ::unsetenv("OPENBLAS_NUM_THREADS");
  configure_runtime(1);
  EXPECT_EQ(blas_threads(), 1);
  EXPECT_EQ(intra_op_threads(), 1);
}

TEST(Runtime, ThreadSettingsAndDescription) {
  set_intra_op_threads(2);
  EXPECT_EQ(intra_op_threads(), 2);
  set_intra_op_threads(0);
  EXPECT_EQ(intra_op_threads(), 1);
  const std::string line = describe_runtime();
  EXPECT_NE(line.find("libtorch 1."), std::string::npos) << line;
  EXPECT_NE(line.find("intra-op threads: 1"), std::string::npos) << line;
  if (set_blas_threads(1)) {
    EXPECT_EQ(blas_threads(), 1);
    EXPECT_NE(line.find("OpenBLAS"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace corvanel::inference
