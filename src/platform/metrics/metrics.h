#pragma once
// Metrics kept in memory and read by a scraper: counters, gauges and
// histograms with fixed buckets, grouped in named families whose children
// differ by the values of a small fixed set of labels.
//
// Cost: updating a metric is a few relaxed atomic operations, without a
// lock. Finding a family's child for a set of label values takes a shared
// (reader) lock and one map look-up; only the first use of a new set of
// values takes the exclusive lock. Callers on a hot path may keep the
// reference a family returns: children live as long as their registry.
//
// Bounded memory is the caller's contract: label values must come from a
// small fixed set (route templates, configured model names, a handful of
// outcomes), never from raw caller input, since a family never forgets a
// child.
//
// Thread safety: every member function of every type here may be called
// from any thread at any time, including while a scrape writes the text.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvanel::metrics {

// A count that only goes up.
class Counter {
 public:
  void inc(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// A value that goes up and down, or is set.
class Gauge {
 public:
  void set(double value) { value_.store(value, std::memory_order_relaxed); }
  void add(double delta) { value_.fetch_add(delta, std::memory_order_relaxed); }
  double value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0.0};
};

// Observations counted in fixed buckets. `bounds` are the buckets' upper
// bounds (inclusive), strictly increasing and finite; the +Inf bucket is
// implicit. Throws std::invalid_argument otherwise.
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds);

  void observe(double value);

  // A reading of the histogram. `cumulative[i]` counts the observations
  // <= bounds()[i]; the last entry (one more than the bounds) counts them
  // all and equals `count`. A snapshot taken while others observe may miss
  // their latest observations, but it is always cumulative.
  struct Snapshot {
    std::vector<std::uint64_t> cumulative;
    std::uint64_t count = 0;
    double sum = 0.0;
  };
  Snapshot snapshot() const;
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // bounds_.size() + 1, not cumulative
  std::atomic<double> sum_{0.0};
};

// Adds the seconds from construction to destruction to a histogram: the
// time of a scope, whether it ends normally or by an exception.
class ScopedTimer {
 public:
  explicit ScopedTimer(Histogram& histogram)
      : histogram_(histogram), start_(std::chrono::steady_clock::now()) {}
  ~ScopedTimer();
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  Histogram& histogram_;
  std::chrono::steady_clock::time_point start_;
};

enum class MetricType { Counter, Gauge, Histogram };

// What every family shows a scraper: name, help, type, label names.
class FamilyBase {
 public:
  FamilyBase(std::string name, std::string help, MetricType type,
             std::vector<std::string> label_names);
  virtual ~FamilyBase() = default;

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }
  MetricType type() const { return type_; }
  const std::vector<std::string>& label_names() const { return label_names_; }

  // Appends the family's samples in the text exposition format (without
  // the HELP and TYPE lines), children in the order of their label values.
  virtual void write_samples(std::string& out) const = 0;

 private:
  std::string name_;
  std::string help_;
  MetricType type_;
  std::vector<std::string> label_names_;
};

// The children of one family, one per set of label values.
template <class Metric>
class Family : public FamilyBase {
 public:
  using FamilyBase::FamilyBase;

  // The child for these label values (one per label name, in order),
  // created at its first use. Throws std::invalid_argument when the number
  // of values differs from the number of labels.
  Metric& with(const std::vector<std::string_view>& values);

  void write_samples(std::string& out) const override;

 protected:
  // A new child; a histogram family supplies its bounds.
  virtual std::unique_ptr<Metric> make() const {
    if constexpr (std::is_default_constructible_v<Metric>)
      return std::make_unique<Metric>();
    else
      throw std::logic_error("metric " + name() + " has no way to make a child");
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::vector<std::string>, std::unique_ptr<Metric>, std::less<>> children_;
};

// A family of histograms that all share the same bucket bounds.
class HistogramFamily : public Family<Histogram> {
 public:
  HistogramFamily(std::string name, std::string help, std::vector<std::string> label_names,
                  std::vector<double> bounds);

 protected:
  std::unique_ptr<Histogram> make() const override { return std::make_unique<Histogram>(bounds_); }

 private:
  std::vector<double> bounds_;
};

// The families of one process (or of one test). Families are registered
// once, normally at start-up, and never removed.
class Registry {
 public:
  // Each registers a new family and returns it. Throws
  // std::invalid_argument when the name or a label name is not a valid
  // metric name, a label name is reserved ("le" for histograms, any name
  // starting with "__"), or the name is already registered.
  Family<Counter>& counter_family(std::string name, std::string help,
                                  std::vector<std::string> label_names);
  Family<Gauge>& gauge_family(std::string name, std::string help,
                              std::vector<std::string> label_names);
  HistogramFamily& histogram_family(std::string name, std::string help,
                                    std::vector<std::string> label_names,
                                    std::vector<double> bounds);

  // The single child of a family without labels.
  Counter& counter(std::string name, std::string help);
  Gauge& gauge(std::string name, std::string help);

  // Every family in the text exposition format 0.0.4, families in the
  // order of their names: what a scrape answers.
  std::string expose() const;

 private:
  FamilyBase& add(std::unique_ptr<FamilyBase> family);

  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<FamilyBase>, std::less<>> families_;
};

}  // namespace corvanel::metrics
