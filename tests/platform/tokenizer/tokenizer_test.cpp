// The tokenizer interface over both families: SentencePiece ids against
// python3-sentencepiece (tests/data/tokenizer/spm_parity.tsv, written by
// tools/model_kit/make_sentencepiece.py from the fixture model
// tests/data/models/spm_fr), the family's id convention from
// tokenizer_config.json, and the WordPiece vocabulary behind the same
// interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tokenizer/sentencepiece_config.h"
#include "platform/tokenizer/tokenizer.h"
#include "platform/wordpiece/tokenizer.h"
#include "support/text_file.h"

namespace corvanel::tokenizer {
namespace {

namespace fs = std::filesystem;

// Loads tokenizers from model files on disk and compares their ids, special ids and error texts
// with expected ones. Cases that need a configuration of their own go through model_with_config,
// because the loader reads the tokenizer_config.json that lies beside the model. The parity test
// takes its strings and ids from read_parity_table. Failure cases catch std::runtime_error and
// look for fragments of its text, so rewording a message breaks them. The directories made under
// the temporary directory have fixed names and stay there, so a later run overwrites them and two
// runs at once would share them.
const std::string kData = CORVANEL_TEST_DATA;
const std::string kSpmModel = kData + "/models/spm_fr/fr_unigram.model";

// One row of the table. The line number counts from 1, so that a failure message leads straight to
// the row.
struct ParityCase {
  std::size_t line = 0;
  std::string input;
  std::vector<std::int64_t> ids;
};

// Splits the table by hand into one case per line: the input, a tab, then the expected ids
// separated by blanks. A row "a<tab>b<tab>5 9" gives the input "a<tab>b" and the ids 5 and 9. An
// input cannot hold a newline, since that ends the row.
std::vector<ParityCase> read_parity_table() {
  const std::string text = testing::read_text_file(kData + "/tokenizer/spm_parity.tsv");
  std::vector<ParityCase> cases;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last row without a newline is still read; start then becomes size + 1, which ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Searched from the right, because the input may hold tabs itself while the id list holds
    // none.
    const std::size_t tab = line.rfind('\t');
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_NE(tab, std::string::npos) << "line " << cases.size() + 1;
    ParityCase c{cases.size() + 1, line.substr(0, tab), {}};
    std::istringstream ids(line.substr(tab + 1));
    // Extraction stops at the end of the text, so a row with nothing after its tab gives an empty
    // id list.
    for (std::int64_t id; ids >> id;) c.ids.push_back(id);
    cases.push_back(std::move(c));
    start = end + 1;
  }
  return cases;
}

// A directory with a copy of the fixture model and the given configuration.
fs::path model_with_config(const std::string& name, const std::string& config) {
  const fs::path dir = fs::temp_directory_path() / ("corvanel_spm_" + name);
  fs::create_directories(dir);
  fs::copy_file(kSpmModel, dir / "m.model", fs::copy_options::overwrite_existing);
  // The unnamed stream is closed at the end of this statement, so the whole text is on disk before
  // the caller loads it.
  std::ofstream(dir / "tokenizer_config.json") << config;
  return dir;
}

// A JSON member without the outer braces, so that callers can put other keys before it and close
// the object themselves.
constexpr const char* kFairseqSpecials =
    R"("special_tokens": {"bos": {"token": "<s>", "id": 0}, "pad": {"token": "<pad>", "id": 1},
       "eos": {"token": "</s>", "id": 2}, "unk": {"token": "<unk>", "id": 3}})";

TEST(SentencePieceParity, IdsEqualThoseOfPythonSentencePiece) {
  const auto tokenizer = load_tokenizer(kSpmModel);
  const std::vector<ParityCase> cases = read_parity_table();
  // A short or empty table would otherwise let the loop below pass with little or nothing
  // compared.
  ASSERT_GE(cases.size(), 2500u);
  std::size_t ill_formed = 0, agreeing = 0;
  for (const ParityCase& c : cases) {
    const std::vector<std::int64_t> ids = tokenizer->encode(c.input);
    if (ids == c.ids)
      ++agreeing;
    else
      ADD_FAILURE() << "line " << c.line << ": '" << c.input << "'";
    if (c.input.find('\xEF') == std::string::npos &&
        c.input.find_first_of("\x80\xC0\xED\xF4\xFF\xFE\xC3\xE2") != std::string::npos)
      ++ill_formed;
  }
  EXPECT_EQ(agreeing, cases.size());
  EXPECT_GT(ill_formed, 100u) << "the table should hold ill-formed UTF-8";
  std::cout << "[ parity ] " << agreeing << " of " << cases.size() << " strings\n";
}

