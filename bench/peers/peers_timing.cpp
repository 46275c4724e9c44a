// Our side of bench/peers: time per call of the French number words and of
// the French date reader over input lines read from a file, so that the
// Python peers run on exactly the same inputs in the same run.
//
//   peers_timing export-dates            the date corpus as "text<TAB>expected"
//                                        lines ("-" when nothing must be read)
//   peers_timing numbers FILE            one whole number a line
//   peers_timing dates FILE              lines as export-dates writes them
//   peers_timing read-numbers FILE       the words of each number (written
//                                        by ours, untimed) read back by the
//                                        spoken value reader, numbers only
//
// Prints "per_call_us <value>" and, for dates, "right <n> of <total>"; with
// PRINT=1 also each input with our answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../../tests/platform/french/dates/french_dates_corpus.h"
#include "platform/french/dates/french_dates.h"
#include "services/prompts.h"
#include "services/values.h"

namespace {

using namespace corvanel;
using Clock = std::chrono::steady_clock;

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Repeats `one_round` until at least half a second has passed; mean time
// per call in microseconds.
template <typename Round>
double per_call_us(std::size_t calls_per_round, Round one_round) {
  one_round();  // warm up
  std::size_t rounds = 0;
  const auto start = Clock::now();
  auto elapsed = Clock::duration::zero();
  do {
    one_round();
    ++rounds;
    elapsed = Clock::now() - start;
  } while (elapsed < std::chrono::milliseconds(500));
  return std::chrono::duration<double, std::micro>(elapsed).count() /
         static_cast<double>(rounds * calls_per_round);
}

bool printing() {
  const char* print = std::getenv("PRINT");
  return print != nullptr && std::string(print) == "1";
}

int export_dates() {
  for (const auto& row : dateparse::french::corpus::kPositiveRows)
    std::cout << row.text << '\t' << row.expected << '\n';
  for (const auto& row : dateparse::french::corpus::kNegativeRows) std::cout << row.text << "\t-\n";
  return 0;
}

int numbers(const char* path) {
  const std::vector<std::string> lines = read_lines(path);
  const NumberToWordsConverter converter;
  volatile std::size_t sink = 0;
  const double us = per_call_us(lines.size(), [&] {
    for (const std::string& line : lines)
      sink = sink + converter.convertir_nombre_en_lettres(line).size();
  });
  if (printing())
    for (const std::string& line : lines)
      std::cout << line << '\t' << converter.convertir_nombre_en_lettres(line) << '\n';
  std::printf("per_call_us %.4f\n", us);
  return 0;
}

int read_numbers(const char* path) {
  const std::vector<std::string> lines = read_lines(path);
  const NumberToWordsConverter converter;
  std::vector<std::string> words;
  for (const std::string& line : lines)
    words.push_back(converter.convertir_nombre_en_lettres(line));
  const SpokenValues reader;
  const std::vector<ValueType> types{ValueType::kNumber};
  volatile std::size_t sink = 0;
  const double us = per_call_us(words.size(), [&] {
    for (const std::string& text : words) sink = sink + reader.read(text, types).size();
  });
  std::size_t right = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto values = reader.read(words[i], types);
    const std::string got = values.size() == 1 ? values.front().value : "-";
    if (got == lines[i]) ++right;
    if (printing()) std::cout << words[i] << '\t' << got << '\n';
  }
  std::printf("per_call_us %.4f\nright %zu of %zu\n", us, right, words.size());
  return 0;
}

int dates(const char* path) {
  const std::vector<std::string> lines = read_lines(path);
  std::vector<std::string> texts, expected;
  for (const std::string& line : lines) {
    const auto tab = line.find('\t');
    texts.push_back(line.substr(0, tab));
    expected.push_back(tab == std::string::npos ? "-" : line.substr(tab + 1));
  }
  const auto now = dateparse::french::corpus::kNow;
  volatile std::size_t sink = 0;
  const double us = per_call_us(texts.size(), [&] {
    for (const std::string& text : texts)
      sink = sink + dateparse::french::parse(text, std::nullopt, now).has_value();
  });
  std::size_t right = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto date = dateparse::french::parse(texts[i], std::nullopt, now);
    const std::string got = date ? dateparse::french::format_dmy(*date) : "-";
    if (got == expected[i]) ++right;
    if (printing()) std::cout << texts[i] << '\t' << got << '\n';
  }
  std::printf("per_call_us %.4f\nright %zu of %zu\n", us, right, texts.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "export-dates") return export_dates();
  if (mode == "numbers" && argc == 3) return numbers(argv[2]);
  if (mode == "dates" && argc == 3) return dates(argv[2]);
  if (mode == "read-numbers" && argc == 3) return read_numbers(argv[2]);
  std::cerr << "usage: peers_timing export-dates | numbers FILE | dates FILE | read-numbers FILE\n";
  return 2;
}
