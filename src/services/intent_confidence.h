#pragma once
// From a classifier's raw scores to what a dialogue platform acts on: a
// calibrated confidence per class, the best classes in order, and whether
// the two best are too close to choose between. Also the calibration file
// that sets a classifier's temperature.
//
// Confidences are softmax(logits / T) over every output unit, T being the
// classifier's temperature (1 without a calibration file). A classifier
// whose outputs are probabilities already (its export ends in a softmax)
// has log(p) for logits: softmax is blind to a constant added to every
// logit, and log(softmax(l)) is l less one constant, so the confidences are
// those its logits would give, p itself at T = 1.
//
// Every function here is pure and thread-safe.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel {

// What a classifier's scores are, decided once when it is loaded
// (scale_of, on its trial output).
enum class ScoreScale {
  kLogits,         // any real numbers
  kProbabilities,  // a distribution: each in [0, 1], summing to 1
};

// How far from 1 the sum of a trial row may lie for the row to be read as
// probabilities (float32 softmax outputs sum to 1 within about 1e-7 per
// class).
inline constexpr double kProbabilitySumTolerance = 1e-4;

// kProbabilities when the n values are all finite, each in [0, 1], and
// sum to 1 within kProbabilitySumTolerance; kLogits otherwise (NaN
// included).
ScoreScale scale_of(const double* row, std::size_t n);

// "logits" or "probabilities", for the start-up log.
const char* scale_name(ScoreScale scale);

// A classifier's temperature and where it comes from.
struct Calibration {
  double temperature = 1.0;  // finite and > 0
  std::string file;          // the calibration file read; empty: none, temperature 1
};

// A calibration file that exists but cannot serve. what() names the file,
// and the member when the member is at fault, e.g.
//   models/banque/calibration.json: "temperature" must be a finite number
//   above 0, not -1
class CalibrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the calibration file of the classifier at `model_path` lies:
// `model_path`/calibration.json when `model_path` is a directory, else
// calibration.json in the directory of the TorchScript file `model_path`.
std::string calibration_file_for(const std::string& model_path);

// Reads the calibration file of the classifier at `model_path`: a JSON
// object whose member "temperature" is a finite number above 0 (other
// members are ignored: the model kit adds its calibration errors). No file
// there: temperature 1. Throws CalibrationError when the file exists but
// cannot be read, is not JSON, is not an object, or has no usable
// "temperature".
Calibration read_calibration(const std::string& model_path);

// Every class score of one utterance, as one classifier gave them.
// Invariants: best < scores.size() and best < classes.size();
// scores[best] is not NaN; temperature is finite and > 0.
struct ClassScores {
  std::vector<std::string> classes;  // the classifier's class names, in output order
  std::vector<double> scores;        // one per output unit, in output order, as the model gave them
  std::size_t best = 0;  // the answer: the first of the highest scores (a NaN never wins)
  ScoreScale scale = ScoreScale::kLogits;
  double temperature = 1.0;

  const std::string& intent() const { return classes[best]; }
};

// The confidence of every output unit, in output order: softmax(z / T),
// z being the score (kLogits) or its logarithm (kProbabilities; a negative
// probability counts as 0). Computed from the largest z, so that no
// exponential overflows. A NaN score has confidence 0. When the largest z
// is infinite (+inf, or -inf for every usable score), the units that hold
// it share the whole confidence equally. Each value lies in [0, 1]; they
// sum to 1 up to rounding.
std::vector<double> confidences(const ClassScores& scores);

struct RankedIntent {
  std::string intent;
  double confidence = 0.0;
};

struct IntentRanking {
  // The k best named classes, best first: ordered as the classifier ranks
  // its scores (highest first, the first listed on ties, NaN last), so the
  // first is always the answer. k is capped at the number of classes that
  // have both a name and a score.
  std::vector<RankedIntent> best;
  // The two highest confidences over every output unit differ by at most
  // the margin; false with a single output unit.
  bool ambiguous = false;
};

// The ranking of `scores` for a request that asked for `k` classes (k >= 1).
IntentRanking rank_intents(const ClassScores& scores, std::size_t k, double ambiguity_margin);

// `value` as single precision written shortest reads it back: the double
// nearest the shortest decimal text of static_cast<float>(value) (0.8345
// rather than 0.834500014781951904). Replies give confidences and
// similarities with this precision.
double to_single_precision_decimal(double value);

}  // namespace corvanel
