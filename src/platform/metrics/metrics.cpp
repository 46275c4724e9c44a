/*
 * Keeps counts and readings in memory and turns them into scrape text. A registry checks and owns
 * families, a family creates a child when a set of label values is first asked for, and callers
 * then update that child through atomics alone. A scrape holds the registry's lock, takes each
 * family's lock in shared mode in turn, and reads children without stopping their writers. Nothing
 * here takes the two locks in the opposite order.
 */
#include "platform/metrics/metrics.h"

#include <cmath>
#include <stdexcept>

#include "platform/metrics/exposition.h"

namespace corvanel::metrics {

// bounds_ is declared before buckets_, so it already holds the moved-in list when the array is
// sized. The slots start at zero, and the extra one is for +Inf.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)),
      buckets_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds_.size() + 1)) {
  for (std::size_t i = 0; i < bounds_.size(); ++i) {
    if (!std::isfinite(bounds_[i]))
      throw std::invalid_argument("histogram bucket bound " + format_value(bounds_[i]) +
                                  " is not finite (the +Inf bucket is implicit)");
    if (i > 0 && !(bounds_[i] > bounds_[i - 1]))
      throw std::invalid_argument(
          "histogram bucket bounds must increase: " + format_value(bounds_[i]) + " follows " +
          format_value(bounds_[i - 1]));
  }
}

// With bounds {1, 5}, the value 5 goes to slot 1 and 7 to slot 2, the +Inf slot. Slots are not
// cumulative, so an observation touches just one; snapshot() adds them up.
void Histogram::observe(double value) {
  // The first bucket whose bound is >= value; NaN lands in +Inf only.
  std::size_t bucket = 0;
  while (bucket < bounds_.size() && !(value <= bounds_[bucket])) ++bucket;
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::snapshot() const {
  Snapshot out;
  out.cumulative.reserve(bounds_.size() + 1);
  std::uint64_t running = 0;
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    out.cumulative.push_back(running);
  }
  // The count comes from the same pass over the slots, not from a counter of its own, so it equals
  // the last entry even while others observe. Slots {2, 0, 3} give {2, 2, 5} and count 5.
  out.count = running;
  out.sum = sum_.load(std::memory_order_relaxed);
  return out;
}

ScopedTimer::~ScopedTimer() {
  // steady_clock does not run backwards, so a change of system time cannot give a negative
  // duration. The histogram is held by reference and must outlive the timer.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  histogram_.observe(elapsed.count());
}

FamilyBase::FamilyBase(std::string name, std::string help, MetricType type,
                       std::vector<std::string> label_names)
    : name_(std::move(name)),
      help_(std::move(help)),
      type_(type),
      label_names_(std::move(label_names)) {}

template <class Metric>
Metric& Family<Metric>::with(const std::vector<std::string_view>& values) {
  if (values.size() != label_names().size())
    throw std::invalid_argument("metric " + name() + " takes " +
                                std::to_string(label_names().size()) + " label values, not " +
                                std::to_string(values.size()));
  std::vector<std::string> key(values.begin(), values.end());
  {
    std::shared_lock lock(mutex_);
    auto found = children_.find(key);
    // The reference stays valid after the lock is released: the map holds children through
    // unique_ptr, so later insertions do not move them, and none is erased.
    if (found != children_.end()) return *found->second;
  }
  // The shared lock is gone before this one is taken, so another thread may have added the child
  // in between. operator[] finds it or inserts a null pointer, and only null leads to make().
  std::unique_lock lock(mutex_);
  auto& child = children_[std::move(key)];
  if (!child) child = make();
  return *child;
}

