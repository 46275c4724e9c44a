// Gathering concurrent single-row model calls into one pass: each caller
// gets what a pass of its own gives, with a stand-in pass and with the
// fixture models of tests/data.
#include "platform/torch/forward_batcher.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "platform/torch/module.h"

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
  bool mix_rows = false;         // adds N - 1 to every value: rows depend on the batch
  std::int64_t refused_id = -1;  // a row starting with this id fails, alone or not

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
    for (std::int64_t r = 0; r < n; ++r)
      if (ids[r * l] == refused_id) throw std::runtime_error("refused row");
    const double batch_offset = mix_rows ? static_cast<double>(n - 1) : 0.0;
    const std::int64_t rows = answer_one_row ? 1 : n;
    Matrix out;
    out.shape = {rows, l, 2};
    out.cols = 2;
    out.rows = static_cast<std::size_t>(rows * l);
    for (std::int64_t i = 0; i < rows * l; ++i) {
      out.values.push_back(static_cast<double>(ids[i] * 10 + mask[i]) + batch_offset);
      out.values.push_back(static_cast<double>(-ids[i]) + batch_offset);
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

  const std::vector<NamedInput> other_type = {{"input_ids", {1, 2}, std::vector<double>{1, 2}},
                                              a[1]};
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
      {"scores per row: kept whole even when the classes equal the padded length",
       {2, 3},
       2,
       3,
       {1, 3},
       {3, 4, 5}},
      {"scores per token: cut to the call's length", {2, 3, 2}, 2, 3, {1, 2, 2}, {6, 7, 8, 9}},
      {"scores per token of the longest call: whole",
       {2, 3, 2},
       3,
       3,
       {1, 3, 2},
       {6, 7, 8, 9, 10, 11}},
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
  std::mutex told_mutex;
  std::multiset<std::int64_t> told;  // what the pass observer heard
  batcher.observe_passes([&](std::size_t calls) {
    std::lock_guard lock(told_mutex);
    told.insert(static_cast<std::int64_t>(calls));
  });
  run_concurrently(batcher, reference, 8, 10);
  std::lock_guard lock(model.mutex);
  EXPECT_EQ(told, std::multiset<std::int64_t>(model.pass_rows.begin(), model.pass_rows.end()))
      << "the observer hears of each pass with the calls it served";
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

// The trial at load: two calls of different lengths (2 and 5 tokens, so
// the first is padded), each alone, then together. Only a model that gives
// each row what its own pass gives is gathered from then on; the others
// run one row per pass, and every caller still gets its own result.
TEST(ForwardBatcher, TheTrialAtLoadDecidesWhetherCallsAreGathered) {
  struct Case {
    const char* what;
    void (*set_up)(TokenModel&);
    std::size_t max_batch;
    BatchOutcome outcome;
    std::string text;  // describe(decision)
  };
  const Case cases[] = {
      {"each row computed on its own", [](TokenModel&) {}, 8, BatchOutcome::kBatches,
       "a trial pass of 2 rows gave each row its own result"},
      {"the pass throws for more than one row", [](TokenModel& m) { m.refuse_batches = true; }, 8,
       BatchOutcome::kPassFailed, "a pass of 2 rows failed: expected 1 row"},
      {"the pass answers one row whatever it was given",
       [](TokenModel& m) { m.answer_one_row = true; }, 8, BatchOutcome::kWrongRowCount,
       "a pass of 2 rows answered shape [1, 5, 2]"},
      {"rows depend on the others of the batch", [](TokenModel& m) { m.mix_rows = true; }, 8,
       BatchOutcome::kRowsDiffer, "in a trial pass of 2 rows, row 1 differs from its own pass"},
      {"a trial row fails on its own: nothing to compare", [](TokenModel& m) { m.refused_id = 31; },
       8, BatchOutcome::kTrialRowFailed, "trial row 2 failed on its own: refused row"},
      {"gathering is off: nothing is tried", [](TokenModel&) {}, 1, BatchOutcome::kGatheringOff,
       "gathering is off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TokenModel model, reference;
    c.set_up(model);
    ForwardBatcher batcher([&](const auto& inputs) { return model(inputs); },
                           {std::chrono::milliseconds(5), c.max_batch, 1});
    const BatchDecision decision = batcher.decide({call_inputs(0), call_inputs(3)});
    EXPECT_EQ(decision.outcome, c.outcome);
    EXPECT_EQ(describe(decision), c.text);
    EXPECT_EQ(decision.batches(), c.outcome == BatchOutcome::kBatches);
    EXPECT_EQ(batcher.batching(), decision.batches());
    if (c.outcome == BatchOutcome::kGatheringOff) {
      std::lock_guard lock(model.mutex);
      EXPECT_TRUE(model.pass_rows.empty()) << "the trial ran a pass";
    }
    if (c.outcome == BatchOutcome::kTrialRowFailed) continue;  // its calls 3, 13, ... fail

    // Served after the decision: every caller gets its own result, and
    // only a model found to take batches gets several rows in one pass.
    {
      std::lock_guard lock(model.mutex);
      model.pass_rows.clear();
    }
    run_concurrently(batcher, reference, 6, 5);
    std::lock_guard lock(model.mutex);
    const std::int64_t largest = *std::max_element(model.pass_rows.begin(), model.pass_rows.end());
    if (decision.batches())
      EXPECT_GT(largest, 1) << "no pass gathered more than one call";
    else
      EXPECT_EQ(largest, 1) << "a model that takes no batch got one";
  }
}

TEST(ForwardBatcher, TheTrialNeedsTwoSingleRows) {
  TokenModel model;
  ForwardBatcher batcher([&](const auto& inputs) { return model(inputs); },
                         {std::chrono::milliseconds(5), 8, 1});
  EXPECT_THROW(batcher.decide({call_inputs(0)}), std::invalid_argument);
  std::vector<NamedInput> two_rows = call_inputs(0);
  for (NamedInput& input : two_rows) input.shape = {2, 1};
  EXPECT_THROW(batcher.decide({call_inputs(0), two_rows}), std::invalid_argument);
  EXPECT_TRUE(batcher.batching()) << "a refused trial decides nothing";
}

// Holds the caller until `batcher` has `count` calls waiting for a pass (at
// most 10 s, after which the test's own checks fail).
void wait_for_waiting(const ForwardBatcher& batcher, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (batcher.waiting() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
}

// A stand-in model whose next gathered pass goes wrong as told, once, and
// whose first pass of a round holds until every other caller of the round
// waits behind it, so that they are gathered into the next pass.
struct FlakyModel {
  enum class Fault { kNone, kThrowBadAlloc, kAnswerOneRow };
  TokenModel rows;
  std::atomic<Fault> next_batch_fault{Fault::kNone};
  std::atomic<bool> hold{false};
  const ForwardBatcher* batcher = nullptr;
  int callers = 0;  // of the current round
  std::atomic<std::int64_t> largest_good_batch{0};

  Matrix operator()(const std::vector<NamedInput>& inputs) {
    if (hold.exchange(false))
      wait_for_waiting(*batcher, static_cast<std::size_t>(callers - inputs[0].shape[0]));
    const std::int64_t n = inputs[0].shape[0];
    if (n > 1) {
      const Fault fault = next_batch_fault.exchange(Fault::kNone);
      if (fault == Fault::kThrowBadAlloc) throw std::bad_alloc();
      Matrix out = rows(inputs);
      if (fault == Fault::kAnswerOneRow) {
        out.shape[0] = 1;
        out.values.resize(out.values.size() / static_cast<std::size_t>(n));
        out.rows /= static_cast<std::size_t>(n);
        return out;
      }
      largest_good_batch = std::max(largest_good_batch.load(), n);
      return out;
    }
    return rows(inputs);
  }
};

// `threads` callers at once, each with its own inputs; counts the results
// that differ from the call's own pass.
int gathered_round(ForwardBatcher& batcher, FlakyModel& model, int threads, int first_call) {
  model.batcher = &batcher;
  model.callers = threads;
  model.hold = true;
  TokenModel reference;
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const auto inputs = call_inputs(first_call + t);
      const Matrix got = batcher.forward(inputs);
      const Matrix want = reference(inputs);
      if (got.shape != want.shape || got.values != want.values || got.rows != want.rows) ++wrong;
    });
  }
  for (auto& th : pool) th.join();
  return wrong.load();
}

