// WordPiece tokenisation over the fixture vocabulary tests/data/models/vocab_fr
// (cased, accents kept; made by tools/model_kit/make_models.py). Expected
// tokens are worked out by hand from that vocabulary; ids are the vocabulary
// line numbers, read independently here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/wordpiece/tokenizer.h"

#include "platform/unicode/utf8.h"
#include "platform/wordpiece/vocabulary_cache.h"

namespace corvanel::wordpiece {
namespace {

namespace fs = std::filesystem;

// Tests tokenisation against a fixed fixture vocabulary, and loading against small vocabularies
// written to a temporary directory. Table rows go through check_table, which compares the token
// texts and then the ids. The expected ids come from line_of, which reads the vocabulary file
// without the tokenizer's loader, so a numbering mistake there cannot hide on both sides. Tests
// that need particular casing or accent settings use with_options, which passes them directly and
// reads no configuration file.
const std::string kVocabDir = std::string(CORVANEL_TEST_DATA) + "/models/vocab_fr";

// An entry's index in the result is its id. A file that cannot be opened gives an empty list,
// which then shows up as a failure for each entry looked up in line_of.
std::vector<std::string> vocab_lines() {
  std::ifstream in(kVocabDir + "/vocab.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file is read once, on the first call, and the first matching line wins. A missing entry is
// recorded with ADD_FAILURE because the fatal assertions cannot be used in a function that returns
// a value; the -1 lets the caller go on.
std::int64_t line_of(const std::string& entry) {
  static const std::vector<std::string> lines = vocab_lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == entry) return static_cast<std::int64_t>(i);
  ADD_FAILURE() << "'" << entry << "' is not in the fixture vocabulary";
  return -1;
}

std::vector<std::string> texts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) out.push_back(t.text);
  return out;
}

// Each expected piece has to be an entry of the fixture vocabulary, "[UNK]" and the "##" prefix
// included, because its id is looked up by that exact text.
struct Case {
  std::string input;
  std::vector<std::string> expected;
};

// Each input is run twice, through tokenize for the texts and through encode for the ids. The id
// lists must be equal in length too, so encode may not add [CLS] or [SEP] around the text.
void check_table(const WordPieceTokenizer& tokenizer, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::vector<Token> tokens = tokenizer.tokenize(c.input);
    EXPECT_EQ(texts(tokens), c.expected) << "input: " << c.input;
    std::vector<std::int64_t> expected_ids;
    for (const std::string& e : c.expected) expected_ids.push_back(line_of(e));
    EXPECT_EQ(tokenizer.encode(c.input), expected_ids) << "input: " << c.input;
  }
}

// An empty strip leaves the accents to follow the casing: removed when lower-casing, kept
// otherwise. A set value overrides that either way.
WordPieceTokenizer with_options(bool lower, std::optional<bool> strip, bool cjk = true) {
  TokenizerOptions options;
  options.do_lower_case = lower;
  options.strip_accents = strip;
  options.tokenize_chinese_chars = cjk;
  return WordPieceTokenizer(WordPieceTokenizer::read_vocabulary(kVocabDir + "/vocab.txt"), options);
}

