// Redaction of the utterance a prediction-log row keeps, without a names
// pipeline: values, rule finds and case numbers only (an entity registry
// with no pipeline loaded, so no model and no libtorch call). Input: a
// request text, redacted as given and as /intent/ logs it (normalised after
// the spans are found). Each result must be UTF-8, never the failure text
// (there is no pipeline to fail), and, when it differs from the text
// without redaction (the input, or its normalised form), hold a
// placeholder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "platform/unicode/utf8.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/prediction_redaction.h"
#include "services/values.h"
#include "utils/text.h"

namespace {

const corvanel::PredictionRedactor& redactor() {
  static const corvanel::PredictionRedactor instance = [] {
    namespace fs = std::filesystem;
    const fs::path list = fs::temp_directory_path() /
                          ("corvanel_fuzz_redaction_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(list) << "[ner_models]\n";
    auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
    fs::remove(list);
    auto extraction = std::make_shared<const corvanel::EntityExtraction>(models, [] {
      return corvanel::dateparse::french::LocalDateTime{{2025, 3, 12}, 10, 30, 0};
    });
    return corvanel::PredictionRedactor(std::make_shared<const corvanel::SpokenValues>(),
                                        std::move(extraction));
  }();
  return instance;
}

// `redacted` against `plain`, the same text with nothing redacted.
void check(const std::string& plain, const std::string& redacted) {
  if (!corvanel::unicode::is_valid_utf8(redacted)) std::abort();
  if (redacted == corvanel::kRedactionFailedText && plain != redacted) std::abort();
  if (redacted != plain && redacted.find('<') == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = corvanel::fuzz::request_text(data, size);
  check(text, redactor().redact(text));
  check(corvanel::clean_text(text), redactor().redact_normalised(text));
  return 0;
}
