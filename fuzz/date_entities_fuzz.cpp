// French date analysis of an utterance over the ruler-only fixture pipeline
// (tests/data/ner/fr_date_ruler: phrases and token patterns, no model, so
// no libtorch call at run time), today pinned to Wednesday 12 March 2025.
// Every entity must lie inside the masked text.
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

namespace {

const corvanel::EntityExtraction& extraction() {
  static const corvanel::EntityExtraction instance = [] {
    namespace fs = std::filesystem;
    const fs::path list =
        fs::temp_directory_path() / ("corvanel_fuzz_ner_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(list) << "[ner_models]\nfr_date = " CORVANEL_SOURCE_DIR
                           "/tests/data/ner/fr_date_ruler\n";
    auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
    fs::remove(list);
    if (!models->find("fr_date")) std::abort();  // a fixture that does not load tests nothing
    return corvanel::EntityExtraction(models, [] {
      return corvanel::dateparse::french::LocalDateTime{{2025, 3, 12}, 10, 30, 0};
    });
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = corvanel::fuzz::request_text(data, size);
  const auto found = extraction().parse_date_entities(text, "fr", "date");
  if (!found) std::abort();  // the ruler pipeline never fails a run
  const std::size_t length = corvanel::unicode::to_u32(found->anonymized_text).size();
  for (const corvanel::EntityOut& entity : found->entities)
    if (entity.start > entity.end || entity.end > length) std::abort();
  return 0;
}
