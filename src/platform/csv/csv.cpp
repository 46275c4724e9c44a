/*
 * Turns delimited text into rows and rows back into text. One character-by-character state machine
 * does all the splitting; parse_rows hands out its rows as they are, while parse_table also asks
 * for the line each row starts on, takes the first row as header and fits the rest to its width.
 * read_table loads a whole file and passes it to parse_table, adding the path to errors. The
 * writing half shares no state with the reader and quotes a field only when its content calls for
 * it.
 */
#include "platform/csv/csv.h"

#include <stdexcept>

#include "platform/files/read_whole.h"

namespace corvanel::csv {
namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Steps over the line end at text[i] ("\r\n", "\r" or "\n").
size_t skip_line_end(std::string_view text, size_t i) {
  // Needs i < text.size(). CR LF is taken as one line end, otherwise it would count as two lines.
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
  return i + 1;
}

// quote_in_quotes means a quote was just seen inside a quoted field: the next character decides
// whether it was half of a doubled quote or the closing one.
enum class State { start_field, in_field, in_quotes, quote_in_quotes };

// Rows of `text`; when `lines` is given, the line where each row starts.
std::vector<Row> parse_impl(std::string_view text, char delimiter, std::vector<int>* lines) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Row> rows;
  const size_t n = text.size();
  size_t i = 0;
  int line = 1;
  while (i < n) {
    // A line of nothing but blanks and tabs is skipped.
    size_t j = i;
    while (j < n && (text[j] == ' ' || text[j] == '\t') && text[j] != delimiter) ++j;
    if (j == n) break;
    if (is_line_end(text[j])) {
      i = skip_line_end(text, j);
      ++line;
      continue;
    }

    // i still stands at the start of the line, not at j, so leading blanks stay in the first
    // field. With a tab delimiter the scan stops at once on a tab, so a line holding one tab is a
    // row of two empty fields.
    const int row_line = line;
    Row row;
    std::string field;
    State state = State::start_field;
    bool row_done = false;
    while (!row_done) {
      if (i == n) {
        if (state == State::in_quotes) {
          throw CsvError("line " + std::to_string(row_line) +
                             ": a quoted field is not closed before the end "
                             "of the text",
                         row_line);
        }
        // The text may end without a line end; the field in progress still counts, so "a," gives
        // "a" and an empty field.
        row.push_back(std::move(field));
        break;
      }
      char c = text[i];
      switch (state) {
        case State::start_field:
        case State::in_field:
          if (state == State::start_field && c == '"') {
            state = State::in_quotes;
            ++i;
          } else if (c == delimiter) {
            row.push_back(std::move(field));
            // A moved-from string has no specified content, so it is cleared before reuse.
            field.clear();
            state = State::start_field;
            ++i;
          } else if (is_line_end(c)) {
            row.push_back(std::move(field));
            i = skip_line_end(text, i);
            ++line;
            row_done = true;
          } else {
            // Copy the run up to the next special character at once.
            size_t k = i;
            while (k < n && text[k] != delimiter && !is_line_end(text[k])) ++k;
            field.append(text.substr(i, k - i));
            i = k;
            state = State::in_field;
          }
          break;
        case State::in_quotes:
          if (c == '"') {
            state = State::quote_in_quotes;
            ++i;
          } else {
            // Line breaks inside quotes are kept in the field but must still be counted. For CR LF
            // the CR is passed over here and the LF counts.
            if (c == '\n' || (c == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) {
              ++line;
            }
            field += c;
            ++i;
          }
          break;
        case State::quote_in_quotes:
          if (c == '"') {
            field += '"';
            state = State::in_quotes;
            ++i;
          } else {
            // i stays put, so in_field handles this same character next: a delimiter or line end
            // closes the field, and "a"b reads as ab.
            state = State::in_field;  // text after the closing quote
          }
          break;
      }
    }
    rows.push_back(std::move(row));
    if (lines) lines->push_back(row_line);
  }
  return rows;
}

}  // namespace

std::vector<Row> parse_rows(std::string_view text, char delimiter) {
  return parse_impl(text, delimiter, nullptr);
}

std::optional<std::size_t> Table::column(std::string_view name) const {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return i;
  }
  return std::nullopt;
}

Table parse_table(std::string_view text, char delimiter) {
  std::vector<int> lines;
  std::vector<Row> rows = parse_impl(text, delimiter, &lines);
  if (rows.empty()) throw CsvError("no header line", 1);
  Table table;
  table.header = std::move(rows.front());
  table.rows.reserve(rows.size() - 1);
  for (size_t r = 1; r < rows.size(); ++r) {
    Row& row = rows[r];
    if (row.size() > table.header.size()) {
      throw CsvError("line " + std::to_string(lines[r]) + ": expected " +
                         std::to_string(table.header.size()) + " fields as in the header, saw " +
                         std::to_string(row.size()),
                     lines[r]);
    }
    // Pads short rows, so each stored row can be indexed by any header position.
    row.resize(table.header.size());
    table.rows.push_back(std::move(row));
  }
  return table;
}

Table read_table(const std::string& path, char delimiter) {
  const files::ReadOutcome read = files::read_whole(path);
  if (!read.ok()) {
    const files::ReadProblem problem = read.failure.problem;
    if (problem == files::ReadProblem::kMissing || problem == files::ReadProblem::kCannotOpen)
      throw std::runtime_error("cannot open " + path);
    throw std::runtime_error("cannot read " + path);
  }
  try {
    return parse_table(*read.text, delimiter);
  } catch (const CsvError& e) {
    // Rethrown as CsvError with the same line, so callers can still tell malformed content from an
    // unreadable file.
    throw CsvError(path + ": " + e.what(), e.line());
  }
}

std::string format_field(std::string_view field, char delimiter) {
  bool quote =
      field.find_first_of(std::string{'"', '\r', '\n', delimiter}) != std::string_view::npos;
  if (!quote) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    // a"b is written as "a""b", which the reader turns back into a"b.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string format_row(const std::vector<std::string>& fields, char delimiter) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += delimiter;
    out += format_field(fields[i], delimiter);
  }
  out += "\r\n";
  return out;
}

}  // namespace corvanel::csv