// A gathered pass that goes wrong while serving (memory short for a
// moment, or an answer of the wrong shape): its calls are rerun one by
// one, each caller gets its own result, the observer is told once, and
// the next calls are gathered again.
TEST(ForwardBatcher, AFailedBatchIsRerunRowByRowAndGatheringStaysOn) {
  struct Case {
    const char* what;
    FlakyModel::Fault fault;
    BatchOutcome outcome;
    std::string detail_start;
  };
  const Case cases[] = {
      {"the gathered pass throws std::bad_alloc", FlakyModel::Fault::kThrowBadAlloc,
       BatchOutcome::kPassFailed, "std::bad_alloc"},
      {"the gathered pass answers one row", FlakyModel::Fault::kAnswerOneRow,
       BatchOutcome::kWrongRowCount, "[1, "},
  };
  constexpr int kThreads = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlakyModel model;
    std::mutex told_mutex;
    std::vector<BatchFailure> told;
    ForwardBatcher batcher([&](const auto& inputs) { return model(inputs); },
                           {std::chrono::milliseconds(50), 8, 1},
                           [&](const BatchFailure& failure) {
                             std::lock_guard lock(told_mutex);
                             told.push_back(failure);
                           });
    ASSERT_TRUE(batcher.decide({call_inputs(0), call_inputs(3)}).batches());
    model.largest_good_batch = 0;

    model.next_batch_fault = c.fault;
    EXPECT_EQ(gathered_round(batcher, model, kThreads, 0), 0);
    EXPECT_EQ(model.next_batch_fault.load(), FlakyModel::Fault::kNone) << "no pass was gathered";
    {
      std::lock_guard lock(told_mutex);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].outcome, c.outcome);
      EXPECT_GE(told[0].rows, 2u);
      EXPECT_EQ(told[0].detail.rfind(c.detail_start, 0), 0u) << told[0].detail;
    }
    EXPECT_TRUE(batcher.batching());

    EXPECT_EQ(gathered_round(batcher, model, kThreads, kThreads), 0);
    EXPECT_GT(model.largest_good_batch.load(), 1) << "calls were no longer gathered";
    std::lock_guard lock(told_mutex);
    EXPECT_EQ(told.size(), 1u);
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
  for (int k = 0; k < 3; ++k)
    expect_same(batcher.forward(call_inputs(k)), model(call_inputs(k)), "alone");
}

