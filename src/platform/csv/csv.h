#pragma once
// CSV text: a reader for tables with a header line and a writer of rows.
//
// Reading: fields separated by a delimiter given by the caller; a field
// that starts with a double quote runs to the closing quote and may hold
// delimiters, line feeds and doubled quotes ("" for one "); text after the
// closing quote up to the delimiter is kept as written. A quote inside an
// unquoted field is an ordinary character. Lines end with LF, CR LF or CR.
// Lines that are empty or hold only blanks and tabs are skipped. A UTF-8
// byte-order mark at the start is dropped.
//
// Writing: fields separated by ","; a field holding ",", a double quote,
// CR or LF is enclosed in double quotes with its quotes doubled, every
// other field is written bare; every row ends with CR LF.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::csv {

// A malformed text: a quoted field that never closes, or a row with more
// fields than the header. line() is the 1-based line where the row starts.
class CsvError : public std::runtime_error {
 public:
  CsvError(const std::string& what, int line) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

using Row = std::vector<std::string>;

// Splits `text` into rows of fields. Blank lines are skipped. Throws
// CsvError for an unclosed quoted field.
std::vector<Row> parse_rows(std::string_view text, char delimiter);

// A table: the first row is the header, the rest are records. Records
// shorter than the header are padded with empty fields (an empty field is
// a missing value); a record longer than the header is a CsvError.
struct Table {
  Row header;
  std::vector<Row> rows;

  // Position of the first column named exactly `name`.
  std::optional<std::size_t> column(std::string_view name) const;
};

// Parses `text` as a table. An empty text is a CsvError ("no header").
Table parse_table(std::string_view text, char delimiter);

// Reads the file at `path` as a table. Throws std::runtime_error naming
// the path when the file cannot be read, and CsvError (message with path
// and line) when it is malformed.
Table read_table(const std::string& path, char delimiter);

// One field as written: quoted only when it must be.
std::string format_field(std::string_view field, char delimiter = ',');

// One row, fields joined by `delimiter`, ending with CR LF.
std::string format_row(const std::vector<std::string>& fields, char delimiter = ',');

}  // namespace corvanel::csv
