// The libtorch engine layer, on the fixture models of tests/data/models
// (made by tools/model_kit/make_models.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/torch/cpu_isa.h"
#include "platform/torch/module.h"
#include "platform/torch/runtime_settings.h"

namespace corvanel::inference {
namespace {

// Takes TorchModule through its life: load with options, decide_variant on trial inputs, then
// forward, which serves the graph and precision that were decided. A module loaded with optimize
// off gives the reference scores. The hooks in LoadOptions make an optimisation fail or change a
// candidate's output, which leads the decision down its fallback paths. Other tests cover the
// ranking rule of first_max_position, the reading of processor flags and the runtime settings.
// Those settings belong to the whole process, so the Runtime tests depend on the order of their
// calls.
const std::string kModels = std::string(CORVANEL_TEST_DATA) + "/models";

// Builds a float64 input of shape 1 by n, one row. The size is read before the vector is moved
// from, since a moved-from vector would no longer tell it.
NamedInput floats(std::string name, std::vector<double> values) {
  const auto n = static_cast<std::int64_t>(values.size());
  return {std::move(name), {1, n}, std::move(values)};
}

// Returns the message of a failed load, or "no error". That text holds no path, so a search for
// the path also fails when the load unexpectedly succeeds.
std::string load_error(const std::string& path) {
  try {
    TorchModule::load(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

// Does for a pass what load_error does for a load; the output is thrown away. Exceptions that are
// not std::runtime_error go through and fail the test.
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
    // The names move with their values, so an engine that went by position would give 12 in place
    // of 21 for the first element.
    if (reversed) std::swap(inputs[0], inputs[1]);
    const Matrix out = module->forward(inputs);
    EXPECT_EQ(out.rows, 1u);
    EXPECT_EQ(out.cols, 3u);
    EXPECT_EQ(out.shape, (std::vector<std::int64_t>{1, 3}));
    // 2 * 10 + 1 = 21, 7 * 10 + 1 = 71 and 0 * 10 + 0 = 0.
    EXPECT_EQ(out.values, (std::vector<double>{21, 71, 0}));
  }
}

// echo_int64_tuple: int64 inputs, a tuple output whose first element counts;
// leading dimensions fold into rows.
TEST(TorchModule, Int64InputsAndTupleOutput) {
  const auto module = TorchModule::load(kModels + "/echo_int64_tuple.pt");
  // Written out because floats() makes one row of doubles, and this model needs two rows of int64.
  const std::vector<NamedInput> inputs = {
      {"input_ids", {2, 2}, std::vector<std::int64_t>{1, 2, 3, 4}},
      {"attention_mask", {2, 2}, std::vector<std::int64_t>{1, 1, 1, 0}}};
  const Matrix out = module->forward(inputs);
  EXPECT_EQ(out.rows, 2u);
  EXPECT_EQ(out.cols, 2u);
  // Row 1 holds the ids 3 and 4 with the mask 1 and 0: 3 * 10 + 1 = 31 and 4 * 10 + 0 = 40.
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
  // An argument with a default is listed too, so this list is not the list of required inputs.
  EXPECT_EQ(module->input_names(),
            (std::vector<std::string>{"input_ids", "attention_mask", "token_type_ids"}));
  struct Case {
    std::string what;
    std::vector<NamedInput> inputs;
    std::vector<double> expected;
  };
  // Without token types the result is 2 * 10 + 1 = 21 and 7 * 10 + 0 = 70. Token types 0 and 1 add
  // 0 and 100, which makes the second value 170.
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
    // The text after the assertion is evaluated only on failure, so the second pass that fetches
    // the message costs nothing otherwise.
    ASSERT_NO_THROW(out = module->forward(c.inputs))
        << c.what << ": " << forward_error(*module, c.inputs);
    EXPECT_EQ(out.values, c.expected) << c.what;
  }
  // The optional input is given and a required one is not, so counting inputs would not be enough
  // to notice.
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
  // Compared exactly: in single precision 0.5 + 1e-12 rounds to 0.5, and the first two values
  // would tie.
  EXPECT_EQ(out.values, (std::vector<double>{0.5, 0.5 + 1e-12, 0.0}));
  // Position 1 wins by 1e-12; after a rounding to float the tie would go to position 0.
  EXPECT_EQ(first_max_position(out.row(0), out.cols), std::optional<std::size_t>(1));
}

// One ranking rule for every element type the engine's outputs come in.
template <typename T>
class FirstMaxPosition : public ::testing::Test {};
using ScoreTypes = ::testing::Types<float, double>;
// Runs the test below once for float and once for double.
TYPED_TEST_SUITE(FirstMaxPosition, ScoreTypes);

// Checks that the result is the index of the first largest value, or no index when there is
// nothing to rank.
TYPED_TEST(FirstMaxPosition, LargestFirstOnTiesAndNaNNeverWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    std::vector<double> values;
    std::optional<std::size_t> position;
    bool double_only = false;  // values that single precision cannot tell apart
  };
  // NaN compares false with everything, so a search that starts from the first element would never
  // leave a leading NaN. One that starts from minus infinity and takes only larger values would
  // find nothing in {-inf, NaN, -inf}, where 0 is expected.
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
    // As floats, 0.5 and 0.5 + 1e-12 are equal, so the answer would be 0 and not the 1 listed.
    if (c.double_only && !std::is_same_v<TypeParam, double>) continue;
    const std::vector<TypeParam> values(c.values.begin(), c.values.end());
    // For the empty case data() may be null, so a size of 0 must be answered without reading.
    EXPECT_EQ(first_max_position(values.data(), values.size()), c.position) << c.what;
  }
}