// The fixture directory says do_lower_case false: a cased vocabulary.
TEST(WordPieceTokenizer, CasedVocabularyTable) {
  const WordPieceTokenizer tokenizer = WordPieceTokenizer::load(kVocabDir);
  // A word is cut from the left: "aimerais" has no entry, so the longest known start "aime" is
  // taken and "##rais" covers the rest. The row with a NUL passes its length, 11 bytes (8 up to
  // the "r" and 3 for U+FFFD), because a plain literal would end at the NUL.
  check_table(
      tokenizer,
      {
          // words, sentence punctuation
          {"Je veux payer ma facture.", {"Je", "veux", "payer", "ma", "facture", "."}},
          // apostrophes: ASCII and U+2019 are both punctuation
          {"j'aimerais", {"j", "'", "aime", "##rais"}},
          {"aujourd\u2019hui", {"aujourd", "\u2019", "hui"}},
          {"rendez-vous \u00e0 10 heures", {"rendez", "-", "vous", "\u00e0", "10", "heure", "##s"}},
          {"\u00abbonjour\u2026\u00bb", {"\u00ab", "bonjour", "[UNK]", "\u00bb"}},
          // accents and case kept: longest match first, then "##" pieces
          {"\u00c7a va ?", {"\u00c7a", "va", "?"}},
          {"\u00e9t\u00e9", {"\u00e9t\u00e9"}},
          {"\u00c9t\u00e9", {"\u00c9", "##t\u00e9"}},
          {"\u00c9T\u00c9", {"[UNK]"}},
          {"e\u0301",
           {"[UNK]"}},  // decomposed accent: no piece for the mark
                        // digits and symbols: "$" is in BERT's ASCII punctuation, "\u20ac" is not
          {"1234", {"12", "##34"}},
          {"125", {"[UNK]"}},  // one unknown piece makes the whole word unknown
          {"10\u20ac 10$", {"10", "##\u20ac", "10", "$"}},
          // emoji are letters of their word; unknown ones become [UNK]
          {"super\U0001F600 \U0001F600 \U0001F44D",
           {"super", "##\U0001F600", "\U0001F600", "[UNK]"}},
          // CJK ideographs are words of their own
          {"\u4e2d\u6587ok", {"\u4e2d", "\u6587", "ok"}},
          // cleaning: NUL, U+FFFD and format characters dropped; any
          // whitespace (tab, newline, no-break space, line separator) separates
          {std::string("bon\0jour\xEF\xBF\xBD", 11), {"bonjour"}},
          {"bon\u200bjour", {"bonjour"}},
          {"je\tveux\u00a0payer\n", {"je", "veux", "payer"}},
          {"ma\u2028facture", {"ma", "facture"}},
          {"bonjour\xFF", {"bonjour"}},  // an invalid byte is dropped like U+FFFD
          {"", {}},
          {" \t\n ", {}},
      });
}

TEST(WordPieceTokenizer, LowerCasingStripsAccentsUnlessToldNot) {
  // With strip left empty, "ÉTÉ" is lower-cased and then loses its accents, giving "ete". The
  // decomposed spelling arrives at the same entry because its marks are dropped.
  check_table(with_options(true, std::nullopt), {
                                                    {"\u00c9T\u00c9", {"ete"}},
                                                    {"\u00c7a va", {"ca", "va"}},
                                                    {"J'AIMERAIS", {"j", "'", "aime", "##rais"}},
                                                    {"e\u0301te\u0301", {"ete"}},
                                                    {"BONJOUR", {"bonjour"}},
                                                });
  // An explicit false keeps the accents although the text is lower-cased, so the accented entries
  // are found.
  check_table(with_options(true, false), {
                                             {"\u00c9T\u00c9", {"\u00e9t\u00e9"}},
                                             {"\u00c7a", {"\u00e7a"}},
                                         });
  // The reverse case: accents go without any lower-casing.
  check_table(with_options(false, true), {{"\u00e9t\u00e9", {"ete"}}});
  // With ideograph splitting off, the text is a single word that the vocabulary cannot cover, so
  // it becomes one [UNK]; the cased table splits the same text into three tokens.
  check_table(with_options(false, std::nullopt, /*cjk=*/false), {{"\u4e2d\u6587ok", {"[UNK]"}}});
}

TEST(WordPieceTokenizer, WordsOverOneHundredCharactersAreUnknown) {
  const WordPieceTokenizer tokenizer = WordPieceTokenizer::load(kVocabDir);
  const std::vector<Token> hundred = tokenizer.tokenize(std::string(100, 'a'));
  // At the limit the word is still cut up: "a" and then 99 pieces "##a". One more character and
  // the whole word gives a single [UNK].
  ASSERT_EQ(hundred.size(), 100u);
  EXPECT_EQ(hundred.front().text, "a");
  EXPECT_EQ(hundred.back().text, "##a");
  EXPECT_EQ(texts(tokenizer.tokenize(std::string(101, 'a'))), std::vector<std::string>{"[UNK]"});
}

