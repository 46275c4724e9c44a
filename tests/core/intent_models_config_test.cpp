// The intent model file read once into records: what each record holds,
// which faults stop the reading, and which wait for the operation that
// needs the key.
#include "core/intent_models_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// Each test writes its INI text to a real file and reads it back, so the errors carry a true path
// and the tests can compare it with file_. Every test gets a fresh fixture with its own directory,
// and may call read() many times on the same file.
class IntentModelsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep apart tests that run at the same time in
    // separate processes, so no TearDown removes a directory another test is using.
    dir_ = fs::temp_directory_path() /
           ("corvanel_models_ini_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    file_ = (dir_ / "intent_models.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  IntentModelsConfig read(const std::string& text) {
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the next line opens it; a named stream could leave the text in its buffer.
    // Truncation drops the text of an earlier case.
    std::ofstream(file_, std::ios::trunc) << text;
    return read_intent_models(file_);
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(IntentModelsFile, RecordsHoldEverySectionInFileOrder) {
  // Three sections give two records, because DEFAULT only supplies values to the others. Its
  // train_data refers to a name that each section may replace, which shows for which section the
  // reference is resolved.
  const IntentModelsConfig config = read(
      "[DEFAULT]\nmax_length = 32\ntrain_data = data/%(name)s.csv\nname = commun\n"
      "[banque]\npath = models/banque\nclasses = salutation, paiement,\nactivation = YES\n"
      "name = banque\n"
      "[dormant]\npath = models/dormant\nclasses = a\nmax_length = 8\nactivation = off\n");
  EXPECT_EQ(config.file, file_);
  ASSERT_EQ(config.models.size(), 2u);

  const IntentModelRecord& banque = config.models[0];
  EXPECT_EQ(banque.name, "banque");
  EXPECT_EQ(banque.path.get(), "models/banque");
  // Pieces as cut: the blank stays, a trailing comma gives an empty name.
  EXPECT_EQ(banque.classes.get(), (std::vector<std::string>{"salutation", " paiement", ""}));
  // The record keeps this value as text; max_length_of turns it into a number.
  EXPECT_EQ(banque.max_length.get(), "32");  // from DEFAULT
  EXPECT_TRUE(banque.activation.get());
  EXPECT_EQ(banque.train_data.get(), "data/banque.csv");  // the section's own name wins

  const IntentModelRecord& dormant = config.models[1];
  EXPECT_EQ(dormant.max_length.get(), "8");
  EXPECT_FALSE(dormant.activation.get());
  // This section has no name key, so the reference falls back to DEFAULT's "commun".
  EXPECT_EQ(dormant.train_data.get(), "data/commun.csv");

  // Comparing addresses shows that find points into config.models and makes no copy, so the
  // pointer must not outlive config.
  EXPECT_EQ(config.find("dormant"), &dormant);
  EXPECT_EQ(config.find("Dormant"), nullptr);  // names match exactly
  EXPECT_EQ(config.find("DEFAULT"), nullptr);

  // A missing file reads as a file without sections.
  EXPECT_TRUE(read_intent_models((dir_ / "absent.ini").string()).models.empty());
}

// A fault of one key does not stop the reading: the record keeps it, and
// the operation that needs the key throws it, message as the INI reader
// words it, with file, section and key.
TEST_F(IntentModelsFile, KeyFaultsWaitForTheOperationThatNeedsTheKey) {
  const std::string complete =
      "path = p\nclasses = a\nmax_length = 8\nactivation = true\ntrain_data = t.csv\n";
  // Cuts one whole line out of the complete section. For "path" the match is at 0 and the newline
  // at 8, so 9 characters go. The key must be present, or erase throws std::out_of_range.
  const auto without = [&](const std::string& key) {
    std::string text = complete;
    const std::size_t at = text.find(key + " = ");
    text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  };
  struct Case {
    std::string what;
    std::string section_text;
    std::string key;
    // A missing key has no line to name, so its message goes straight to the section. A bad value
    // gives its line, which is 2 because the cases put it right below [m].
    std::string message;  // after the file name
  };
  // The cases with a bad value first remove the good line of the same key; otherwise the key would
  // be given twice, and that stops the reading.
  const std::vector<Case> cases = {
      {"path missing", without("path"), "path", ": [m] path: required key is missing"},
      {"classes missing", without("classes"), "classes", ": [m] classes: required key is missing"},
      {"max_length missing", without("max_length"), "max_length",
       ": [m] max_length: required key is missing"},
      {"activation missing", without("activation"), "activation",
       ": [m] activation: required key is missing"},
      {"train_data missing", without("train_data"), "train_data",
       ": [m] train_data: required key is missing"},
      {"activation not a strict boolean", "activation = t\n" + without("activation"), "activation",
       ":2: [m] activation: not a boolean (use 1, yes, true, on or 0, no, false, off): \"t\""},
      {"bad % reference", "path = %(nope)s\n" + without("path"), "path",
       ":2: [m] path: percent reference to key \"nope\", which is neither in the section nor in "
       "DEFAULT: \"%(nope)s\""},
  };
  for (const Case& c : cases) {
    // The sound section comes after the faulty one, so two records prove that the reading went on
    // past the fault.
    const IntentModelsConfig config = read("[m]\n" + c.section_text + "[ok]\n" + complete);
    ASSERT_EQ(config.models.size(), 2u) << c.what;
    const IntentModelRecord& m = config.models[0];
    const std::vector<std::pair<std::string, std::function<void()>>> keys = {
        {"path", [&] { m.path.get(); }},
        {"classes", [&] { m.classes.get(); }},
        {"max_length", [&] { m.max_length.get(); }},
        {"activation", [&] { m.activation.get(); }},
        {"train_data", [&] { m.train_data.get(); }},
    };
    // Calls every accessor, not just the faulty one, to show that the fault stays with its key and
    // the other four still give their values.
    for (const auto& [key, get] : keys) {
      if (key != c.key) {
        EXPECT_NO_THROW(get()) << c.what << ": " << key;
        continue;
      }
      try {
        get();
        ADD_FAILURE() << c.what << ": no error";
      } catch (const ConfigError& error) {
        EXPECT_EQ(error.what(), file_ + c.message) << c.what;
        EXPECT_EQ(error.file(), file_) << c.what;
        EXPECT_EQ(error.section(), "m") << c.what;
        EXPECT_EQ(error.key(), c.key) << c.what;
      }
    }
    // The other section is untouched by the fault.
    EXPECT_TRUE(config.models[1].activation.get()) << c.what;
  }
}

// A file that breaks the reading rules stops the reading itself.
TEST_F(IntentModelsFile, FileFaultsStopTheReading) {
  struct Case {
    std::string what;
    std::string text;
    // Section and key are what the error must report, left empty where the fault belongs to none:
    // a repeated section has no key, and a line before any section has neither.
    std::string section;
    std::string key;
    std::string in_message;
  };
  const std::vector<Case> cases = {
      {"key given twice", "[m]\npath = a\npath = b\n", "m", "path", ":3: [m] path:"},
      {"section given twice", "[m]\npath = a\n[m]\npath = b\n", "m", "", ":3: [m]"},
      {"key line before any section", "path = a\n[m]\n", "", "", ":1:"},
      {"line that is no key", "[m]\njuste du texte\n", "m", "", ":2: [m]"},
  };
  for (const Case& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ConfigError& error) {
      const std::string message = error.what();
      // True only if the message starts with this text; the wording after it is left open. For a
      // repeat, the line number is that of the second occurrence.
      EXPECT_EQ(message.rfind(file_ + c.in_message, 0), 0u) << c.what << ": " << message;
      EXPECT_EQ(error.file(), file_) << c.what;
      EXPECT_EQ(error.section(), c.section) << c.what << ": " << message;
      EXPECT_EQ(error.key(), c.key) << c.what << ": " << message;
    }
  }
}

// The section lacks four keys, yet require succeeds, since it looks up the name and leaves key
// faults to the accessors.
TEST_F(IntentModelsFile, ChosenModelWithoutSection) {
  const IntentModelsConfig config = read("[banque]\npath = p\n");
  EXPECT_EQ(&config.require("banque"), &config.models[0]);
  for (const std::string model : {"Banque", "DEFAULT", ""}) {
    try {
      config.require(model);
      ADD_FAILURE() << model << ": no error";
    } catch (const ConfigError& error) {
      // Unlike the key faults, this message does not begin with the file name; the file is
      // reported only through error.file().
      EXPECT_EQ(std::string(error.what()),
                "Model '" + model + "' not found in the configuration file.");
      EXPECT_EQ(error.file(), file_);
      EXPECT_EQ(error.section(), model);
      EXPECT_EQ(error.key(), "");
    }
  }
}

// max_length: a whole number in decimal (optional sign), at least 2.
TEST_F(IntentModelsFile, MaxLengthIsAWholeNumberOfAtLeastTwo) {
  struct Good {
    std::string text;
    std::size_t value;
  };
  // 2 is the smallest value accepted, and a leading zero does not mean octal: "0512" gives 512,
  // not 330.
  for (const Good& g : std::vector<Good>{{"16", 16}, {"+2", 2}, {"0512", 512}}) {
    const IntentModelsConfig config = read("[m]\nmax_length = " + g.text + "\n");
    EXPECT_EQ(max_length_of(config.models[0], file_), g.value) << g.text;
  }
  struct Bad {
    std::string text;
    std::string message;  // after "{file}: [m] max_length: "
  };
  // The first seven do not convert, the long one because it exceeds 64 bits. The last two convert
  // but are below 2, so their message shows the number without quotes.
  const std::vector<Bad> bad = {
      {"16 tokens", "'16 tokens' is not a whole number"},
      {"1.5", "'1.5' is not a whole number"},
      {"", "'' is not a whole number"},
      {"++2", "'++2' is not a whole number"},
      {"+-5", "'+-5' is not a whole number"},
      {"0x10", "'0x10' is not a whole number"},
      {"99999999999999999999", "'99999999999999999999' is not a whole number"},
      {"1", "1 leaves no room for [CLS] and [SEP] (at least 2)"},
      {"-3", "-3 leaves no room for [CLS] and [SEP] (at least 2)"},
  };
  for (const Bad& b : bad) {
    // With empty text the key is present with an empty value, so the fault is the conversion and
    // not a missing key.
    const IntentModelsConfig config = read("[m]\nmax_length = " + b.text + "\n");
    try {
      max_length_of(config.models[0], file_);
      ADD_FAILURE() << b.text << ": no error";
    } catch (const ConfigError& error) {
      EXPECT_EQ(error.what(), file_ + ": [m] max_length: " + b.message);
      EXPECT_EQ(error.file(), file_);
      EXPECT_EQ(error.section(), "m");
      EXPECT_EQ(error.key(), "max_length");
      // The error also carries the text as written in the file, not a converted number.
      EXPECT_EQ(error.value(), b.text);
    }
  }
}

}  // namespace
}  // namespace corvanel
