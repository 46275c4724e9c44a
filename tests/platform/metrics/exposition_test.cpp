// The text exposition format: escaping, value texts, histogram buckets,
// the order of families and children, and the registration rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/metrics/exposition.h"
#include "platform/metrics/metrics.h"
#include "support/prometheus_text.h"

namespace corvanel::metrics {
namespace {

using testing::parse_prometheus_text;

// One raw text with its two expected forms. They are kept apart because a double quote would end a
// label value but is ordinary text in a help line.
struct EscapeCase {
  std::string what;
  std::string raw;
  std::string label_value;  // as written between the quotes
  std::string help;         // as written after "# HELP name "
};

TEST(Exposition, EscapesLabelValuesAndHelpTexts) {
  // In the line feed case the raw text holds a real line feed, while the expected raw literals
  // hold a backslash and an n. The case after the UTF-8 one starts from those two characters and
  // must give three. Replacing line feeds first and doubling backslashes afterwards would spoil
  // the former, turning its new \n into \\n.
  const std::vector<EscapeCase> cases = {
      {"plain text stays", "/intent/", "/intent/", "/intent/"},
      {"backslash doubled in both", R"(a\b)", R"(a\\b)", R"(a\\b)"},
      {"double quote escaped in a label value only", R"(say "oui")", R"(say \"oui\")",
       R"(say "oui")"},
      {"line feed becomes \\n in both", "a\nb", R"(a\nb)", R"(a\nb)"},
      {"UTF-8 kept as is", "créneau à 9h", "créneau à 9h", "créneau à 9h"},
      {"an escape sequence in the text is not taken as one", R"(\n)", R"(\\n)", R"(\\n)"},
      {"empty", "", "", ""},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escape_label_value(c.raw), c.label_value);
    EXPECT_EQ(escape_help(c.raw), c.help);
  }
}

TEST(Exposition, EscapedLabelValuesReadBackAsWritten) {
  Registry registry;
  auto& family = registry.counter_family("t_total", "help with \\ and\nline", {"v"});
  // The last value is a backslash followed by a quote, written out as \\\" between the quotes. A
  // reader that took the quote for the end of the value would lose the rest of the line.
  const std::vector<std::string> values = {R"(a\b)", "say \"oui\"", "a\nb", "créneau", R"(\")"};
  for (const std::string& v : values) family.with({v}).inc();
  const testing::PromScrape scrape = parse_prometheus_text(registry.expose());
  // A count of exactly 1 also shows that no two of these values ended up in the same child.
  for (const std::string& v : values) EXPECT_EQ(scrape.find("t_total", {{"v", v}}), 1.0) << v;
  EXPECT_EQ(scrape.helps.at("t_total"), "help with \\ and\nline");
}

struct ValueCase {
  std::string what;
  double value;
  std::string text;
};

TEST(Exposition, WritesValuesAsFloatsScrapersRead) {
  // A whole number keeps its ".0", and a fraction gets the fewest digits that read back as the
  // same double: 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits.
  const std::vector<ValueCase> cases = {
      {"zero", 0.0, "0.0"},
      {"whole number", 3.0, "3.0"},
      {"shortest digits of a fraction", 0.1 + 0.2, "0.30000000000000004"},
      {"bucket bound", 0.005, "0.005"},
      {"small values in scientific form", 1e-05, "1e-05"},
      {"large values in scientific form", 1.5e20, "1.5e+20"},
      {"negative", -2.5, "-2.5"},
      {"not a number", std::nan(""), "NaN"},
      {"positive infinity", std::numeric_limits<double>::infinity(), "+Inf"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format_value(c.value), c.text);
  }
}

TEST(Exposition, HistogramBucketsAreCumulativeWithInclusiveBounds) {
  Registry registry;
  auto& family = registry.histogram_family("t_seconds", "A histogram.", {"route"}, {0.25, 1, 5});
  Histogram& h = family.with({"/prompt"});
  // These values are exact in binary, so the sum is exactly 8.875 and can be compared as text.
  // Bucket bounds and the sum are written as floats ("1.0"), bucket counts and the total count as
  // integers.
  for (double v : {0.125, 0.25, 0.5, 1.0, 7.0}) h.observe(v);
  EXPECT_EQ(
      registry.expose(),
      "# HELP t_seconds A histogram.\n"
      "# TYPE t_seconds histogram\n"
      "t_seconds_bucket{route=\"/prompt\",le=\"0.25\"} 2\n"  // 0.125 and 0.25 (bound inclusive)
      "t_seconds_bucket{route=\"/prompt\",le=\"1.0\"} 4\n"
      "t_seconds_bucket{route=\"/prompt\",le=\"5.0\"} 4\n"   // nothing new: still 4
      "t_seconds_bucket{route=\"/prompt\",le=\"+Inf\"} 5\n"  // 7.0 only here
      "t_seconds_sum{route=\"/prompt\"} 8.875\n"
      "t_seconds_count{route=\"/prompt\"} 5\n");
}

TEST(Exposition, AnEmptyHistogramShowsZeroInEveryBucket) {
  Registry registry;
  // The call to with({}) creates the single child without labels. The zero lines depend on it,
  // since a family without children shows only its help and type.
  registry.histogram_family("t_seconds", "h", {}, {1}).with({});
  EXPECT_EQ(registry.expose(),
            "# HELP t_seconds h\n# TYPE t_seconds histogram\n"
            "t_seconds_bucket{le=\"1.0\"} 0\nt_seconds_bucket{le=\"+Inf\"} 0\n"
            "t_seconds_sum 0.0\nt_seconds_count 0\n");
}

TEST(Exposition, FamiliesByNameAndChildrenByLabelValuesWhateverTheOrderOfUse) {
  Registry registry;
  auto& zeta = registry.counter_family("zeta_total", "z", {"status"});
  Gauge& alpha = registry.gauge("alpha", "a");
  auto& mid = registry.counter_family("mid_total", "m", {"route", "status"});
  // Families and children are deliberately used out of order: zeta before alpha, 500 before 200.
  // Children sort by the first label value and then the next, so /entities 200 comes before
  // /prompt 200, which comes before /prompt 422.
  zeta.with({"500"}).inc();
  zeta.with({"200"}).inc(3);
  mid.with({"/prompt", "422"}).inc();
  mid.with({"/entities", "200"}).inc();
  mid.with({"/prompt", "200"}).inc(2);
  alpha.set(1.5);
  const std::string expected =
      "# HELP alpha a\n# TYPE alpha gauge\nalpha 1.5\n"
      "# HELP mid_total m\n# TYPE mid_total counter\n"
      "mid_total{route=\"/entities\",status=\"200\"} 1\n"
      "mid_total{route=\"/prompt\",status=\"200\"} 2\n"
      "mid_total{route=\"/prompt\",status=\"422\"} 1\n"
      "# HELP zeta_total z\n# TYPE zeta_total counter\n"
      "zeta_total{status=\"200\"} 3\nzeta_total{status=\"500\"} 1\n";
  EXPECT_EQ(registry.expose(), expected);
  EXPECT_EQ(registry.expose(), expected) << "a second scrape reads the same";
  // Reads the expected text itself, so that a slip in the literal is not taken for the format.
  EXPECT_NO_THROW(parse_prometheus_text(expected));
}

TEST(Exposition, AFamilyWithoutChildrenShowsOnlyItsHelpAndType) {
  Registry registry;
  registry.counter_family("t_total", "none yet", {"route"});
  EXPECT_EQ(registry.expose(), "# HELP t_total none yet\n# TYPE t_total counter\n");
}

// An empty bounds list selects a counter, so a case about histograms has to give at least one
// bound even when the fault is elsewhere, as with the label "le".
struct RegistrationCase {
  std::string what;
  std::string name;
  std::vector<std::string> labels;
  std::vector<double> bounds;  // registers a histogram when not empty
};

TEST(Registration, RefusesWhatAScraperCouldNotRead) {
  const std::vector<RegistrationCase> cases = {
      {"empty name", "", {}, {}},
      {"name starting with a digit", "1_total", {}, {}},
      {"name with a dash", "http-requests", {}, {}},
      {"label with a colon", "t_total", {"a:b"}, {}},
      {"reserved label prefix", "t_total", {"__name"}, {}},
      {"le on a histogram", "t_seconds", {"le"}, {1}},
      {"bounds not increasing", "t_seconds", {}, {1, 1}},
      {"bounds decreasing", "t_seconds", {}, {2, 1}},
      {"infinite bound", "t_seconds", {}, {1, std::numeric_limits<double>::infinity()}},
      {"NaN bound", "t_seconds", {}, {std::nan("")}},
  };
  for (const RegistrationCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh registry per case: names such as t_seconds recur in the table, and a second
    // registration of a name is refused with the same exception, which would hide the rule under
    // test.
    Registry registry;
    if (c.bounds.empty())
      EXPECT_THROW(registry.counter_family(c.name, "h", c.labels), std::invalid_argument);
    else
      EXPECT_THROW(registry.histogram_family(c.name, "h", c.labels, c.bounds),
                   std::invalid_argument);
  }
}

TEST(Registration, RefusesANameTwiceAndTheWrongNumberOfLabelValues) {
  Registry registry;
  auto& family = registry.counter_family("t_total", "h", {"route", "status"});
  // The name is taken whatever the kind of metric, so a gauge cannot share it with a counter.
  EXPECT_THROW(registry.gauge_family("t_total", "h", {}), std::invalid_argument);
  EXPECT_THROW(family.with({"/prompt"}), std::invalid_argument);
  EXPECT_THROW(family.with({"/prompt", "200", "x"}), std::invalid_argument);
  // The two calls with one and three label values must fail before a child is stored, or a broken
  // series would appear here.
  EXPECT_EQ(registry.expose(), "# HELP t_total h\n# TYPE t_total counter\n")
      << "a refused call leaves no child";
}

TEST(Concurrency, CountsFromManyThreadsAddUpExactly) {
  Registry registry;
  auto& counters = registry.counter_family("t_total", "h", {"route"});
  auto& histograms = registry.histogram_family("t_seconds", "h", {"route"}, {0.5});
  constexpr int kThreads = 8;
  constexpr int kEach = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while threads start. The
    // other captures are references, which stay valid because the threads are joined before those
    // objects go away.
    threads.emplace_back([&, t] {
      // Children created while others use and scrape them.
      const std::string route = "/r" + std::to_string(t % 3);
      for (int i = 0; i < kEach; ++i) {
        // The child is looked up on each pass instead of being kept, so lookups race with
        // creation, updates and scrapes. With routes t % 3, threads 0, 3 and 6 share /r0, while
        // /r2 has only threads 2 and 5.
        counters.with({route}).inc();
        histograms.with({route}).observe(i % 2 ? 1.0 : 0.25);
        // Five scrapes per thread, the first at i = 0, when children are just being created.
        if (i % 1000 == 0) parse_prometheus_text(registry.expose());
      }
    });
  }
  for (auto& t : threads) t.join();
  const testing::PromScrape scrape = parse_prometheus_text(registry.expose());
  double total = 0, observed = 0, sum = 0;
  for (int r = 0; r < 3; ++r) {
    const std::string route = "/r" + std::to_string(r);
    total += scrape.value("t_total", {{"route", route}});
    observed += scrape.value("t_seconds_count", {{"route", route}});
    sum += scrape.value("t_seconds_sum", {{"route", route}});
  }
  EXPECT_EQ(total, kThreads * kEach);
  EXPECT_EQ(observed, kThreads * kEach);
  // Each pair of passes adds 0.25 + 1.0 = 1.25, so a thread adds 2500 * 1.25 = 3125 and the eight
  // together 25000. The pairing needs kEach to be even.
  EXPECT_DOUBLE_EQ(sum, kThreads * (kEach / 2) * 1.25);
}

TEST(ScopedTimer, ObservesOnceAlsoWhenTheScopeThrows) {
  // The one bound lies far above what this short scope can take, so the reading must fall in the
  // first bucket.
  Histogram h({1000});
  try {
    // The timer lives inside the try block, so unwinding destroys it before the handler runs and
    // its reading is there for the snapshot below.
    ScopedTimer timer(h);
    throw std::runtime_error("model failed");
  } catch (const std::runtime_error&) {
  }
  const Histogram::Snapshot reading = h.snapshot();
  EXPECT_EQ(reading.count, 1u);
  EXPECT_EQ(reading.cumulative[0], 1u);
  // Zero is allowed, as the clock may not advance in so short a scope.
  EXPECT_GE(reading.sum, 0.0);
}

}  // namespace
}  // namespace corvanel::metrics
