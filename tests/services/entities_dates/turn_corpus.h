#pragma once
// The corpus of caller turns (caller_turns.tsv, caller_turns_heldout.tsv):
// its rows, and what the date analysis of /entities reads in a turn, put
// in the same words so that the two compare. Read by the corpus test and by
// tools/corvanel-date-eval.cpp.
//
// A row is the expected reading, a tab, the turn. The reading is "-" for a
// turn that names no day, or items separated by ";": a date "14-03-2025",
// a clock time "11:00:00", a period "13-03-2025..open", a window
// "13-03-2025..13-03-2025 14:00:00..16:00:00" (an open time is "null"). A
// line "# today: 2025-03-12 10:30" pins today and the time of day for the
// rows after it; other lines starting with "#" and blank lines are skipped.
//
// A turn reads right when its dates, its clock times and its periods (with
// their windows) are exactly those expected, in any order: "No date found"
// and "Format non reconnu" count as nothing.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/entities_extraction.h"

namespace corvanel::turn_corpus {

struct Reading {
  std::vector<std::string> dates, times, periods;  // sorted
  friend bool operator==(const Reading&, const Reading&) = default;
};

struct Row {
  dateparse::french::LocalDateTime now;
  std::string turn;
  Reading expected;
  int line = 0;
};

inline std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

inline void sort_all(Reading& r) {
  std::sort(r.dates.begin(), r.dates.end());
  std::sort(r.times.begin(), r.times.end());
  std::sort(r.periods.begin(), r.periods.end());
}

// "a ; b ; c" as a reading; throws std::invalid_argument for an item of
// no known shape.
inline Reading parse_expected(const std::string& said) {
  Reading r;
  if (trimmed(said) == "-") return r;
  std::size_t from = 0;
  while (from <= said.size()) {
    std::size_t semi = said.find(';', from);
    if (semi == std::string::npos) semi = said.size();
    const std::string item = trimmed(said.substr(from, semi - from));
    from = semi + 1;
    if (item.empty()) continue;
    int a = 0, b = 0, c = 0;
    char tail = 0;
    if (item.find("..") != std::string::npos) {
      r.periods.push_back(item);
    } else if (std::sscanf(item.c_str(), "%d:%d:%d%c", &a, &b, &c, &tail) == 3) {
      r.times.push_back(item);
    } else if (std::sscanf(item.c_str(), "%d-%d-%d%c", &a, &b, &c, &tail) == 3) {
      r.dates.push_back(item);
    } else {
      throw std::invalid_argument("not a date, a time or a period: '" + item + "'");
    }
  }
  sort_all(r);
  return r;
}

// The rows of a corpus file; throws std::runtime_error naming the file and
// line of a row that cannot be read.
inline std::vector<Row> read_rows(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Row> rows;
  dateparse::french::LocalDateTime now{{2025, 3, 12}, 10, 30, 0};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int y = 0, m = 0, d = 0, hh = 0, mm = 0;
    if (std::sscanf(line.c_str(), "# today: %d-%d-%d %d:%d", &y, &m, &d, &hh, &mm) >= 3) {
      now = {{y, m, d}, hh, mm, 0};
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos)
      throw std::runtime_error(path + ", line " + std::to_string(number) + ": no tab");
    try {
      rows.push_back(Row{now, line.substr(tab + 1), parse_expected(line.substr(0, tab)), number});
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(path + ", line " + std::to_string(number) + ": " + e.what());
    }
  }
  return rows;
}

inline std::string bound(const std::optional<std::string>& value, const char* open) {
  return value ? *value : open;
}

// What the analysis read, in the corpus's words.
inline Reading reading_of(const DateEntities& found, const std::vector<ParsedPeriod>& periods) {
  Reading r;
  for (const auto& [text, date] : found.parsed_datetime)
    if (date != "No date found") r.dates.push_back(date);
  for (const auto& [text, time] : found.parsed_time)
    if (time != "Format non reconnu") r.times.push_back(time);
  for (const ParsedPeriod& p : periods) {
    std::string item = bound(p.start, "open") + ".." + bound(p.end, "open");
    if (p.start_time || p.end_time)
      item += " " + bound(p.start_time, "null") + ".." + bound(p.end_time, "null");
    r.periods.push_back(item);
  }
  sort_all(r);
  return r;
}

inline std::string describe(const Reading& r) {
  std::string out;
  for (const auto* list : {&r.dates, &r.times, &r.periods})
    for (const std::string& item : *list) out += (out.empty() ? "" : " ; ") + item;
  return out.empty() ? "-" : out;
}

}  // namespace corvanel::turn_corpus
