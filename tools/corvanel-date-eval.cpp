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
// all.
//
// A row whose expected value is a period, "03-06-2025..07-06-2025" (a
// bound not given is "open": "13-03-2025..open"), is read for its periods
// as /entities does with "periods": true; it passes when the utterance
// gives exactly that one period. The period corpus of the tests
// (tests/platform/french/dates/french_periods_corpus.h) is counted too: its
// rows, each read whole as one period with the right bounds, and its
// negative rows, which must give none.
//
// With --turns, CORPUS is a corpus of caller turns in the format of
// tests/services/entities_dates/turn_corpus.h: each row expects the
// turn's dates, clock times (times counted from now included), periods and
// windows of clock times, and passes when all are exactly those. The
// pipeline directory "whole-turn" stands for a pipeline that tags each
// whole turn as one DATE entity:
//
//   corvanel-date-eval --turns tests/services/entities_dates/caller_turns.tsv whole-turn
//   corvanel-date-eval --turns tests/services/entities_dates/caller_turns.tsv
//   demo/models/ner/fr_date
//
// Prints the failures, then the figures; exits 1 when a row could not be
// read or the pipeline did not load.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/platform/french/dates/french_periods_corpus.h"
#include "../tests/services/entities_dates/turn_corpus.h"
#include "platform/french/dates/french_periods.h"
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

std::string bound(const std::optional<std::string>& day) { return day ? *day : "open"; }

std::string describe(const std::vector<corvanel::ParsedPeriod>& periods) {
  std::string out;
  for (const auto& p : periods)
    out += (out.empty() ? "" : ", ") +
           ("(" + p.text + " -> " + bound(p.start) + ".." + bound(p.end) + ")");
  return out.empty() ? "no period" : out;
}

std::string bound(const std::optional<french::Date>& day) {
  return day ? french::format_dmy(*day) : "open";
}

// The period table of the tests: rows read right, negative rows without a
// period.
void count_period_table() {
  namespace corpus = french::period_corpus;
  int rows = 0, rows_ok = 0, negatives = 0, negatives_ok = 0;
  for (const corpus::Row& row : corpus::kRows) {
    ++rows;
    const auto found = french::find_periods(row.text, row.now);
    const bool ok = found.size() == 1 && found[0].text == row.text &&
                    bound(found[0].start) == row.start && bound(found[0].end) == row.end;
    rows_ok += ok ? 1 : 0;
    if (!ok) std::cout << "FAIL  period table: " << row.text << "\n";
  }
  for (const corpus::NegativeRow& row : corpus::kNegativeRows) {
    ++negatives;
    const bool ok = french::find_periods(row.text, corpus::kWednesday).empty();
    negatives_ok += ok ? 1 : 0;
    if (!ok) std::cout << "FAIL  period table, negative: " << row.text << "\n";
  }
  std::printf("period table: %d/%d rows read right; %d/%d texts without a period gave none\n",
              rows_ok, rows, negatives_ok, negatives);
}

// The pipelines list naming `directory` fr_date, or a pipeline that tags
// each whole text DATE for "whole-turn"; written under `work`.
std::shared_ptr<const corvanel::EntitiesModels> load_pipeline(const std::string& directory,
                                                              const fs::path& work) {
  fs::create_directories(work);
  fs::path pipeline = fs::absolute(directory);
  if (directory == "whole-turn") {
    pipeline = work / "whole_turn";
    fs::create_directories(pipeline);
    std::ofstream(pipeline / "pipeline.json")
        << R"({"lang": "fr", "components": ["entity_ruler"]})";
    std::ofstream(pipeline / "patterns.jsonl")
        << R"({"label": "DATE", "pattern": [{"REGEX": "(?s).+", "OP": "+"}]})"
        << "\n";
  }
  const fs::path list = work / "ner_models.ini";
  std::ofstream(list) << "[ner_models]\nfr_date = " << pipeline.string() << "\n";
  auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
  fs::remove_all(work);
  return models;
}