namespace {

void write_sample(std::string& out, const std::string& name, const std::string& labels,
                  const std::string& value) {
  out += name;
  out += labels;
  out += ' ';
  out += value;
  out += '\n';
}

void write_child(std::string& out, const FamilyBase& family, const std::vector<std::string>& values,
                 const Counter& counter) {
  write_sample(out, family.name(), label_set(family.label_names(), values),
               std::to_string(counter.value()));
}

void write_child(std::string& out, const FamilyBase& family, const std::vector<std::string>& values,
                 const Gauge& gauge) {
  write_sample(out, family.name(), label_set(family.label_names(), values),
               format_value(gauge.value()));
}

void write_child(std::string& out, const FamilyBase& family, const std::vector<std::string>& values,
                 const Histogram& histogram) {
  const Histogram::Snapshot reading = histogram.snapshot();
  std::vector<std::string> names = family.label_names();
  names.push_back("le");
  std::vector<std::string> with_le = values;
  with_le.emplace_back();
  const std::vector<double>& bounds = histogram.bounds();
  for (std::size_t i = 0; i <= bounds.size(); ++i) {
    // Only the last value changes between rounds: bounds {0.5, 1} write le as "0.5", "1.0" and, in
    // the extra round past the bounds, "+Inf".
    with_le.back() = i < bounds.size() ? format_value(bounds[i]) : "+Inf";
    write_sample(out, family.name() + "_bucket", label_set(names, with_le),
                 std::to_string(reading.cumulative[i]));
  }
  const std::string labels = label_set(family.label_names(), values);
  write_sample(out, family.name() + "_sum", labels, format_value(reading.sum));
  write_sample(out, family.name() + "_count", labels, std::to_string(reading.count));
}

const char* type_word(MetricType type) {
  switch (type) {
    case MetricType::Counter:
      return "counter";
    case MetricType::Gauge:
      return "gauge";
    case MetricType::Histogram:
      return "histogram";
  }
  return "untyped";
}

}  // namespace

template <class Metric>
void Family<Metric>::write_samples(std::string& out) const {
  std::shared_lock lock(mutex_);
  for (const auto& [values, child] : children_) write_child(out, *this, values, *child);
}

// The member templates are defined in this source file, so other files link against these
// instantiations. A further metric type needs a line here and a write_child overload.
template class Family<Counter>;
template class Family<Gauge>;
template class Family<Histogram>;

HistogramFamily::HistogramFamily(std::string name, std::string help,
                                 std::vector<std::string> label_names, std::vector<double> bounds)
    : Family<Histogram>(std::move(name), std::move(help), MetricType::Histogram,
                        std::move(label_names)),
      bounds_(std::move(bounds)) {
  Histogram check(bounds_);  // the bounds' faults surface at registration, not at first use
}

FamilyBase& Registry::add(std::unique_ptr<FamilyBase> family) {
  const std::string& name = family->name();
  if (!is_metric_name(name))
    throw std::invalid_argument("'" + name + "' is not a valid metric name");
  for (const std::string& label : family->label_names()) {
    // write_child adds its own "le" to histogram buckets, so a family label of that name would
    // appear twice.
    if (!is_label_name(label) || label.rfind("__", 0) == 0 ||
        (family->type() == MetricType::Histogram && label == "le"))
      throw std::invalid_argument("'" + label + "' cannot be a label name of metric " + name);
  }
  std::lock_guard lock(mutex_);
  if (families_.count(name)) throw std::invalid_argument("metric " + name + " is registered twice");
  // Taken before the move empties the pointer. name stays readable afterwards, since it refers
  // into the family object, which itself does not move.
  FamilyBase& added = *family;
  families_.emplace(name, std::move(family));
  return added;
}

Family<Counter>& Registry::counter_family(std::string name, std::string help,
                                          std::vector<std::string> label_names) {
  return static_cast<Family<Counter>&>(add(std::make_unique<Family<Counter>>(
      std::move(name), std::move(help), MetricType::Counter, std::move(label_names))));
}

Family<Gauge>& Registry::gauge_family(std::string name, std::string help,
                                      std::vector<std::string> label_names) {
  return static_cast<Family<Gauge>&>(add(std::make_unique<Family<Gauge>>(
      std::move(name), std::move(help), MetricType::Gauge, std::move(label_names))));
}

HistogramFamily& Registry::histogram_family(std::string name, std::string help,
                                            std::vector<std::string> label_names,
                                            std::vector<double> bounds) {
  return static_cast<HistogramFamily&>(add(std::make_unique<HistogramFamily>(
      std::move(name), std::move(help), std::move(label_names), std::move(bounds))));
}

Counter& Registry::counter(std::string name, std::string help) {
  // Without label names the empty list is the one valid key. Asking for it at once creates the
  // child, so the metric is exposed as 0 before its first update.
  return counter_family(std::move(name), std::move(help), {}).with({});
}

Gauge& Registry::gauge(std::string name, std::string help) {
  return gauge_family(std::move(name), std::move(help), {}).with({});
}

std::string Registry::expose() const {
  std::string out;
  std::lock_guard lock(mutex_);
  for (const auto& [name, family] : families_) {
    out += "# HELP " + name + " " + escape_help(family->help()) + "\n";
    out += "# TYPE " + name + " " + type_word(family->type()) + "\n";
    family->write_samples(out);
  }
  return out;
}

}  // namespace corvanel::metrics