// Spans are code-point offsets into the input, end exclusive.
TEST(WordPieceTokenizer, SpansAreCodePointOffsets) {
  struct SpanCase {
    bool lower;
    std::string input;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
  };
  // An emoji counts as one position, so in "super😀 ok" the last word starts at 7. An unknown word
  // keeps the span of the whole word, 0 to 3 for "ÉTÉ". In the last row the stripped marks still
  // count: e, mark, t, e, mark make 5, so "ete" covers 0 to 5.
  const std::vector<SpanCase> cases = {
      {false, "j'aimerais", {{0, 1}, {1, 2}, {2, 6}, {6, 10}}},
      {false, "super\U0001F600 ok", {{0, 5}, {5, 6}, {7, 9}}},
      {false, "\u00c9T\u00c9 1234", {{0, 3}, {4, 6}, {6, 8}}},
      {false, "  \u00abbonjour\u00bb", {{2, 3}, {3, 10}, {10, 11}}},
      {true, "e\u0301te\u0301 \u00c7a", {{0, 5}, {6, 8}}},
  };
  for (const SpanCase& c : cases) {
    const std::vector<Token> tokens = with_options(c.lower, std::nullopt).tokenize(c.input);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const Token& t : tokens) spans.emplace_back(t.start, t.end);
    EXPECT_EQ(spans, c.spans) << "input: " << c.input;
  }
}

// On ill-formed UTF-8, spans still index the code points that the rest of
// the service sees (the shared codec's reading): each word's span covers
// exactly that word there.
TEST(WordPieceTokenizer, SpansAgreeWithTheCodecOnIllFormedInput) {
  const std::vector<std::string> bad = {
      "\x80", "\xFF",     "\xC0\xAF",     "\xE0\x80\xAF",     "\xED\xA0\x80", "\xF4\x90\x80\x80",
      "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xE2\x82\xC3\xA9",
  };
  const WordPieceTokenizer tokenizer = with_options(false, std::nullopt);
  for (const std::string& b : bad) {
    // Each bad sequence stands once as a word of its own and once inside a word, so both a dropped
    // word and a gap within one are covered.
    const std::string input = "ab " + b + " cd" + b + "ef";
    // The tokenizer gets the raw bytes while the spans are applied to this decoded text. With
    // "\xE2\x82", read as one U+FFFD, "cd" starts at 5; counting its two bytes separately would
    // shift every later span.
    const std::u32string chars = unicode::to_u32(input);
    std::vector<std::u32string> covered;
    for (const Token& t : tokenizer.tokenize(input)) {
      // This has to come before substr, which throws when the start lies beyond the end of the
      // text.
      ASSERT_LE(t.end, chars.size()) << input;
      covered.push_back(chars.substr(t.start, t.end - t.start));
    }
    // How many tokens come out depends on the bad bytes, so only the minimum is fixed; front() and
    // back() below need a non-empty list.
    ASSERT_GE(covered.size(), 2u) << input;
    EXPECT_EQ(covered.front(), U"ab") << input;
    // The last word may come out as one span or as several pieces, so its start is searched for
    // among all spans and its end is checked on the last one.
    EXPECT_TRUE(std::any_of(covered.begin(), covered.end(), [](const std::u32string& text) {
      return text.starts_with(U"cd");
    })) << input;
    EXPECT_EQ(covered.back().substr(covered.back().size() - 2), U"ef") << input;
  }
}