// --turns: every row read whole, dates, clock times, periods and windows.
int count_turns(const std::string& corpus_path, const std::string& pipeline_dir) {
  namespace turns = corvanel::turn_corpus;
  const auto models =
      load_pipeline(pipeline_dir, fs::temp_directory_path() /
                                      ("corvanel_date_eval_" + std::to_string(::getpid())));
  if (models->get_loaded_models().empty()) {
    std::cerr << "the pipeline " << pipeline_dir << " did not load\n";
    return 1;
  }
  french::LocalDateTime now;
  const corvanel::EntityExtraction extraction(models, [&now] { return now; });
  int rows = 0, right = 0, windows = 0, windows_right = 0, from_now = 0, from_now_right = 0;
  try {
    for (const turns::Row& row : turns::read_rows(corpus_path)) {
      now = row.now;
      const std::string said = row.turn + ".";
      const auto found = extraction.parse_date_entities(said, "fr", "date");
      if (!found) {
        std::cerr << corpus_path << ", line " << row.line << ": the pipeline failed\n";
        return 1;
      }
      const turns::Reading read = turns::reading_of(*found, extraction.parse_periods(said));
      const bool ok = read == row.expected;
      ++rows;
      right += ok ? 1 : 0;
      const bool has_window =
          std::any_of(row.expected.periods.begin(), row.expected.periods.end(),
                      [](const std::string& p) { return p.find(' ') != std::string::npos; });
      const bool counts_from_now =
          row.turn.find("dans ") != std::string::npos && !row.expected.times.empty();
      windows += has_window ? 1 : 0;
      windows_right += has_window && ok ? 1 : 0;
      from_now += counts_from_now ? 1 : 0;
      from_now_right += counts_from_now && ok ? 1 : 0;
      if (!ok)
        std::cout << "FAIL  " << row.turn << "  expected " << turns::describe(row.expected)
                  << ", got " << turns::describe(read) << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::printf("turns read right (dates, clock times, periods and windows): %d/%d (%.1f%%)\n", right,
              rows, rows ? 100.0 * right / rows : 0.0);
  std::printf(
      "  of which with a window of clock times: %d/%d; with a time counted from now: %d/%d\n",
      windows_right, windows, from_now_right, from_now);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--turns") return count_turns(argv[2], argv[3]);
  if (argc != 3) {
    std::cerr << "usage: corvanel-date-eval CORPUS PIPELINE_DIR\n"
                 "       corvanel-date-eval --turns CORPUS PIPELINE_DIR|whole-turn\n";
    return 2;
  }
  std::ifstream corpus(argv[1]);
  if (!corpus) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const auto models = load_pipeline(
      argv[2], fs::temp_directory_path() / ("corvanel_date_eval_" + std::to_string(::getpid())));
  if (models->get_loaded_models().empty()) {
    std::cerr << "the pipeline in " << argv[2] << " did not load\n";
    return 1;
  }
  french::LocalDateTime today{{2025, 3, 12}, 10, 0, 0};
  const corvanel::EntityExtraction extraction(models, [&today] { return today; });

  int dated = 0, dated_ok = 0, dated_found = 0, plain = 0, plain_ok = 0, line_number = 0;
  int periods = 0, periods_ok = 0;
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
    if (const std::size_t dots = expected.find(".."); dots != std::string::npos) {
      ++periods;
      const auto found = extraction.parse_periods(utterance + ".");
      const bool ok = found.size() == 1 && bound(found[0].start) == expected.substr(0, dots) &&
                      bound(found[0].end) == expected.substr(dots + 2);
      periods_ok += ok ? 1 : 0;
      if (!ok)
        std::cout << "FAIL  " << utterance << "  expected the period " << expected << ", got "
                  << describe(found) << "\n";
      continue;
    }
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
  std::printf("period rows read to the right period: %d/%d\n", periods_ok, periods);
  count_period_table();
  return 0;
}
