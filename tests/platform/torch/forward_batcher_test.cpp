// Gathering concurrent single-row model calls into one pass: each caller
// gets what a pass of its own gives, with a stand-in pass and with the
// fixture models of tests/data.
#include "platform/torch/forward_batcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/torch/engine.h"

namespace corvanel::inference {
namespace {

const std::string kData = CORVANEL_TEST_DATA;

NamedInput row_of(std::string name, std::vector<std::int64_t> values) {
  const auto n = static_cast<std::int64_t>(values.size());
  return {std::move(name), {1, n}, std::move(values)};
}

// The inputs of call k: ids 1..(k % 5 + 2) and a mask of ones, so that
// calls differ in length and need padding when gathered.
std::vector<NamedInput> call_inputs(int k) {
  std::vector<std::int64_t> ids, mask;
  for (int i = 0; i < k % 5 + 2; ++i) {
    ids.push_back(k * 10 + i + 1);
    mask.push_back(1);
  }
  return {row_of("input_ids", ids), row_of("attention_mask", mask)};
}

// A stand-in model: per token [id * 10 + mask, -id], shape [N, L, 2], and
// it records the rows of each pass. Rows never depend on each other.
struct TokenModel {
  std::mutex mutex;
  std::vector<std::int64_t> pass_rows;
  bool refuse_batches = false;   // throws for N > 1
  bool answer_one_row = false;   // answers [1, ...] whatever N