TEST(TorchModule, BadInputsAreReportedWithTheModelPath) {
  const std::string path = kModels + "/echo_float64.pt";
  const auto module = TorchModule::load(path);
  // The part is the fragment that tells which input or property is wrong; the message must also
  // hold the model path.
  struct Bad {
    std::vector<NamedInput> inputs;
    std::string part;
  };
  // In the last case the shape 1 by 3 asks for three values and one is given.
  const std::vector<Bad> bad = {
      {{floats("input_ids", {1})}, "attention_mask"},                   // missing
      {{floats("input_ids", {1}), floats("mask", {1})}, "mask"},        // unknown
      {{floats("input_ids", {1}), floats("input_ids", {1})}, "twice"},  // repeated
      {{{"input_ids", {1, 3}, std::vector<double>{1}}, floats("attention_mask", {1})}, "shape"},
  };
  for (const Bad& b : bad) {
    // An accepted input gives "no error", which contains neither the path nor the part, so both
    // checks fail.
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
  // The process id keeps runs at the same time from writing or removing one another's file.
  const std::string garbage = (std::filesystem::temp_directory_path() /
                               ("corvanel_not_a_model_" + std::to_string(::getpid()) + ".pt"))
                                  .string();
  std::ofstream(garbage) << "not a TorchScript archive";
  EXPECT_NE(load_error(garbage).find(garbage), std::string::npos);
  std::filesystem::remove(garbage);
}

// Several threads on one module get the same scores as one thread.
TEST(TorchModule, ConcurrentForwardCallsAgree) {
  // The reference scores are computed on this thread before any other starts, so the comparison is
  // with passes that ran alone.
  const auto module = TorchModule::load(kModels + "/intent_keywords/model.pt");
  std::vector<std::vector<NamedInput>> inputs;
  std::vector<Matrix> expected;
  for (double word : {25.0, 22.0, 44.0, 0.0}) {
    inputs.push_back(
        {floats("input_ids", {2, word, 3, 0}), floats("attention_mask", {1, 1, 1, 0})});
    expected.push_back(module->forward(inputs.back()));
  }
  std::vector<std::thread> threads;
  // One counter per thread, so no lock is needed; the elements are separate ints and are read
  // after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value, because the loop changes it while the threads run. The rest
    // is shared by reference and outlives them through the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Threads start on different inputs and then go round all four, so scores mixed up between
        // calls would show as mismatches.
        const std::size_t k = static_cast<std::size_t>((t + i) % 4);
        if (module->forward(inputs[k]).values != expected[k].values) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Compared as a whole, so a failure shows which threads disagreed and how often.
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The loader's trials for the classifier fixtures: an empty utterance
// ([CLS] [SEP]) and one with a keyword of intent_keywords, at 4 positions.
std::vector<std::vector<NamedInput>> classifier_trials() {
  std::vector<std::vector<NamedInput>> trials;
  // The mask covers two positions for the word 0 and three for the others, so the trials vary in
  // length as well as in content.
  for (double word : {0.0, 25.0, 22.0, 44.0})
    trials.push_back({floats("input_ids", {2, word, 3, 0}),
                      floats("attention_mask", {1, 1, word == 0.0 ? 0.0 : 1.0, 0})});
  return trials;
}

// Every fixture, optimised at load, gives the plain module's scores: the
// same top class per row and values within a relative 1e-4 (exactly, for
// the float64 near-tie of intent_scores, whose winner is one ulp ahead).
TEST(ModelVariants, OptimisedGraphGivesThePlainScores) {
  struct Case {
    std::string model;
    std::vector<std::vector<NamedInput>> trials;
  };
  const std::vector<Case> cases = {
      {"intent_keywords/model.pt", classifier_trials()},
      {"intent_scores/model.pt", classifier_trials()},
      {"intent_tie/model.pt", classifier_trials()},
      {"echo_float64.pt", {{floats("input_ids", {2, 7, 0}), floats("attention_mask", {1, 1, 0})}}},
      {"echo_optional_token_types.pt",
       {{floats("input_ids", {2, 7}), floats("attention_mask", {1, 0})}}},
  };
  for (const Case& c : cases) {
    LoadOptions plain_options;
    // Optimising is on unless turned off, so the reference has to decline it.
    plain_options.optimize = false;
    const auto plain = TorchModule::load(kModels + "/" + c.model, plain_options);
    const auto optimised = TorchModule::load(kModels + "/" + c.model);
    // Called before forward, so that the passes below run on the variant it settled on.
    const VariantDecision decision = optimised->decide_variant(c.trials);
    EXPECT_TRUE(decision.optimized) << c.model << ": " << describe(decision);
    EXPECT_EQ(decision.detail, "") << c.model;
    // A module that was not asked to optimise must not report that it did, whatever the trials.
    EXPECT_FALSE(plain->decide_variant(c.trials).optimized) << c.model << ": not asked";
    for (const auto& trial : c.trials) {
      const Matrix want = plain->forward(trial);
      const Matrix got = optimised->forward(trial);
      ASSERT_EQ(got.shape, want.shape) << c.model;
      // The winner is checked apart from the values, because two nearly equal scores could swap
      // places and still be within the tolerance.
      for (std::size_t r = 0; r < want.rows; ++r)
        EXPECT_EQ(first_max_position(got.row(r), got.cols),
                  first_max_position(want.row(r), want.cols))
            << c.model;
      for (std::size_t i = 0; i < want.values.size(); ++i) {
        // NaN differs from itself, so without this branch it would reach the comparison below and
        // fail even when both sides agree.
        if (std::isnan(want.values[i])) {
          EXPECT_TRUE(std::isnan(got.values[i])) << c.model;
        } else if (want.values[i] != got.values[i]) {  // infinities equal
          // The relative part gives way to 1e-6 near zero. For a score of 2.0 the allowed gap is
          // 0.000001 + 0.0002 = 0.000201.
          EXPECT_NEAR(got.values[i], want.values[i], 1e-6 + 1e-4 * std::fabs(want.values[i]))
              << c.model;
        }
      }
    }
  }
}

// An optimisation that throws, or whose scores disagree, leaves the plain
// graph serving, and the decision says why in one line.
TEST(ModelVariants, FailingOrDisagreeingOptimisationFallsBack) {
  // A case sets one of the two hooks and leaves the other empty. The reason is the start of the
  // expected detail.
  struct Case {
    std::string what;
    std::function<void()> before_optimizing;
    std::function<void(Matrix&)> alter;
    std::string reason;
  };
  // Trials and rows are counted from 1 in the messages, classes from 0. Of the two-line error text
  // only the last line is expected, which keeps the reason on one line. The value raised by 1% is
  // far outside the relative 1e-4 but leaves the winner alone. The altered shape keeps its last
  // dimension, so the values are the same and the shape alone differs.
  const std::vector<Case> cases = {
      {"optimisation throws",
       [] { throw std::runtime_error("trace\nRuntimeError: cannot freeze"); },
       {},
       "optimised graph not used: optimisation failed: RuntimeError: cannot freeze"},
      {"another winner",
       {},
       [](Matrix& m) { m.values[0] += 100; },
       "optimised graph not used: on trial 1, row 1 gives class 0 instead of"},
      {"values apart, same winner",
       {},
       [](Matrix& m) { m.values[m.cols - 1] *= 1.01; },
       "optimised graph not used: on trial 1, value"},
      {"another shape",
       {},
       [](Matrix& m) { m.shape = {m.shape.back()}; },
       "optimised graph not used: on trial 1, it answers shape"},
      {"a candidate pass throws",
       {},
       [](Matrix&) { throw std::runtime_error("RuntimeError: no oneDNN kernel"); },
       "optimised graph not used: optimisation failed: RuntimeError: no oneDNN kernel"},
  };
  const std::string path = kModels + "/intent_keywords/model.pt";
  LoadOptions plain_options;
  plain_options.optimize = false;
  const auto plain = TorchModule::load(path, plain_options);
  for (const Case& c : cases) {
    LoadOptions options;
    options.before_optimizing = c.before_optimizing;
    options.alter_candidate_output = c.alter;
    // Neither this call nor decide_variant may throw: a failed optimisation has to end up in the
    // decision, with the module still usable.
    const auto module = TorchModule::load(path, options);
    const VariantDecision decision = module->decide_variant(classifier_trials());
    EXPECT_FALSE(decision.optimized) << c.what;
    // rfind with position 0 tests for a prefix; several reasons stop where numbers follow that the
    // test leaves open.
    EXPECT_EQ(decision.detail.rfind(c.reason, 0), 0u) << c.what << ": " << decision.detail;
    EXPECT_EQ(describe(decision).rfind("plain graph, float32 (optimised graph not used: ", 0), 0u)
        << describe(decision);
    // Exact equality shows that the plain graph answers, and that the hook touches the candidate's
    // outputs and not those served.
    for (const auto& trial : classifier_trials())
      EXPECT_EQ(module->forward(trial).values, plain->forward(trial).values) << c.what;
  }
}

// Checks how the processor's flags are read from given text, then that loading on this machine
// agrees with that reading.
TEST(ModelVariants, BFloat16NeedsItsInstructions) {
  struct Case {
    std::string what;
    std::string cpuinfo;
    bool supported;
  };
  // A flag counts as a whole word and only on the flags line, whether blanks or tabs stand before
  // the colon. Either of the two flags is enough.
  const std::vector<Case> cases = {
      {"AVX-512 BF16", "processor : 0\nflags\t\t: fpu avx2 avx512f avx512_bf16 vaes\n", true},
      {"AMX", "flags\t\t: fpu avx2 amx_tile amx_bf16\n", true},
      {"AVX-512 without BF16", "flags\t\t: fpu avx2 avx512f avx512_vnni\n", false},
      {"a longer name is not the flag", "flags\t\t: avx512_bf16x avx2\n", false},
      {"the name outside the flags", "model name : avx512_bf16 box\nflags : avx2\n", false},
  };
  for (const Case& c : cases) {
    const std::string refusal = bfloat16_refusal(c.cpuinfo);
    if (c.supported) {
      EXPECT_EQ(refusal, "") << c.what;
    } else {
      EXPECT_EQ(refusal,
                "this processor has no bfloat16 instructions (neither avx512_bf16 nor amx_bf16 "
                "among the flags of /proc/cpuinfo)")
          << c.what;
    }
  }
  // With no flags line the answer must differ from "has no bfloat16 instructions", since nothing
  // was learnt about them.
  EXPECT_NE(bfloat16_refusal("processor : 0\n").find("cannot tell"), std::string::npos);

  // This machine: refused at load with the reason, or loaded.
  LoadOptions options;
  options.precision = Precision::kBFloat16;
  const std::string path = kModels + "/intent_keywords/model.pt";
  // Called on the spot, so that the message becomes a constant whether the load throws or not.
  const std::string error = [&] {
    try {
      TorchModule::load(path, options);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  }();
  // The expected result follows the machine, so the test has something to check on processors of
  // both kinds.
  if (bfloat16_refusal().empty()) {
    EXPECT_EQ(error, "no error");
  } else {
    EXPECT_EQ(error, "Cannot load TorchScript model '" + path +
                         "' in bfloat16: " + bfloat16_refusal() + "; ask for float32");
  }
}

// bfloat16 serves when the top classes agree; a trial that changes class,
// or a sample where fewer than 99.5% of rows keep theirs, keeps float32.
TEST(ModelVariants, BFloat16ServesOnlyWhenTheTopClassesAgree) {
  // Loading in bfloat16 is refused on such a processor, so nothing below could run.
  if (!bfloat16_refusal().empty()) GTEST_SKIP() << bfloat16_refusal();
  const std::string path = kModels + "/intent_keywords/model.pt";
  LoadOptions float32;
  float32.optimize = false;
  const auto plain = TorchModule::load(path, float32);
  // 200 sampled rows, one per call.
  std::vector<std::vector<NamedInput>> sample;
  // The middle id goes from 20 to 49 and round again, since i % 30 is added to 20. These rows have
  // three positions with no padding, unlike the trials.
  for (int i = 0; i < 200; ++i)
    sample.push_back({floats("input_ids", {2, static_cast<double>(20 + i % 30), 3}),
                      floats("attention_mask", {1, 1, 1})});

  // bfloat16 has to work on the plain graph as well as on the optimised one, and the decision must
  // report the two choices separately.
  for (bool optimize : {true, false}) {
    LoadOptions options;
    options.optimize = optimize;
    options.precision = Precision::kBFloat16;
    const auto module = TorchModule::load(path, options);
    const VariantDecision decision = module->decide_variant(classifier_trials(), sample);
    EXPECT_EQ(decision.precision, Precision::kBFloat16) << describe(decision);
    EXPECT_EQ(decision.optimized, optimize);
    // The 4 trials count along with the 200 sampled rows, so the total is 204.
    EXPECT_EQ(decision.rows, 204u);
    EXPECT_EQ(decision.agreeing, 204u);
    EXPECT_NE(describe(decision).find("bfloat16 (100.0% of 204 rows keep their float32 top class)"),
              std::string::npos)
        << describe(decision);
    for (const auto& trial : classifier_trials()) {
      const Matrix want = plain->forward(trial);
      const Matrix got = module->forward(trial);
      // Fatal, because the lines below index both outputs on the strength of equal shapes.
      ASSERT_EQ(got.shape, want.shape);
      EXPECT_EQ(first_max_position(got.row(0), got.cols),
                first_max_position(want.row(0), want.cols));
      EXPECT_NEAR(got.values[0], want.values[0], 0.02);  // bfloat16 keeps 8 bits
    }
  }

  // A positive count moves the winner in the first outputs, which are trials. A negative one
  // leaves the four trials alone and moves it in as many outputs of the sample.
  struct Case {
    std::string what;
    int flipped;  // candidate outputs whose winner is moved, counted from the first
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a trial changes class", 1, "on trial 1, row 1 gives class"},
      // trials 4 + sample 200: 2 flipped sample rows leave 99.0%.
      {"too few sample rows agree", -2, "202 of 204 rows keep their top class, fewer than 99.5%"},
  };
  // Optimising is off here, so bfloat16 is the only thing under decision and the outputs can be
  // counted in order.
  for (const Case& c : cases) {
    LoadOptions options;
    options.optimize = false;
    options.precision = Precision::kBFloat16;
    // Declared before the module, so it outlives the hook that refers to it.
    int seen = 0;
    options.alter_candidate_output = [&seen, c](Matrix& m) {
      ++seen;
      // With 1, the first output is changed. With -2, the condition is seen > 4 and seen <= 6, so
      // the fifth and sixth are, and 202 of 204 rows agree, or 99.02%.
      const bool flip = c.flipped > 0 ? seen <= c.flipped : seen > 4 && seen <= 4 - c.flipped;
      // Raises the class after the winner, going back to class 0 past the last one. The scores
      // must stay below 2.0 for this to move the winner.
      if (flip) m.values[(*first_max_position(m.row(0), m.cols) + 1) % m.cols] = 2.0;
    };
    const auto module = TorchModule::load(path, options);
    const VariantDecision decision = module->decide_variant(classifier_trials(), sample);
    EXPECT_EQ(decision.precision, Precision::kFloat32) << c.what;
    EXPECT_EQ(decision.detail.rfind("bfloat16 not used: " + c.reason, 0), 0u)
        << c.what << ": " << decision.detail;
    // Exact equality with the float32 module shows that the fallback applies to the passes served
    // and not just to the report.
    for (const auto& trial : classifier_trials())
      EXPECT_EQ(module->forward(trial).values, plain->forward(trial).values) << c.what;
  }
}

// For vectors compared with one another, bfloat16 rows must keep the float32
// direction; the top class does not matter.
TEST(ModelVariants, BFloat16VectorsMustKeepTheirDirection) {
  if (!bfloat16_refusal().empty()) GTEST_SKIP() << bfloat16_refusal();
  const std::string path = kModels + "/intent_keywords/model.pt";
  struct Case {
    std::string what;
    std::function<void(Matrix&)> alter;
    std::string detail;  // "" when bfloat16 serves
  };
  // An empty function stands for no change. Negating the first value and taking one away changes
  // it even when it is near zero. The expected detail stops before the cosine, whose value is left
  // open.
  const std::vector<Case> cases = {
      {"as computed", nullptr, ""},
      {"a row turned round", [](Matrix& m) { m.values[0] = -m.values[0] - 1.0; },
       "bfloat16 not used: on trial 1, row 1 points elsewhere (cosine "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadOptions options;
    options.optimize = false;
    options.precision = Precision::kBFloat16;
    // Selects the comparison by angle in place of the one by top class.
    options.agreement = RowAgreement::kDirection;
    int calls = 0;
    if (c.alter)
      options.alter_candidate_output = [&calls, alter = c.alter](Matrix& m) {
        // Only the first candidate output is changed, which is why the detail must name trial 1.
        if (++calls == 1) alter(m);
      };
    const auto module = TorchModule::load(path, options);
    // No sample is passed: the trials alone are enough for a decision.
    const VariantDecision decision = module->decide_variant(classifier_trials());
    if (c.detail.empty()) {
      EXPECT_EQ(decision.precision, Precision::kBFloat16) << describe(decision);
      // The summary must name the rule that was applied, here the direction and not the top class.
      EXPECT_NE(describe(decision).find("rows keep their float32 direction)"), std::string::npos)
          << describe(decision);
    } else {
      EXPECT_EQ(decision.precision, Precision::kFloat32);
      EXPECT_EQ(decision.detail.rfind(c.detail, 0), 0u) << decision.detail;
    }
  }
}

// One BLAS thread per call by default; without a count (OPENBLAS_NUM_THREADS
// decides, app/runtime.h) the BLAS library keeps its own.
TEST(Runtime, BlasThreadsAsTheSettingsSay) {
  // Zero means that the count cannot be set, so the expectations below would have nothing to act
  // on.
  if (blas_threads() == 0) GTEST_SKIP() << "the BLAS in use has no thread setting";
  // The first number is for intra-op threads and the second for BLAS.
  apply_runtime_settings({1, 2});
  EXPECT_EQ(blas_threads(), 2);
  // Must come after the call that set 2: an absent count leaves the earlier value, which could not
  // be told from the default of 1 otherwise.
  apply_runtime_settings({1, std::nullopt});
  EXPECT_EQ(blas_threads(), 2);
  // Checks the defaults and also puts the process back to one thread for the tests that follow.
  apply_runtime_settings(RuntimeSettings{});
  EXPECT_EQ(blas_threads(), 1);
  EXPECT_EQ(intra_op_threads(), 1);
}

TEST(Runtime, ThreadSettingsAndDescription) {
  apply_runtime_settings({2, 1});
  EXPECT_EQ(intra_op_threads(), 2);
  // A count of 0 is expected to become 1 thread. It follows a setting of 2, so a call that did
  // nothing would be noticed.
  apply_runtime_settings({0, 1});
  EXPECT_EQ(intra_op_threads(), 1);
  // Default options are described as they stand, so changing the default batch size or window
  // means changing the text below.
  const std::string line = describe_runtime(BatchOptions{});
  EXPECT_NE(line.find("libtorch 1."), std::string::npos) << line;
  EXPECT_NE(line.find("intra-op threads: 1, batching: up to 8 calls per pass, window 2000 µs"),
            std::string::npos)
      << line;
  BatchOptions off;
  // A batch of one call leaves nothing to gather, so the description must say that batching is
  // off.
  off.max_batch = 1;
  const std::string off_line = describe_runtime(off);
  EXPECT_TRUE(off_line.ends_with(", batching: off")) << off_line;
  if (blas_threads() != 0) {
    EXPECT_EQ(blas_threads(), 1);
    EXPECT_NE(line.find("OpenBLAS"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace corvanel::inference