// With the fixture models: results of gathered passes equal those of
// one-row passes, value for value, several threads sending the same inputs.
TEST(TorchModuleBatching, FixtureModelsGiveTheUnbatchedResults) {
  struct Case {
    const char* what;
    std::string path;
    bool float_inputs;  // the intent classifier format
    std::size_t step;   // the caller pads each row to a multiple of this
  };
  // Calls of 3 to 10 tokens.
  const Case cases[] = {
      {"intent classifier, float64 [1, max_length]", kData + "/models/intent_keywords/model.pt",
       true, 12},
      {"intent classifier, float64 rows of their own length rounded up to 8",
       kData + "/models/intent_keywords/model.pt", true, 8},
      {"sentence encoder, int64 rows of their own length", kData + "/encoder/use_fixture/model.pt",
       false, 1},
      {"token classifier, scores per token", kData + "/ner/fr_mixed/ner/model.pt", false, 1},
  };
  constexpr int kThreads = 8;
  LoadOptions one_at_a_time;
  one_at_a_time.batching = {std::chrono::milliseconds(0), 1, 1};
  LoadOptions as_served;
  as_served.batching = {std::chrono::milliseconds(5), 8, 2};
  for (const Case& c : cases) {
    const auto single = TorchModule::load(c.path, one_at_a_time);
    const auto served = TorchModule::load(c.path, as_served);

    std::vector<std::vector<NamedInput>> inputs;
    for (int k = 0; k < kThreads; ++k) {
      std::vector<std::int64_t> ids = {2};
      const int words = k % 8 + 1;
      for (int w = 0; w < words; ++w)
        ids.push_back(5 + (k * 7 + w * 3) %
                              13);  // ids 5-17: in every fixture vocabulary, none that fails
      ids.push_back(3);
      std::vector<std::int64_t> mask(ids.size(), 1);
      const std::size_t padded = (ids.size() + c.step - 1) / c.step * c.step;
      ids.resize(padded, 0);
      mask.resize(padded, 0);
      if (c.float_inputs) {
        const auto n = static_cast<std::int64_t>(ids.size());
        inputs.push_back(
            {{"input_ids", {1, n}, std::vector<double>(ids.begin(), ids.end())},
             {"attention_mask", {1, n}, std::vector<double>(mask.begin(), mask.end())}});
      } else {
        inputs.push_back({row_of("input_ids", ids), row_of("attention_mask", mask)});
      }
    }
    std::vector<Matrix> expected;
    for (const auto& in : inputs) expected.push_back(single->forward(in));

    // The model's own passes behind a batcher whose first pass holds until
    // every other thread waits behind it, so that they are gathered into
    // batches.
    std::atomic<bool> first{true};
    std::atomic<std::int64_t> largest{0};
    ForwardBatcher gathering(
        [&](const std::vector<NamedInput>& in) {
          if (first.exchange(false))
            wait_for_waiting(gathering, static_cast<std::size_t>(kThreads - in[0].shape[0]));
          largest = std::max(largest.load(), in[0].shape[0]);
          return single->forward(in);
        },
        {std::chrono::milliseconds(50), 8, 1});

    std::vector<std::thread> pool;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
      pool.emplace_back([&, t] {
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
}

// One float64 row in the intent classifier format: [CLS] `words` ids
// [SEP], padded with 0 to `length`.
std::vector<NamedInput> classifier_row(int words, std::int64_t length) {
  std::vector<double> ids = {2}, mask;
  for (int w = 0; w < words; ++w) ids.push_back(5 + w);
  ids.push_back(3);
  mask.assign(ids.size(), 1.0);
  ids.resize(static_cast<std::size_t>(length), 0.0);
  mask.resize(static_cast<std::size_t>(length), 0.0);
  return {{"input_ids", {1, length}, ids}, {"attention_mask", {1, length}, mask}};
}

// The trial at load on fixture models, with two rows of the intent
// classifier format: a model that cannot take them together is found
// before it serves, and then served one row at a time.
TEST(TorchModuleBatching, TheTrialAtLoadFindsModelsThatTakeNoBatch) {
  struct Case {
    const char* what;
    std::string path;
    std::int64_t first_length, second_length;
    BatchOutcome outcome;
    std::string text_part;  // of describe(decision)
  };
  const Case cases[] = {
      {"keyword classifier: each row scored on its own", kData + "/models/intent_keywords/model.pt",
       8, 16, BatchOutcome::kBatches, "a trial pass of 2 rows gave each row its own result"},
      {"exported for one row of 16 positions", kData + "/models/intent_one_row/model.pt", 16, 16,
       BatchOutcome::kPassFailed,
       "a pass of 2 rows failed: RuntimeError: shape '[1, 16]' is invalid for input of size 32"},
      {"one score per position in two dimensions: a padded row gets more of them",
       kData + "/models/echo_float64.pt", 4, 8, BatchOutcome::kRowsDiffer,
       "in a trial pass of 2 rows, row 1 differs from its own pass"},
  };
  LoadOptions gathering;
  gathering.batching = {std::chrono::milliseconds(5), 8, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto module = TorchModule::load(c.path, gathering);
    const BatchDecision decision = module->decide_batching(
        {classifier_row(0, c.first_length), classifier_row(3, c.second_length)});
    EXPECT_EQ(decision.outcome, c.outcome);
    EXPECT_EQ(describe(decision), c.text_part);
    EXPECT_EQ(module->batching(), decision.batches());
  }

  // Decided off, the one-row model serves concurrent callers, each its own
  // scores [tokens, 16 - tokens, 0].
  const auto one_row = TorchModule::load(kData + "/models/intent_one_row/model.pt", gathering);
  ASSERT_FALSE(one_row->decide_batching({classifier_row(0, 16), classifier_row(1, 16)}).batches());
  std::barrier start(6);
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t) {
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < 5; ++i) {
        const int words = (t + i) % 10;
        const double tokens = words + 2;
        const Matrix got = one_row->forward(classifier_row(words, 16));
        if (got.values != std::vector<double>{tokens, 16 - tokens, 0}) ++wrong;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The passes a module's observer was told of.
struct ToldPasses {
  std::mutex mutex;
  std::vector<std::size_t> calls;  // the calls each pass served
  std::set<std::string> paths;

  void operator()(const std::string& path, std::size_t served) {
    std::lock_guard lock(mutex);
    calls.push_back(served);
    paths.insert(path);
  }
};

// Two modules of one model in one process, loaded with different options:
// each gathers its calls, or not, as its own options say, and tells its
// own observer of its own passes only.
TEST(TorchModuleBatching, EachModuleServesByItsOwnOptions) {
  const std::string path = kData + "/models/intent_keywords/model.pt";
  constexpr int kThreads = 6;
  constexpr int kAloneRounds = 3;
  ToldPasses alone_told, gathering_told;
  std::atomic<bool> hold{false};

  LoadOptions alone;
  alone.batching.max_batch = 1;
  alone.on_pass_rows = [&](const std::string& p, std::size_t n) { alone_told(p, n); };
  LoadOptions gathering;
  gathering.batching = {std::chrono::seconds(1), kThreads, 1};
  // Its first pass holds until every caller is in a call, so that the
  // others wait behind it and are gathered into the next pass.
  gathering.on_pass_rows = [&](const std::string& p, std::size_t n) {
    gathering_told(p, n);
    if (!hold.exchange(false)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls_in_progress() < static_cast<std::size_t>(kThreads) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  const auto one = TorchModule::load(path, alone);
  const auto other = TorchModule::load(path, gathering);
  const std::vector<std::vector<NamedInput>> trial = {classifier_row(0, 16), classifier_row(3, 16)};
  EXPECT_EQ(one->decide_batching(trial).outcome, BatchOutcome::kGatheringOff);
  EXPECT_EQ(other->decide_batching(trial).outcome, BatchOutcome::kBatches);
  EXPECT_FALSE(one->batching());
  EXPECT_TRUE(other->batching());

  std::vector<Matrix> expected;
  for (int t = 0; t < kThreads; ++t) expected.push_back(one->forward(classifier_row(t, 16)));
  alone_told.calls.clear();

  hold = true;
  std::barrier start(kThreads), between(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      const std::vector<NamedInput> row = classifier_row(t, 16);
      start.arrive_and_wait();
      if (other->forward(row).values != expected[static_cast<std::size_t>(t)].values) ++wrong;
      // The gathering module's calls end before the others begin: its hold
      // counts them alone.
      between.arrive_and_wait();
      for (int i = 0; i < kAloneRounds; ++i)
        if (one->forward(row).values != expected[static_cast<std::size_t>(t)].values) ++wrong;
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(wrong.load(), 0);

  EXPECT_EQ(alone_told.calls, std::vector<std::size_t>(kThreads * kAloneRounds, 1));
  EXPECT_EQ(alone_told.paths, std::set<std::string>{path});
  EXPECT_EQ(
      std::accumulate(gathering_told.calls.begin(), gathering_told.calls.end(), std::size_t{0}),
      static_cast<std::size_t>(kThreads));
  EXPECT_GT(*std::max_element(gathering_told.calls.begin(), gathering_told.calls.end()), 1u)
      << "no pass of the gathering module served more than one call";
  EXPECT_EQ(gathering_told.paths, std::set<std::string>{path});
}

}  // namespace
}  // namespace corvanel::inference
