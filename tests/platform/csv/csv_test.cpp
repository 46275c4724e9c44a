/*
 * Checks CSV text in both directions. Reading is tested at three levels: parse_rows splits text
 * into rows, parse_table takes the first row as header and fits the others to it, and read_table
 * does the same for a file. Writing is tested through format_field and format_row, and the last
 * test feeds written rows back to parse_rows. Errors in the text are expected as CsvError with the
 * line they belong to.
 */
#include "platform/csv/csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvanel::csv {
namespace {

namespace fs = std::filesystem;

// {text, delimiter, rows}.
struct ParseCase {
  // Becomes the suffix of the test's name, so it must be unique in the list and hold nothing but
  // letters, digits and underscores.
  const char* name;
  std::string text;
  char delimiter;
  std::vector<Row> rows;
};

class Parsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, Rows) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parse_rows(c.text, c.delimiter), c.rows);
}

// A line end inside quotes belongs to the field, CRLF included, while outside them LF, CRLF and a
// lone CR end the row. A quote opens a quoted field just at the field's start: l'"avion" keeps its
// quotes, and "ab"cd joins to abcd. Lines that are empty or hold blanks alone give no row, but
// ",b," gives three fields. A leading byte order mark is dropped, or the first column would not be
// found by name.
INSTANTIATE_TEST_SUITE_P(
    Csv, Parsing,
    ::testing::Values(
        ParseCase{"semicolon",
                  "text;label\nbonjour;salut\n",
                  ';',
                  {{"text", "label"}, {"bonjour", "salut"}}},
        ParseCase{
            "comma", "text,label\nbonjour,salut", ',', {{"text", "label"}, {"bonjour", "salut"}}},
        ParseCase{"other_delimiter_is_text", "text,label\na,b\n", ';', {{"text,label"}, {"a,b"}}},
        ParseCase{"quoted_delimiter", "\"a;b\";c\n", ';', {{"a;b", "c"}}},
        ParseCase{
            "doubled_quote", "\"il a dit \"\"oui\"\"\",x\n", ',', {{"il a dit \"oui\"", "x"}}},
        ParseCase{"line_feed_in_quotes",
                  "\"ligne 1\nligne 2\",x\ny,z\n",
                  ',',
                  {{"ligne 1\nligne 2", "x"}, {"y", "z"}}},
        ParseCase{"crlf_in_quotes_kept", "\"a\r\nb\",c\r\n", ',', {{"a\r\nb", "c"}}},
        ParseCase{"blank_line_in_quotes_kept", "\"a\n\nb\"\n", ',', {{"a\n\nb"}}},
        ParseCase{"crlf_rows", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}},
        ParseCase{"cr_rows", "a,b\rc,d", ',', {{"a", "b"}, {"c", "d"}}},
        ParseCase{"blank_lines_skipped", "\na,b\n\n  \n\t\nc,d\n\n", ',', {{"a", "b"}, {"c", "d"}}},
        ParseCase{"empty_fields", "a,,\n,b,\n", ',', {{"a", "", ""}, {"", "b", ""}}},
        ParseCase{"quoted_empty", "\"\",x\n", ',', {{"", "x"}}},
        ParseCase{"quote_inside_unquoted", "l'\"avion\",x\n", ',', {{"l'\"avion\"", "x"}}},
        ParseCase{"text_after_closing_quote", "\"ab\"cd,x\n", ',', {{"abcd", "x"}}},
        ParseCase{"blanks_kept", " a , b \n", ',', {{" a ", " b "}}},
        ParseCase{"utf8_and_bom",
                  "\xEF\xBB\xBFtext;label\nça va;état\n",
                  ';',
                  {{"text", "label"}, {"ça va", "état"}}},
        ParseCase{"empty_text", "", ',', {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ParsingErrors, UnclosedQuote) {
  try {
    parse_rows("a,b\nc,\"open\nd\n", ',');
    FAIL();
  } catch (const CsvError& e) {
    EXPECT_EQ(e.line(), 2);
  }
}

// A row shorter than the header is filled with empty fields, so each header column can be indexed
// in it. Column lookup gives a zero-based position and respects case: "label" is 1, "Label" is
// nothing.
TEST(Table, HeaderColumnsAndPadding) {
  Table t = parse_table("text;label;extra\nbonjour;salut\nau revoir;bye;x\n", ';');
  EXPECT_EQ(t.header, (Row{"text", "label", "extra"}));
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0], (Row{"bonjour", "salut", ""}));
  EXPECT_EQ(t.column("label"), 1u);
  EXPECT_EQ(t.column("Label"), std::nullopt);
  // A comma table read with ";" has one column named "text,label".
  EXPECT_EQ(parse_table("text,label\na,b\n", ';').column("text"), std::nullopt);
  // A header without rows is a valid, empty table, whereas text without a header, as in the errors
  // below, throws.
  EXPECT_TRUE(parse_table("text,label\n", ',').rows.empty());
}