  Matrix operator()(const std::vector<NamedInput>& inputs) {
    const std::int64_t n = inputs[0].shape[0], l = inputs[0].shape[1];
    {
      std::lock_guard lock(mutex);
      pass_rows.push_back(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a pass takes time
    if (refuse_batches && n > 1) throw std::runtime_error("expected 1 row");
    const auto& ids = std::get<std::vector<std::int64_t>>(inputs[0].values);
    const auto& mask = std::get<std::vector<std::int64_t>>(inputs[1].values);
    const std::int64_t rows = answer_one_row ? 1 : n;
    Matrix out;
    out.shape = {rows, l, 2};
    out.cols = 2;
    out.rows = static_cast<std::size_t>(rows * l);
    for (std::int64_t i = 0; i < rows * l; ++i) {
      out.values.push_back(static_cast<double>(ids[i] * 10 + mask[i]));
      out.values.push_back(static_cast<double>(-ids[i]));
    }
    return out;
  }
};

void expect_same(const Matrix& got, const Matrix& want, const std::string& what) {
  EXPECT_EQ(got.shape, want.shape) << what;
  EXPECT_EQ(got.rows, want.rows) << what;
  EXPECT_EQ(got.cols, want.cols) << what;
  EXPECT_EQ(got.values, want.values) << what;
}

// `threads` callers start together, each making `per_thread` calls; every
// result must equal the call's own unbatched pass.
void run_concurrently(ForwardBatcher& batcher, TokenModel& reference, int threads, int per_thread) {
  std::barrier start(threads);
  std::vector<std::thread> pool;
  std::atomic<int> wrong{0};
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < per_thread; ++i) {
        const auto inputs = call_inputs(t * per_thread + i);
        const Matrix got = batcher.forward(inputs);
        const Matrix want = reference(inputs);
        if (got.shape != want.shape || got.values != want.values || got.rows != want.rows) ++wrong;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(StackRows, PadsEachInputToTheLongestRow) {
  const auto a = call_inputs(0);  // length 2
  const auto b = call_inputs(3);  // length 5
  const std::vector<NamedInput> stacked = stack_rows({&a, &b});
  ASSERT_EQ(stacked.size(), 2u);
  EXPECT_EQ(stacked[0].name, "input_ids");
  EXPECT_EQ(stacked[0].shape, (std::vector<std::int64_t>{2, 5}));
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(stacked[0].values),
            (std::vector<std::int64_t>{1, 2, 0, 0, 0, 31, 32, 33, 34, 35}));
  EXPECT_EQ(std::get<std::vector<std::int64_t>>(stacked[1].values),
            (std::vector<std::int64_t>{1, 1, 0, 0, 0, 1, 1, 1, 1, 1}));

  const std::vector<NamedInput> other_type = {
      {"input_ids", {1, 2}, std::vector<double>{1, 2}}, a[1]};
  EXPECT_THROW(stack_rows({&a, &other_type}), std::invalid_argument);
}

TEST(OutputRow, CutsEachCallsRowBackToItsOwnShape) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> batched_shape;
    std::int64_t length, padded;
    std::vector<std::int64_t> row_shape;
    std::vector<double> row1;
  };
  // Batched values count up from 0; row 1 of each case.
  const Case cases[] = {
      {"scores per row: kept whole even when the classes equal the padded length", {2, 3}, 2, 3,
       {1, 3}, {3, 4, 5}},
      {"scores per token: cut to the call's length", {2, 3, 2}, 2, 3, {1, 2, 2}, {6, 7, 8, 9}},
      {"scores per token of the longest call: whole", {2, 3, 2}, 3, 3, {1, 3, 2}, {6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    Matrix batched;
    batched.shape = c.batched_shape;
    batched.cols = static_cast<std::size_t>(c.batched_shape.back());
    std::size_t count = 1;
    for (auto d : c.batched_shape) count *= static_cast<std::size_t>(d);
    for (std::size_t i = 0; i < count; ++i) batched.values.push_back(static_cast<double>(i));
    batched.rows = count / batched.cols;
    const Matrix row = output_row(batched, 1, c.length, c.padded);
    EXPECT_EQ(row.shape, c.row_shape) << c.what;
    EXPECT_EQ(row.values, c.row1) << c.what;
    EXPECT_EQ(row.rows * row.cols, row.values.size()) << c.what;
  }
}

TEST(ForwardBatcher, ConcurrentCallsAreGatheredAndEachGetsItsOwnRow) {
  TokenModel model, reference;
  ForwardBatcher batcher([&](const auto& inputs) { return model(inputs); },
                         {std::chrono::milliseconds(5), 8, 1});
  run_concurrently(batcher, reference, 8, 10);
  std::lock_guard lock(model.mutex);
  std::int64_t largest = 0, total = 0;
  for (auto n : model.pass_rows) {
    largest = std::max(largest, n);
    total += n;
  }
  EXPECT_EQ(total, 80);
  EXPECT_GT(largest, 1) << "no pass gathered more than one call";
  EXPECT_LE(largest, 8) << "a pass went over the largest batch";
  EXPECT_TRUE(batcher.batching());
}

TEST(ForwardBatcher, ModelsThatTakeNoBatchFallBackToOneRowAtATime) {
  struct Case {
    const char* what;
    bool refuse, one_row;
  };
  const Case cases[] = {
      {"the pass throws for more than one row", true, false},
      {"the pass answers one row whatever it was given", false, true},
  };
  for (const Case& c : cases) {
    TokenModel model, reference;
    model.refuse_batches = c.refuse;
    model.answer_one_row = c.one_row;
    ForwardBatcher batcher([&](const auto& inputs) { return model(inputs); },
                           {std::chrono::milliseconds(5), 8, 1});
    run_concurrently(batcher, reference, 6, 5);
    EXPECT_FALSE(batcher.batching()) << c.what;
  }
}

TEST(ForwardBatcher, EachCallGetsItsOwnError) {
  ForwardBatcher batcher(
      [](const std::vector<NamedInput>& inputs) -> Matrix {
        const auto& ids = std::get<std::vector<std::int64_t>>(inputs[0].values);
        if (inputs[0].shape[0] == 1 && ids[0] % 20 == 11) throw std::runtime_error("bad call");
        if (inputs[0].shape[0] > 1) throw std::runtime_error("a bad row spoils the batch");
        return Matrix{1, 1, {static_cast<double>(ids[0])}, {1, 1}};
      },
      {std::chrono::milliseconds(5), 8, 1});
  std::barrier start(6);
  std::vector<std::thread> pool;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      const auto inputs = call_inputs(t);  // ids start at t * 10 + 1
      const bool bad = (t * 10 + 1) % 20 == 11;
      try {
        const Matrix m = batcher.forward(inputs);
        if (bad || m.values != std::vector<double>{t * 10.0 + 1}) ++wrong;
      } catch (const std::runtime_error& error) {
        if (!bad || std::string(error.what()) != "bad call") ++wrong;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A call alone runs at once: with an hour-long window this would hang.
TEST(ForwardBatcher, ALoneCallWaitsForNoOne) {
  TokenModel model;
  ForwardBatcher batcher([&](const auto& inputs) { return model(inputs); },
                         {std::chrono::hours(1), 8, 1});
  for (int k = 0; k < 3; ++k) expect_same(batcher.forward(call_inputs(k)), model(call_inputs(k)), "alone");
}

// With the fixture models: results of gathered passes equal those of
// one-row passes, value for value, several threads sending the same inputs.
TEST(TorchModuleBatching, FixtureModelsGiveTheUnbatchedResults) {
  struct Case {
    const char* what;
    std::string path;
    bool float_inputs;   // the intent classifier format
    std::size_t step;    // the caller pads each row to a multiple of this
  };
  // Calls of 3 to 10 tokens.
  const Case cases[] = {
      {"intent classifier, float64 [1, max_length]", kData + "/models/intent_keywords/model.pt", true, 12},
      {"intent classifier, float64 rows of their own length rounded up to 8",
       kData + "/models/intent_keywords/model.pt", true, 8},
      {"sentence encoder, int64 rows of their own length", kData + "/encoder/use_fixture/model.pt", false, 1},
      {"token classifier, scores per token", kData + "/ner/fr_mixed/ner/model.pt", false, 1},
  };
  constexpr int kThreads = 8;
  const BatchOptions saved = batching();
  for (const Case& c : cases) {
    set_batching({std::chrono::milliseconds(0), 1, 1});
    const auto single = TorchModule::load(c.path);
    set_batching({std::chrono::milliseconds(5), 8, 2});
    const auto served = TorchModule::load(c.path);

    std::vector<std::vector<NamedInput>> inputs;
    for (int k = 0; k < kThreads; ++k) {
      std::vector<std::int64_t> ids = {2};
      const int words = k % 8 + 1;
      for (int w = 0; w < words; ++w) ids.push_back(5 + (k * 7 + w * 3) % 13);  // ids 5-17: in every fixture vocabulary, none that fails
      ids.push_back(3);
      std::vector<std::int64_t> mask(ids.size(), 1);
      const std::size_t padded = (ids.size() + c.step - 1) / c.step * c.step;
      ids.resize(padded, 0);
      mask.resize(padded, 0);
      if (c.float_inputs) {
        const auto n = static_cast<std::int64_t>(ids.size());
        inputs.push_back({{"input_ids", {1, n}, std::vector<double>(ids.begin(), ids.end())},
                          {"attention_mask", {1, n}, std::vector<double>(mask.begin(), mask.end())}});
      } else {
        inputs.push_back({row_of("input_ids", ids), row_of("attention_mask", mask)});
      }
    }
    std::vector<Matrix> expected;
    for (const auto& in : inputs) expected.push_back(single->forward(in));

    // The model's own passes behind a batcher whose first pass holds until
    // every thread has come, so that the others are gathered into batches.
    std::latch arrived(kThreads);
    std::atomic<bool> first{true};
    std::atomic<std::int64_t> largest{0};
    ForwardBatcher gathering(
        [&](const std::vector<NamedInput>& in) {
          if (first.exchange(false)) {
            arrived.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          largest = std::max(largest.load(), in[0].shape[0]);
          return single->forward(in);
        },
        {std::chrono::milliseconds(50), 8, 1});

    std::vector<std::thread> pool;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
      pool.emplace_back([&, t] {
        arrived.count_down();
        const Matrix got = gathering.forward(inputs[t]);
        if (got.shape != expected[t].shape || got.values != expected[t].values) ++wrong;
        // And through the module as served, concurrently.
        for (int i = 0; i < 12; ++i) {
          const std::size_t k = static_cast<std::size_t>((t + i) % kThreads);
          const Matrix again = served->forward(inputs[k]);
          if (again.shape != expected[k].shape || again.values != expected[k].values) ++wrong;
        }
      });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0) << c.what;
    EXPECT_GT(largest.load(), 1) << c.what << ": no pass gathered more than one call";
    EXPECT_TRUE(gathering.batching()) << c.what << ": the model took no batch";
  }
  set_batching(saved);
}

}  // namespace
}  // namespace corvanel::inference
