// The libtorch engine layer, on the fixture models of tests/data/models
// (made by tools/model_kit/make_models.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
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
    EXPECT_EQ(out.values, (std::vector<double>{21, 71, 0}));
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
  EXPECT_EQ(out.at(1, 0), 31.0);
  EXPECT_EQ(out.at(1, 1), 40.0);
}

// echo_optional_token_types: forward(input_ids, attention_mask,
// token_type_ids: Optional[Tensor] = None) gives input_ids * 10 +
// attention_mask, plus token_type_ids * 100 when it is given. An argument
// with a default may be left out; one without may not.
TEST(TorchModule, ArgumentsWithADefaultMayBeLeftOut) {
  const std::string path = kModels + "/echo_optional_token_types.pt";
  const auto module = TorchModule::load(path);
  EXPECT_EQ(module->input_names(),
            (std::vector<std::string>{"input_ids", "attention_mask", "token_type_ids"}));
  struct Case {
    std::string what;
    std::vector<NamedInput> inputs;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"the two inputs of the format",
       {floats("input_ids", {2, 7}), floats("attention_mask", {1, 0})},
       {21, 70}},
      {"in another order",
       {floats("attention_mask", {1, 0}), floats("input_ids", {2, 7})},
       {21, 70}},
      {"the optional one given",
       {floats("input_ids", {2, 7}), floats("token_type_ids", {0, 1}),
        floats("attention_mask", {1, 0})},
       {21, 170}},
  };
  for (const Case& c : cases) {
    Matrix out;
    ASSERT_NO_THROW(out = module->forward(c.inputs))
        << c.what << ": " << forward_error(*module, c.inputs);
    EXPECT_EQ(out.values, c.expected) << c.what;
  }
  const std::string message =
      forward_error(*module, {floats("input_ids", {2, 7}), floats("token_type_ids", {0, 1})});
  EXPECT_NE(message.find("input 'attention_mask' is missing"), std::string::npos) << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
}

// intent_scores/model.pt returns fixed float64 rows; the first (for a mask
// with two tokens) is 0.5, 0.5 + 1e-12, 0.0: the output keeps the model's
// own precision.
TEST(TorchModule, Float64OutputsKeepTheirPrecision) {
  const auto module = TorchModule::load(kModels + "/intent_scores/model.pt");
  const Matrix out =
      module->forward({floats("input_ids", {2, 3, 0}), floats("attention_mask", {1, 1, 0})});
  ASSERT_EQ(out.values.size(), 3u);
  EXPECT_EQ(out.values, (std::vector<double>{0.5, 0.5 + 1e-12, 0.0}));
  EXPECT_EQ(first_max_position(out.row(0), out.cols), std::optional<std::size_t>(1));
}

// One ranking rule for every element type the engine's outputs come in.
template <typename T>
class FirstMaxPosition : public ::testing::Test {};
using ScoreTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FirstMaxPosition, ScoreTypes);

TYPED_TEST(FirstMaxPosition, LargestFirstOnTiesAndNaNNeverWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    std::vector<double> values;
    std::optional<std::size_t> position;
    bool double_only = false;  // values that single precision cannot tell apart
  };
  const std::vector<Case> cases = {
      {"one value", {0.5}, 0},
      {"first of a tie", {0.1, 0.9, 0.9, 0.2}, 1},
      {"negative values", {-1.0, -0.5, -0.5}, 1},
      {"closer than single precision", {0.5, 0.5 + 1e-12, 0.0}, 1, true},
      {"zero and minus zero tie", {0.0, -0.0}, 0},
      {"NaN first", {nan, 0.2, 0.1}, 1},
      {"NaN between", {0.3, nan, 0.9}, 2},
      {"NaN after the largest", {0.9, nan, 0.3}, 0},
      {"NaN last", {0.3, 0.1, nan}, 0},
      {"NaN beside minus infinity", {-inf, nan, -inf}, 0},
      {"NaN before a tie", {nan, 0.7, 0.7}, 1},
      {"every value NaN", {nan, nan, nan}, std::nullopt},
      {"no value", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.double_only && !std::is_same_v<TypeParam, double>) continue;
    const std::vector<TypeParam> values(c.values.begin(), c.values.end());
    EXPECT_EQ(first_max_position(values.data(), values.size()), c.position) << c.what;
  }
}

TEST(TorchModule, BadInputsAreReportedWithTheModelPath) {
  const std::string path = kModels + "/echo_float64.pt";
  const auto module = TorchModule::load(path);
  struct Bad {
    std::vector<NamedInput> inputs;
    std::string part;
  };
  const std::vector<Bad> bad = {
      {{floats("input_ids", {1})}, "attention_mask"},                   // missing
      {{floats("input_ids", {1}), floats("mask", {1})}, "mask"},        // unknown
      {{floats("input_ids", {1}), floats("input_ids", {1})}, "twice"},  // repeated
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
    inputs.push_back(
        {floats("input_ids", {2, word, 3, 0}), floats("attention_mask", {1, 1, 1, 0})});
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