TEST(Table, Errors) {
  try {
    parse_table("text;label\na;b\n\nc;d;e\n", ';');
    FAIL();
  } catch (const CsvError& e) {
    EXPECT_EQ(e.line(), 4);
    EXPECT_NE(std::string(e.what()).find("expected 2 fields"), std::string::npos);
  }
  EXPECT_THROW(parse_table("\n\n", ','), CsvError);
  EXPECT_THROW(read_table("/nonexistent/corvanel/table.csv", ';'), std::runtime_error);
}

TEST(Table, ReadsFile) {
  // The process id keeps test runs that go on at the same time from sharing the file.
  fs::path p = fs::temp_directory_path() / ("corvanel_csv_" + std::to_string(::getpid()) + ".csv");
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before read_table opens it.
  std::ofstream(p, std::ios::binary) << "text,label\r\n\"a, b\",x\r\n";
  Table t = read_table(p.string(), ',');
  EXPECT_EQ(t.rows, (std::vector<Row>{{"a, b", "x"}}));
  fs::remove(p);
}

// ---------------------------------------------------------------------------
TEST(Writing, MinimalQuoting) {
  // Pairs of a field and its written form with the default comma. Quotes are added for the
  // delimiter, a quote, a line feed or a carriage return; a semicolon or a leading blank needs
  // none.
  const std::pair<std::string, std::string> cases[] = {
      {"je veux payer", "je veux payer"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"dit \"oui\"", "\"dit \"\"oui\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"a;b", "a;b"},
      {" lead", " lead"},
      {"l'avion", "l'avion"},
  };
  for (const auto& [field, written] : cases) {
    EXPECT_EQ(format_field(field), written) << field;
  }
  EXPECT_EQ(format_row({"2024-03-15", "14:03:07", "je veux payer", "banque", "paiement", "0.8345"}),
            "2024-03-15,14:03:07,je veux payer,banque,paiement,0.8345\r\n");
  // What needs quoting follows the delimiter given: a;b was left bare with a comma and is quoted
  // here.
  EXPECT_EQ(format_row({"a;b", "c"}, ';'), "\"a;b\";c\r\n");
}

// The fields hold the characters that could break a row apart. The third row, for example, is
// written as ,"""","," and must come back as an empty field, one quote and one comma.
TEST(Writing, RoundTrips) {
  const std::vector<Row> rows = {
      {"plain", "with,comma", "with \"quotes\""},
      {"line\nfeed", "cr\rlf", "crlf\r\nend"},
      {"", "\"", ","},
      {"ça va", "  blanks  ", "x"},
  };
  std::string text;
  // format_row ends each row itself, so the rows can be joined without a separator.
  for (const auto& r : rows) text += format_row(r);
  EXPECT_EQ(parse_rows(text, ','), rows);
}

}  // namespace
}  // namespace corvanel::csv
