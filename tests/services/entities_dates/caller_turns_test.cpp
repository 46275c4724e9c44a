// The corpus of caller turns (caller_turns.tsv) read by the date analysis
// of /entities, each whole turn handed to it as one DATE entity by a
// pipeline that tags everything, as a pipeline that tags too much does.
// The held-out file (caller_turns_heldout.tsv) is read and counted too, but
// no rule was tuned on it: its figure is printed, and a floor keeps it from
// falling back to what the analysis read before it knew turns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "turn_corpus.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
namespace french = dateparse::french;

const std::string kCorpus = "tests/services/entities_dates/caller_turns.tsv";
const std::string kHeldOut = "tests/services/entities_dates/caller_turns_heldout.tsv";

// "fr_turn": one DATE entity over every token of the text.
std::shared_ptr<const EntitiesModels> whole_turn_models() {
  static const std::shared_ptr<const EntitiesModels> models = [] {
    const fs::path work =
        fs::temp_directory_path() / ("corvanel_turns_" + std::to_string(::getpid()));
    fs::create_directories(work / "whole_turn");
    std::ofstream(work / "whole_turn" / "pipeline.json")
        << R"({"lang": "fr", "components": ["entity_ruler"]})";
    std::ofstream(work / "whole_turn" / "patterns.jsonl")
        << R"({"label": "DATE", "pattern": [{"REGEX": "(?s).+", "OP": "+"}]})"
        << "\n";
    std::ofstream(work / "ner_models.ini")
        << "[ner_models]\nfr_turn = " << (work / "whole_turn").string() << "\n";
    auto built = std::make_shared<const EntitiesModels>((work / "ner_models.ini").string());
    fs::remove_all(work);
    return built;
  }();
  return models;
}

// Rows of the corpus read otherwise on purpose, with why.
const std::vector<std::string> kKnownMisses = {
    // Three pairs of two digits without "le" are as likely a part of a
    // telephone number ("06 12 34"): no date is read.
    "13 01 26",
};

struct Tally {
  int rows = 0;
  int right = 0;
};

// Reads every row as /entities does with "date" and "periods": the turn
// with a full stop after it.
Tally read_corpus(const std::string& path, bool expect_each) {
  french::LocalDateTime now;
  const EntityExtraction extraction(whole_turn_models(), [&now] { return now; });
  Tally tally;
  for (const turn_corpus::Row& row : turn_corpus::read_rows(path)) {
    now = row.now;
    const std::string said = row.turn + ".";
    const auto found = extraction.parse_date_entities(said, "fr", "turn");
    EXPECT_TRUE(found.has_value()) << "the whole-turn pipeline did not run";
    if (!found) continue;
    const turn_corpus::Reading read =
        turn_corpus::reading_of(*found, extraction.parse_periods(said));
    ++tally.rows;
    if (read == row.expected) ++tally.right;
    const bool known_miss =
        std::find(kKnownMisses.begin(), kKnownMisses.end(), row.turn) != kKnownMisses.end();
    if (expect_each && !known_miss) {
      EXPECT_EQ(turn_corpus::describe(read), turn_corpus::describe(row.expected))
          << path << ", line " << row.line << ": " << row.turn;
    }
  }
  return tally;
}

TEST(CallerTurns, EveryTurnOfTheCorpusReadsRight) {
  ASSERT_TRUE(whole_turn_models()->find("fr_turn") != nullptr);
  const Tally tally = read_corpus(kCorpus, true);
  EXPECT_GE(tally.rows, 100);
  std::printf("caller turns: %d/%d read right\n", tally.right, tally.rows);
}

TEST(CallerTurns, HeldOutTurnsAreCountedNotTuned) {
  const Tally tally = read_corpus(kHeldOut, false);
  std::printf("held-out caller turns: %d/%d read right\n", tally.right, tally.rows);
  EXPECT_GE(tally.rows, 20);
  // The goal of the turn reader: 85 % of turns it was not tuned on.
  EXPECT_GE(tally.right * 100, tally.rows * 85);
}

}  // namespace
}  // namespace corvanel