TEST(WordPieceTokenizer, SpecialTokenIds) {
  const WordPieceTokenizer tokenizer = WordPieceTokenizer::load(kVocabDir);
  // Ids are line numbers counted from 0, so these four entries have to stay at the top of the
  // fixture file in this order.
  EXPECT_EQ(tokenizer.pad_id(), 0);
  EXPECT_EQ(tokenizer.unk_id(), 1);
  EXPECT_EQ(tokenizer.cls_id(), 2);
  EXPECT_EQ(tokenizer.sep_id(), 3);
  // Text that spells a special token is ordinary text.
  EXPECT_EQ(texts(tokenizer.tokenize("[SEP]")),
            (std::vector<std::string>{"[UNK]", "[UNK]", "[UNK]"}));
}

// Gives each test a directory of its own for the vocabularies it writes.
class VocabularyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's directories.
    root_ = fs::temp_directory_path() /
            ("corvanel_wordpiece_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  // Runs after a failed assertion as well, so the files do not outlive the test.
  void TearDown() override { fs::remove_all(root_); }

  // Returns the new directory, ready to be loaded. An empty config means that no configuration
  // file is written at all, which is how the tests reach the defaults. The name may hold a slash,
  // since parent directories are created as well.
  fs::path make_dir(const std::string& name, const std::string& vocab,
                    const std::string& config = "") {
    const fs::path dir = root_ / name;
    fs::create_directories(dir);
    // Binary mode keeps the line endings exactly as the test wrote them. The temporary stream
    // closes at the end of the statement, so the file is complete before anything loads it.
    std::ofstream(dir / "vocab.txt", std::ios::binary) << vocab;
    if (!config.empty()) std::ofstream(dir / "tokenizer_config.json") << config;
    return dir;
  }

  // Turns a failed load into its message. A load that succeeds returns "no error", which holds
  // none of the expected parts, so the caller's check fails. Exceptions of other types pass
  // through and fail the test.
  static std::string error_of(const std::string& path) {
    try {
      WordPieceTokenizer::load(path);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "no error";
  }

  fs::path root_;
};

// "je" has id 4 and "Je" id 5, so the id that comes back for "Je" tells whether the text was
// lower-cased.
const std::string kSmallVocab = "[PAD]\n[UNK]\n[CLS]\n[SEP]\nje\nJe\n";

// Without tokenizer_config.json: BERT's default (lower-case) unless the
// directory's name says the vocabulary is cased.
TEST_F(VocabularyFiles, DefaultCasingFollowsTheDirectoryName) {
  EXPECT_EQ(WordPieceTokenizer::load(make_dir("plain", kSmallVocab).string()).encode("Je"),
            std::vector<std::int64_t>{4});
  // "uncased" contains "cased", so a plain search of the name for "cased" would wrongly give 5
  // here.
  EXPECT_EQ(WordPieceTokenizer::load(make_dir("x-uncased", kSmallVocab).string()).encode("Je"),
            std::vector<std::int64_t>{4});
  EXPECT_EQ(WordPieceTokenizer::load(make_dir("x-cased", kSmallVocab).string()).encode("Je"),
            std::vector<std::int64_t>{5});
  // A vocab.txt given alone: its neighbour configuration is not read.
  const fs::path configured = make_dir("conf", kSmallVocab, R"({"do_lower_case": false})");
  // Loading the directory reads the configuration and gives 5. Loading the vocab.txt inside it
  // gives 4, the lower-casing default, as "conf" says nothing about case.
  EXPECT_EQ(WordPieceTokenizer::load(configured.string()).encode("Je"),
            std::vector<std::int64_t>{5});
  EXPECT_EQ(WordPieceTokenizer::load((configured / "vocab.txt").string()).encode("Je"),
            std::vector<std::int64_t>{4});
}

TEST_F(VocabularyFiles, LineEndingsAndSpecialTokensFromConfig) {
  // Starts with a byte order mark and mixes CRLF with a lone CR after [CLS]. If the mark stayed,
  // the first entry would not be [PAD]; if the lone CR did not end a line, [CLS] and [SEP] would
  // merge and "je" would get 3, not 4.
  const fs::path crlf = make_dir("crlf", "\xEF\xBB\xBF[PAD]\r\n[UNK]\r\n[CLS]\r[SEP]\r\nje\r\n");
  const WordPieceTokenizer tokenizer = WordPieceTokenizer::load(crlf.string());
  EXPECT_EQ(tokenizer.vocab_size(), 5u);
  EXPECT_EQ(tokenizer.pad_id(), 0);
  EXPECT_EQ(tokenizer.encode("je"), std::vector<std::int64_t>{4});

  const fs::path custom = make_dir("custom", "<pad>\n<unk>\n<s>\n</s>\n",
                                   R"({"unk_token": {"content": "<unk>"}, "cls_token": "<s>",
                                       "sep_token": "</s>", "pad_token": "<pad>"})");
  const WordPieceTokenizer other = WordPieceTokenizer::load(custom.string());
  EXPECT_EQ(other.cls_id(), 2);
  EXPECT_EQ(other.encode("x"), std::vector<std::int64_t>{1});
}