TEST(SentencePieceTokenizer, AppliesTheFamilysIdConvention) {
  const auto tokenizer = load_tokenizer(kSpmModel);
  EXPECT_EQ(tokenizer->family(), Family::kSentencePiece);
  const SpecialIds& s = tokenizer->special_ids();
  EXPECT_EQ(s.begin, 0);
  EXPECT_EQ(s.pad, 1);
  EXPECT_EQ(s.end, 2);
  EXPECT_EQ(s.unk, 3);
  // 2000 pieces shifted by one.
  EXPECT_EQ(tokenizer->vocab_size(), 2001u);
  // A character the model never saw is the family's <unk>, not the
  // library's id 0 shifted.
  const std::vector<std::int64_t> unseen = tokenizer->encode("\u4e2d");
  // Fatal, because the next line reads the second element.
  ASSERT_EQ(unseen.size(), 2u);  // the word-start piece, then the character
  EXPECT_EQ(unseen[1], 3);
  EXPECT_TRUE(tokenizer->encode("").empty());
  EXPECT_NE(tokenizer->describe().find("SentencePiece model"), std::string::npos);

  // The same model read with the library's own numbering.
  const fs::path native = model_with_config(
      "native", R"({"special_tokens": {"bos": {"id": 1}, "eos": {"id": 2}, "pad": {"id": 0},
                    "unk": {"id": 0}}})");
  // This configuration has no id_offset, and the expectations below hold only if that means 0.
  const auto plain = load_tokenizer((native / "m.model").string());
  const std::vector<std::int64_t> shifted = tokenizer->encode("bonjour, je veux payer");
  std::vector<std::int64_t> unshifted = plain->encode("bonjour, je veux payer");
  // Adding one reconciles ordinary pieces but not unknown ones, which are 0 here and 3 in the
  // other tokenizer. The sentence must therefore use only characters the model knows.
  for (std::int64_t& id : unshifted) ++id;
  EXPECT_EQ(unshifted, shifted);
  EXPECT_EQ(plain->vocab_size(), 2000u);
}

TEST(SentencePieceTokenizer, LowerCasesWhenConfigured) {
  // The offset and the special ids agree with those the fixture shows above, so lower-casing is
  // what sets the two tokenizers apart. The À in the text needs lower-casing beyond ASCII.
  const fs::path dir = model_with_config(
      "lower", std::string(R"({"do_lower_case": true, "id_offset": 1, )") + kFairseqSpecials + "}");
  const auto lower = load_tokenizer((dir / "m.model").string());
  const auto cased = load_tokenizer(kSpmModel);
  EXPECT_EQ(lower->encode("BONJOUR À DEMAIN"), cased->encode("bonjour à demain"));
  // Without this difference the equality above would hold even if nothing were lower-cased.
  EXPECT_NE(cased->encode("BONJOUR"), cased->encode("bonjour"));
}

TEST(SentencePieceConfig, FaultsNameTheFileAndTheKey) {
  // The name serves both as the directory suffix and as the label in failures, so it must be
  // unique and fit for a path.
  struct Case {
    const char* name;
    std::string config;
    std::string expected;
  };
  // Entries with an id and no token load in the "native" configuration above, so the absent pad is
  // the one fault here.
  const std::string specials_without_pad =
      R"("special_tokens": {"bos": {"id": 0}, "eos": {"id": 2}, "unk": {"id": 3}})";
  // Nested keys are expected with dots, as in "special_tokens.bos.id", and a negative offset is
  // expected to be quoted back.
  const std::vector<Case> cases = {
      {"not_json", "{", "not valid JSON"},
      {"not_object", "[1]", "must hold a JSON object"},
      {"no_specials", R"({"id_offset": 1})", "\"special_tokens\" is missing"},
      {"no_pad", "{" + specials_without_pad + "}", "\"special_tokens.pad\" is missing"},
      {"negative_offset", std::string(R"({"id_offset": -1, )") + kFairseqSpecials + "}",
       "\"id_offset\" must be a whole number >= 0, not -1"},
      {"fraction_id",
       R"({"special_tokens": {"bos": {"id": 0.5}, "eos": {"id": 2}, "pad": {"id": 1},
           "unk": {"id": 3}}})",
       "\"special_tokens.bos.id\" must be a whole number >= 0"},
      {"no_id",
       R"({"special_tokens": {"bos": {"token": "<s>"}, "eos": {"id": 2}, "pad": {"id": 1},
           "unk": {"id": 3}}})",
       "\"special_tokens.bos.id\" is missing"},
      {"lower_not_bool", std::string(R"({"do_lower_case": "yes", )") + kFairseqSpecials + "}",
       "\"do_lower_case\" must be true or false"},
  };
  for (const Case& c : cases) {
    const fs::path dir = model_with_config(c.name, c.config);
    // Built from the same directory as the model path, so the message must point to the
    // configuration and not just to the model.
    const std::string config = (dir / "tokenizer_config.json").string();
    try {
      load_tokenizer((dir / "m.model").string());
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find(config), std::string::npos) << c.name << ": " << what;
      EXPECT_NE(what.find(c.expected), std::string::npos) << c.name << ": " << what;
    }
  }
}

