// Redaction of the utterance a prediction-log row keeps, without a names
// pipeline: values and case numbers only (an entity registry with no
// pipeline loaded, so no model and no libtorch call). Input: a request text.
// The result must be UTF-8, never the failure text (there is no pipeline to
// fail), and, when it differs from the input, hold a placeholder.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = corvanel::fuzz::request_text(data, size);
  const std::string redacted = redactor().redact(text);
  if (!corvanel::unicode::is_valid_utf8(redacted)) std::abort();
  if (redacted == corvanel::kRedactionFailedText && text != redacted) std::abort();
  if (redacted != text && redacted.find('<') == std::string::npos) std::abort();
  return 0;
}
