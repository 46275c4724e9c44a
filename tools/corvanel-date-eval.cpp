// corvanel-date-eval: measures the whole date chain of /entities with
// "date" (pipeline, date analysis, French date reader) on a corpus of
// utterances with the calendar date each one names.
//
//   corvanel-date-eval CORPUS PIPELINE_DIR
//
// CORPUS is UTF-8 text, one row a line: the expected date ("17-03-2025", or
// "-" for an utterance that names no date), a tab, the utterance. A line
// "# today: 2025-03-12" pins today for the rows after it; other lines
// starting with "#" and blank lines are skipped.
//
// Each utterance is analysed as the endpoint does (a "." appended, then
// parse_date_entities). A dated row passes when the analysis gives at least
// one detected date and every detected date is the expected one (no "No
// date found"); a row without a date passes when no date is detected at
// all. Prints the failures, then the figures; exits 1 when a row could not
// be read or the pipeline did not load.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace {

namespace fs = std::filesystem;
namespace french = corvanel::dateparse::french;

std::string describe(const corvanel::DateEntities& result) {
  std::string out;
  for (const auto& [text, date] : result.parsed_datetime)
    out += (out.empty() ? "" : ", ") + ("(" + text + " -> " + date + ")");
  return out.empty() ? "no date" : out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corvanel-date-eval CORPUS PIPELINE_DIR\n";
    return 2;
  }
  std::ifstream corpus(argv[1]);
  if (!corpus) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const fs::path list =
      fs::temp_directory_path() / ("corvanel_date_eval_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(list) << "[ner_models]\nfr_date = " << fs::absolute(argv[2]).string() << "\n";
  auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
  fs::remove(list);
  if (models->get_loaded_models().empty()) {
    std::cerr << "the pipeline in " << argv[2] << " did not load\n";
    return 1;
  }
  french::LocalDateTime today{{2025, 3, 12}, 10, 0, 0};
  const corvanel::EntityExtraction extraction(models, [&today] { return today; });

  int dated = 0, dated_ok = 0, dated_found = 0, plain = 0, plain_ok = 0, line_number = 0;
  std::string line;
  while (std::getline(corpus, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int y = 0, m = 0, d = 0;
    if (std::sscanf(line.c_str(), "# today: %d-%d-%d", &y, &m, &d) == 3) {
      today.date = {y, m, d};
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      std::cerr << argv[1] << ", line " << line_number << ": no tab between date and utterance\n";
      return 1;
    }
    const std::string expected = line.substr(0, tab);
    const std::string utterance = line.substr(tab + 1);
    const auto result = extraction.parse_date_entities(utterance + ".", "fr", "date");
    if (!result) {
      std::cerr << "the pipeline failed on line " << line_number << "\n";
      return 1;
    }
    bool ok = true;
    bool found = false;
    for (const auto& [text, date] : result->parsed_datetime) {
      found = found || date == expected;
      ok = ok && date == expected;
    }
    if (expected == "-") {
      ++plain;
      ok = result->parsed_datetime.empty();
      plain_ok += ok ? 1 : 0;
    } else {
      ++dated;
      ok = ok && !result->parsed_datetime.empty();
      dated_ok += ok ? 1 : 0;
      dated_found += found ? 1 : 0;
    }
    if (!ok)
      std::cout << "FAIL  " << utterance << "  expected " << expected << ", got "
                << describe(*result) << "\n";
  }
  std::printf("dated rows read to the right date: %d/%d (%.1f%%); right date among others: %d/%d\n",
              dated_ok, dated, dated ? 100.0 * dated_ok / dated : 0.0, dated_found, dated);
  std::printf("rows without a date that gave none: %d/%d\n", plain_ok, plain);
  return 0;
}