TEST(SentencePieceTokenizer, MissingFilesAreNamed) {
  const fs::path dir = fs::temp_directory_path() / "corvanel_spm_noconfig";
  fs::create_directories(dir);
  fs::copy_file(kSpmModel, dir / "m.model", fs::copy_options::overwrite_existing);
  // An earlier run may have left a configuration here; fs::remove reports a missing file by its
  // result and does not throw.
  fs::remove(dir / "tokenizer_config.json");
  EXPECT_THROW(
      {
        try {
          load_tokenizer((dir / "m.model").string());
        } catch (const std::runtime_error& error) {
          // The text is checked first and the exception thrown on, so that EXPECT_THROW still sees
          // its type.
          EXPECT_NE(std::string(error.what()).find("No tokenizer_config.json beside"),
                    std::string::npos);
          throw;
        }
      },
      std::runtime_error);
  // Not a SentencePiece model: the library's refusal, with the file.
  const fs::path bad = model_with_config("bad", std::string("{") + kFairseqSpecials + "}");
  // Opening the stream truncates the copied model, so its configuration is valid and the model
  // alone is at fault.
  std::ofstream(bad / "m.model") << "not a model";
  try {
    load_tokenizer((bad / "m.model").string());
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find((bad / "m.model").string()), std::string::npos);
  }
  EXPECT_THROW(load_tokenizer("/nonexistent/x.model"), std::runtime_error);
}

// A model file cut short (a copy interrupted, a disk full) is refused with
// the file named, through the module's error return: the library's
// failure, thrown or not, never crosses into the service.
TEST(SentencePieceTokenizer, TruncatedModelsAreRefusedWithoutACrash) {
  const std::string whole = testing::read_text_file(kSpmModel);
  // Makes the cuts at 3 and 40 bytes real truncations and gives the sweep below at least 25 sizes.
  ASSERT_GT(whole.size(), 100000u);
  const fs::path dir = model_with_config("truncated", std::string("{") + kFairseqSpecials + "}");
  const fs::path model = dir / "m.model";
  // Writes the first size bytes over the model and returns the loader's message, or an empty
  // string when it loads. Binary mode and truncation make the file exactly that long, with nothing
  // left from a longer cut.
  const auto load_cut = [&](std::size_t size) -> std::string {
    std::ofstream(model, std::ios::binary | std::ios::trunc).write(whole.data(), size);
    try {
      load_tokenizer(model.string());
      return "";
    } catch (const std::runtime_error& error) {
      return error.what();
    }
  };
  // Cut inside the first piece's record, in the middle, one byte short.
  for (const std::size_t size :
       {std::size_t{3}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
    const std::string error = load_cut(size);
    EXPECT_NE(error.find("not a SentencePiece model"), std::string::npos)
        << size << " bytes: " << (error.empty() ? "loaded" : error);
    EXPECT_NE(error.find(model.string()), std::string::npos) << size << " bytes: " << error;
  }
  // Every cut of a coarse sweep loads or is refused; none ends the process.
  std::size_t refused = 0, cuts = 0;
  // Starts with an empty file. A cut may fall between two records and leave a shorter model that
  // still parses, so more than half of the cuts, not all, must be refused.
  for (std::size_t size = 0; size < whole.size(); size += 4093, ++cuts)
    refused += load_cut(size).empty() ? 0 : 1;
  EXPECT_GT(refused, cuts / 2) << refused << " of " << cuts << " cuts refused";
}

TEST(WordPieceBehindTheInterface, GivesTheVocabularysIds) {
  const std::string vocab = kData + "/models/vocab_fr";
  const auto tokenizer = load_tokenizer(vocab);
  // The same vocabulary loaded without the interface is the reference, so no id is written out
  // here.
  const auto direct = wordpiece::WordPieceTokenizer::load(vocab);
  EXPECT_EQ(tokenizer->family(), Family::kWordPiece);
  EXPECT_EQ(tokenizer->special_ids().begin, direct.cls_id());
  EXPECT_EQ(tokenizer->special_ids().end, direct.sep_id());
  EXPECT_EQ(tokenizer->special_ids().pad, direct.pad_id());
  EXPECT_EQ(tokenizer->special_ids().unk, direct.unk_id());
  EXPECT_EQ(tokenizer->vocab_size(), direct.vocab_size());
  // The last text has a lead byte 0xC3 with no continuation byte and a character outside the basic
  // plane; both paths must treat them alike.
  for (const char* text : {"Je veux payer ma facture", "", "\xC3 ça va \U0001F600"})
    EXPECT_EQ(tokenizer->encode(text), direct.encode(text)) << text;
  EXPECT_NE(tokenizer->describe().find("WordPiece vocabulary"), std::string::npos);
}

}  // namespace
}  // namespace corvanel::tokenizer