TEST_F(VocabularyFiles, ErrorsNameTheFile) {
  struct Bad {
    std::string path;
    std::string message_part;
  };
  // In order: a missing path, a vocabulary without the unknown token, text that is not JSON, a
  // string where a boolean belongs, and a lead byte with no continuation byte after it.
  const std::vector<Bad> bad = {
      {(root_ / "absent").string(), "absent"},
      {make_dir("no_unk", "[PAD]\n[CLS]\n[SEP]\n").string(), "[UNK]"},
      {make_dir("bad_json", kSmallVocab, "{do_lower_case").string(), "tokenizer_config.json"},
      {make_dir("bad_type", kSmallVocab, R"({"do_lower_case": "yes"})").string(), "do_lower_case"},
      {make_dir("not_utf8", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n\xC3\x28\n").string(), "UTF-8"},
  };
  for (const Bad& b : bad) {
    const std::string message = error_of(b.path);
    EXPECT_NE(message.find(b.message_part), std::string::npos) << message;
    // Cutting off the temporary root leaves a part such as "/no_unk", so the message has to say
    // which vocabulary failed as well as what was wrong.
    EXPECT_NE(message.find(b.path.substr(root_.string().size())), std::string::npos) << message;
  }
}

TEST_F(VocabularyFiles, NamedVocabularyComesFromTheCache) {
  const fs::path cache = root_ / "cache";
  // The entry is created under the cache root by the name that is later asked for, as a name
  // resolves to the directory of that name there.
  make_dir("cache/bert-base-multilingual-cased", kSmallVocab);
  ::setenv(kVocabCacheEnv, cache.c_str(), 1);
  EXPECT_EQ(resolve_vocabulary("bert-base-multilingual-cased"),
            (cache / "bert-base-multilingual-cased").string());
  // An existing path wins over the cache.
  EXPECT_EQ(resolve_vocabulary(kVocabDir), kVocabDir);
  // The cache holds no directory of this name, so the lookup must throw. ADD_FAILURE is used
  // because FAIL would return at once and leave the environment variable set for the rest of the
  // process.
  try {
    resolve_vocabulary("bert-base-german-cased");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    // The message has to give the place that was tried and the variable that changes it.
    EXPECT_NE(message.find((cache / "bert-base-german-cased").string()), std::string::npos)
        << message;
    EXPECT_NE(message.find(kVocabCacheEnv), std::string::npos) << message;
  }
  ::unsetenv(kVocabCacheEnv);
  // Asked for after the variable is cleared, so the test's own cache is no longer set; the fixed
  // shared directory comes last in the search.
  const std::vector<std::string> dirs = vocabulary_cache_dirs();
  EXPECT_EQ(dirs.back(), "/usr/local/share/corvanel/vocab");
}

}  // namespace
}  // namespace corvanel::wordpiece
