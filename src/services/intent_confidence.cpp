/*
 * Turns one classifier's raw output row into calibrated confidences and a ranked answer, and reads
 * the temperature file those confidences depend on. A caller settles the scale and the temperature
 * once per classifier, then passes them inside ClassScores with the scores of an utterance.
 * rank_intents builds on confidences: the softmax values feed the ambiguity test and the reported
 * numbers, while the order comes from the raw scores. NaN marks a unit without a score throughout,
 * and has to survive the conversion to logits to be recognised later.
 */
#include "services/intent_confidence.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>

#include "platform/files/read_whole.h"
#include "platform/unicode/utf8.h"

namespace corvanel {

namespace {

// A calibration file holds one small object: anything larger is no such file.
constexpr std::uintmax_t kMaxCalibrationBytes = 1 << 20;
// Counted in bytes, so a long or nested value is quoted in an error only by its beginning.
constexpr std::size_t kExcerptBytes = 40;

// A JSON value for an error message, cut at a character boundary.
std::string excerpt(const boost::json::value& value) {
  std::string text = boost::json::serialize(value);
  if (text.size() <= kExcerptBytes) return text;
  return std::string(unicode::utf8_prefix(text, kExcerptBytes)) + "...";
}

// The logit of one score: the score itself, or the logarithm of a
// probability (0 and below: -inf). NaN stays NaN.
double logit_of(double score, ScoreScale scale) {
  // NaN is caught before the comparison below: `NaN > 0` is false, so it would come out as -inf
  // and count as a usable score in confidences().
  if (scale == ScoreScale::kLogits || std::isnan(score)) return score;
  return score > 0 ? std::log(score) : -std::numeric_limits<double>::infinity();
}

}  // namespace

// One value outside [0, 1] settles it at once: {2.1, -0.4} is logits at its first value. {0.7,
// 0.3} passes both tests, while {0.9, 0.6} stays in range but sums to 1.5 and is logits.
ScoreScale scale_of(const double* row, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(row[i] >= 0.0 && row[i] <= 1.0)) return ScoreScale::kLogits;  // NaN fails too
    sum += row[i];
  }
  return n > 0 && std::abs(sum - 1.0) <= kProbabilitySumTolerance ? ScoreScale::kProbabilities
                                                                  : ScoreScale::kLogits;
}

const char* scale_name(ScoreScale scale) {
  return scale == ScoreScale::kProbabilities ? "probabilities" : "logits";
}

std::string calibration_file_for(const std::string& model_path) {
  namespace fs = std::filesystem;
  const fs::path path(model_path);
  std::error_code ec;
  // The error_code overload does not throw: a path that does not exist counts as a file, and its
  // parent directory is used.
  if (fs::is_directory(path, ec)) return (path / "calibration.json").string();
  return (path.parent_path() / "calibration.json").string();
}

Calibration read_calibration(const std::string& model_path) {
  const std::string file = calibration_file_for(model_path);
  const files::ReadOutcome read = files::read_whole(file, kMaxCalibrationBytes);
  if (!read.ok()) {
    // Only a missing file means "not calibrated"; any other read failure stops the load, so a
    // present but unreadable temperature is not silently replaced by 1.
    if (read.failure.problem == files::ReadProblem::kMissing) return Calibration{};
    throw CalibrationError("Cannot read the calibration file " + file + ": " +
                           read.failure.reason());
  }
  boost::system::error_code ec;
  const boost::json::value json = boost::json::parse(*read.text, ec);
  if (ec) throw CalibrationError("The calibration file " + file + " is not JSON: " + ec.message());
  if (!json.is_object())
    throw CalibrationError("The calibration file " + file +
                           " must hold a JSON object such as {\"temperature\": 1.37}");
  const boost::json::value* member = json.as_object().if_contains("temperature");
  if (member == nullptr)
    throw CalibrationError("The calibration file " + file + " has no \"temperature\" member");
  // to_number is called only on a number, since it throws on other kinds; the 0.0 stands in until
  // the next test rejects the member. Integers are accepted: 2 becomes 2.0.
  const double temperature = member->is_number() ? member->to_number<double>() : 0.0;
  if (!member->is_number() || !std::isfinite(temperature) || temperature <= 0.0)
    throw CalibrationError(file + ": \"temperature\" must be a finite number above 0, not " +
                           excerpt(*member));
  return Calibration{temperature, file};
}

std::vector<double> confidences(const ClassScores& scores) {
  const std::size_t n = scores.scores.size();
  std::vector<double> z(n);
  double top = -std::numeric_limits<double>::infinity();
  bool usable = false;
  for (std::size_t i = 0; i < n; ++i) {
    z[i] = logit_of(scores.scores[i], scores.scale);
    // The NaN stays in z, so the later loops can skip this unit and leave its confidence at 0.
    if (std::isnan(z[i])) continue;
    usable = true;
    top = std::max(top, z[i]);
  }
  std::vector<double> out(n, 0.0);
  if (!usable) return out;
  // An infinite top would make `z - top` inf - inf, which is NaN. Logits {+inf, 3, +inf} give
  // {0.5, 0, 0.5}; probabilities that are all 0 become -inf and share equally.
  if (std::isinf(top)) {
    // exp((z - top) / T) is undefined at the top: the units there share.
    const auto at_top = static_cast<double>(std::count(z.begin(), z.end(), top));
    for (std::size_t i = 0; i < n; ++i)
      if (z[i] == top) out[i] = 1.0 / at_top;
    return out;
  }
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(z[i])) continue;
    // Logits {2, 0} at T = 2 give exp(0) = 1 and exp(-1) = 0.368; divided by their sum 1.368, they
    // become 0.731 and 0.269.
    out[i] = std::exp((z[i] - top) / scores.temperature);  // in [0, 1], 1 at the top
    sum += out[i];
  }
  for (double& value : out) value /= sum;  // sum >= 1
  return out;
}

IntentRanking rank_intents(const ClassScores& scores, std::size_t k, double ambiguity_margin) {
  const std::vector<double> confidence = confidences(scores);

  IntentRanking ranking;
  std::vector<double> sorted = confidence;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  // Compared over all units, unnamed ones included, and after calibration: 0.46 against 0.41 is
  // ambiguous with a margin of 0.1.
  ranking.ambiguous = sorted.size() >= 2 && sorted[0] - sorted[1] <= ambiguity_margin;

  // The classifier's own order of its scores; a NaN sorts last.
  const std::size_t named = std::min(scores.scores.size(), scores.classes.size());
  std::vector<std::size_t> order(named);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A strict "ranks before" in which NaN loses to any number and two NaNs are equal. Plain `>`
  // would make NaN equal to everything, which breaks the ordering the sort requires.
  const auto higher = [&](std::size_t a, std::size_t b) {
    const double sa = scores.scores[a], sb = scores.scores[b];
    if (std::isnan(sb)) return !std::isnan(sa);
    return sa > sb;
  };
  const std::size_t kept = std::min(k, named);
  // Only the first `kept` places are put in order. partial_sort is not stable, so ties need the
  // explicit index comparison to keep the listed order.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (higher(a, b)) return true;
                      if (higher(b, a)) return false;
                      return a < b;  // ties: the first listed
                    });
  ranking.best.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i)
    ranking.best.push_back(RankedIntent{scores.classes[order[i]], confidence[order[i]]});
  return ranking;
}

// to_chars on a float writes the shortest digits that read back as that float; parsing them as a
// double drops the digits a direct float-to-double conversion would show.
double to_single_precision_decimal(double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  double out = 0;
  std::from_chars(text, written.ptr, out);
  return out;
}

}  // namespace corvanel
