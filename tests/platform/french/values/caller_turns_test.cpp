// Caller turns as transcribers write them (caller_turns.tsv and its
// held-out fifth, caller_turns_heldout.tsv): each turn read with every type
// asked, today pinned. A turn is right when its values are exactly those
// meant (type, value and words read) and nothing else is read. The figures
// by type are printed for both files; every turn of the first must be right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/french/values/spoken_values.h"

namespace corvanel::spoken_values {
namespace {

const dateparse::french::LocalDateTime kToday{{2025, 3, 12}, 10, 0, 0};  // a Wednesday

struct Turn {
  int line = 0;
  std::string text;
  std::vector<std::string> values;  // "type=value[words]"
};

std::vector<Turn> read_turns(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Turn> turns;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << path << ":" << number;
    if (tab == std::string::npos) continue;
    Turn turn{number, line.substr(0, tab), {}};
    std::string rest = line.substr(tab + 1);
    while (!rest.empty()) {
      const std::size_t close = rest.find(']');
      turn.values.push_back(rest.substr(0, close + 1));
      rest = close == std::string::npos ? "" : rest.substr(close + 1);
      while (!rest.empty() && (rest[0] == ';' || rest[0] == ' ')) rest.erase(0, 1);
    }
    turns.push_back(turn);
  }
  return turns;
}

std::vector<std::string> read_turn(const std::string& text) {
  std::vector<std::string> out;
  for (const SpokenValue& v : read_values(text, {}, kToday))
    out.push_back(std::string(value_type_name(v.type)) + "=" + v.value + "[" + v.text + "]");
  return out;
}

// The share of turns read right, by type meant ("none": turns that hold no
// value) and overall, printed; the turns read wrong.
std::vector<const Turn*> figures(const std::string& name, const std::vector<Turn>& turns) {
  std::map<std::string, std::pair<int, int>> by_type;  // right, all
  int right = 0;
  std::vector<const Turn*> wrong;
  for (const Turn& turn : turns) {
    const bool ok = read_turn(turn.text) == turn.values;
    right += ok ? 1 : 0;
    if (!ok) wrong.push_back(&turn);
    std::vector<std::string> types;
    for (const std::string& v : turn.values) types.push_back(v.substr(0, v.find('=')));
    if (types.empty()) types.push_back("none");
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    for (const std::string& type : types) {
      by_type[type].first += ok ? 1 : 0;
      by_type[type].second += 1;
    }
  }
  std::printf("%s: %d of %zu turns exactly right (%.1f %%)\n", name.c_str(), right, turns.size(),
              100.0 * right / static_cast<double>(turns.size()));
  for (const auto& [type, counts] : by_type)
    std::printf("  %-14s %3d / %3d  %5.1f %%\n", type.c_str(), counts.first, counts.second,
                100.0 * counts.first / counts.second);
  return wrong;
}

TEST(CallerTurns, EveryTurnOfTheCorpusReadsExactly) {
  const std::vector<Turn> turns = read_turns("tests/platform/french/values/caller_turns.tsv");
  ASSERT_GE(turns.size(), 100u);
  for (const Turn* turn : figures("caller turns", turns)) {
    std::string got;
    for (const std::string& v : read_turn(turn->text)) got += v + "; ";
    ADD_FAILURE() << "line " << turn->line << ": " << turn->text << "\n  read: " << got;
  }
}

TEST(CallerTurns, HeldOutFigures) {
  const std::vector<Turn> turns =
      read_turns("tests/platform/french/values/caller_turns_heldout.tsv");
  ASSERT_GE(turns.size(), 20u);
  for (const Turn* turn : figures("held-out caller turns", turns)) {
    std::string got;
    for (const std::string& v : read_turn(turn->text)) got += v + "; ";
    std::printf("  missed, line %d: %s\n    read: %s\n", turn->line, turn->text.c_str(),
                got.c_str());
  }
}

}  // namespace
}  // namespace corvanel::spoken_values
