#pragma once
// PredictionRedactor: the utterance of a prediction-log row with what can
// identify a caller replaced by typed placeholders, for
// `[params] redact_predictions`. Only the logged text is rewritten: the
// classification has already run on the full utterance.
//
// What is replaced (kRedactedValueTypes and the tables of
// prediction_redaction.cpp, the rules of redaction_rules.h):
//   the values that SpokenValues reads as phone, email, amount, code,
//   postal_code, and numbers whose written value holds 4 digits or more
//       -> "<phone>", "<email>", "<amount>", "<code>", "<postal_code>",
//          "<number>"
//   what the lenient redaction rules read: runs of spoken or written
//   digits of 4 digits or more, phones with more digits after them or any
//   country code, addresses said with "arobas" or written with "@", codes
//   of letters and digits in either case
//       -> "<number>", "<phone>", "<email>", "<code>"
//   case numbers (EntityExtraction::detect_case_numbers) of 4 digits or
//   more -> "<case>"
//   with a pipeline named: its PER (or PERSON), LOC (or GPE) and ORG
//   spans -> "<per>", "<loc>", "<org>"
//
//   "appelez-moi au 06 12 34 56 78 dossier 48213 de jean"
//     -> "appelez-moi au <phone> dossier <case> de <per>"
//
// Each span becomes one placeholder. Spans that overlap become one
// placeholder covering them all, typed by the one that starts first (the
// longest at an equal start, then the values, the typed finds of the
// rules, case numbers, the numbers of the rules, the numbers of the values
// and names, in this order), so no placeholder lies inside another and no
// character of any span found stays. Whitespace at the ends of a span stays
// in the text. A text with nothing to replace comes back byte for byte.
//
// Read-only after construction; thread-safe. Time linear in the text, plus
// the named pipeline's run.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

class SpokenValues;
class EntityExtraction;
namespace ner {
class Pipeline;
}

// Kinds of text replaced.
enum class RedactedKind {
  kPhone,
  kEmail,
  kAmount,
  kCode,
  kPostalCode,
  kNumber,
  kCaseNumber,
  kPerson,
  kLocation,
  kOrganisation,
};

// "<phone>", "<email>", "<amount>", "<code>", "<postal_code>", "<number>",
// "<case>", "<per>", "<loc>", "<org>".
std::string_view placeholder(RedactedKind kind);

// Numbers and case numbers with fewer digits than this stay (quantities,
// times, small counts say nothing of the caller).
inline constexpr std::size_t kRedactedMinimumDigits = 4;

// The text written instead of the utterance when the named pipeline fails
// on it: nothing unredacted reaches the log.
inline constexpr std::string_view kRedactionFailedText = "<redaction_failed>";

// One span to replace: code points [start, end) of the text.
struct RedactedSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  RedactedKind kind = RedactedKind::kNumber;
};

// `text` with `spans` replaced as described above. Each list of `sources`
// must be in text order without overlaps inside it (as each reader gives
// them); lists earlier in `sources` win ties. Spans are clamped to the
// text; empty ones are ignored.
std::string replace_spans(std::u32string_view text,
                          const std::vector<std::vector<RedactedSpan>>& sources);

class PredictionRedactor {
 public:
  // `values` and `extraction` read values and case numbers; a non-empty
  // `entities_model` names the pipeline (as loaded by EntitiesModels, lower
  // case) whose PER, LOC and ORG spans are replaced too. Throws
  // std::invalid_argument naming the pipeline and listing the loaded ones
  // when no pipeline of that name is loaded, and std::invalid_argument
  // when `values` or `extraction` is null.
  PredictionRedactor(std::shared_ptr<const SpokenValues> values,
                     std::shared_ptr<const EntityExtraction> extraction,
                     std::string entities_model = "");

  // `text` (UTF-8) with its values, case numbers and names replaced. When
  // the pipeline throws on `text`, kRedactionFailedText. Never throws for
  // any text otherwise.
  std::string redact(std::string_view text) const;

  // What /intent/ logs of an utterance: clean_text(said) (utils/text.h),
  // with the spans found in `said` replaced. Reading the text before it is
  // normalised finds what normalisation would hide ("jean.dupont@free.fr"
  // becomes "jeandupontfreefr"). A placeholder stands where the first
  // character of its span that normalisation keeps lands; a span it
  // removes whole leaves nothing. Byte for byte clean_text(said) when
  // nothing is found; kRedactionFailedText when the pipeline throws.
  std::string redact_normalised(std::string_view said) const;

  // The pipeline name given, empty when none.
  const std::string& entities_model() const { return entities_model_; }

 private:
  std::shared_ptr<const SpokenValues> values_;
  std::shared_ptr<const EntityExtraction> extraction_;
  std::string entities_model_;
  const ner::Pipeline* pipeline_ = nullptr;  // owned by extraction_'s registry
};

}  // namespace corvanel
