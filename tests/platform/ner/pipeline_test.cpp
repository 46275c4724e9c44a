// Pipelines loaded from directories: the fixtures of tests/data/ner (made
// by tools/model_kit/make_ner.py) and faulty copies made here. The token
// classifier of the fixtures tags each word piece by a fixed table
// (demain B-DATE, matin I-DATE, lundi B-DATE, prochain I-DATE, paris/lyon/
// saint B-LOC, "-"/etienne I-LOC, "##nais" B-DATE, the rest O) and reads at
// most 6 pieces a pass; "panne" makes it fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ner/pipeline.h"
#include "support/describe_spans.h"

namespace corvanel::ner {
namespace {

namespace fs = std::filesystem;

// CORVANEL_TEST_DATA has to be a compile-time macro holding the test data path; fixture names are
// appended to kData with a leading slash.
const std::string kData = std::string(CORVANEL_TEST_DATA) + "/ner";

// Each span becomes one string of label, half-open range and covered text, such as "DATE [17,29)
// demain matin", so a failed comparison shows label, offsets and text together.
std::vector<std::string> describe(const std::vector<EntitySpan>& spans) {
  return testing::describe_spans(spans, &EntitySpan::label);
}

// The order of `spans` counts, because check() compares whole lists.
struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> spans;
};

// The try sits inside the loop, so a run that throws fails its own case and the remaining cases
// still run.
void check(const Pipeline& pipeline, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    try {
      // The directory is part of the message because the same table of cases is run against more
      // than one pipeline.
      EXPECT_EQ(describe(pipeline.run(c.text)), c.spans)
          << c.what << " (" << pipeline.directory() << ")";
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.what << ": " << error.what();
    }
  }
}

// A directory of its own under the system's temporary directory, removed
// at the end of the test.
class Scratch {
 public:
  // The process id keeps test processes running at the same time apart, and the counter separates
  // several Scratch objects within one process.
  Scratch() {
    static std::atomic<int> counter{0};
    root_ = fs::temp_directory_path() /
            ("corvanel_ner_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids are reused, so a run that was killed may have left a directory of this name; its
    // old files would mix with the new ones.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports a failed removal through `ec` instead of throwing; an
    // exception leaving a destructor would end the whole test program.
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Missing parent directories are created and an existing file is replaced whole. The stream is a
// temporary that closes at the end of its statement, so a pipeline loaded afterwards reads the
// complete content.
void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A copy of a fixture pipeline at `to`.
void copy_fixture(const std::string& name, const fs::path& to) {
  // The copy has to come before any write() into the same directory: without an overwrite option,
  // fs::copy throws on a file that already exists. It creates `to` itself but not the parents of
  // `to`.
  fs::copy(kData + "/" + name, to, fs::copy_options::recursive);
}

// Accents, emoji and combining marks stand before the entities because there the ways of counting
// differ. In the first text "demain" starts at code point 17 but at UTF-8 byte 19, since É and é
// take two bytes each. Two emoji and a space put "lundi" at 3, where UTF-16 units would give 5 and
// bytes 9.
TEST(Pipeline, RulerOnlyOffsetsInCodePoints) {
  const Pipeline pipeline = Pipeline::load(kData + "/fr_date_ruler");
  EXPECT_EQ(pipeline.lang(), "fr");
  EXPECT_EQ(pipeline.components(), std::vector<std::string>{"entity_ruler"});
  check(pipeline, {
                      {"accented letters before the entity",
                       "Éléonore viendra demain matin.",
                       {"DATE [17,29) demain matin"}},
                      {"astral emoji before the entities",
                       "🙂🙂 lundi prochain à 15 h",
                       {"DATE [3,17) lundi prochain", "TIME [20,24) 15 h"}},
                      {"combining mark before the entities",
                       "Re\u0301union demain à 9h30",
                       {"DATE [9,15) demain", "TIME [18,22) 9h30"}},
                      {"phrases only on token boundaries",
                       "Le lendemain, après-demain !",
                       {"DATE [14,26) après-demain"}},
                      {"the example of docs/models.md",
                       "Rendez-vous lundi prochain à 15 h.",
                       {"DATE [12,26) lundi prochain", "TIME [29,33) 15 h"}},
                      {"empty text", "", {}},
                  });
}

// The table is shared by the tests of the normal and the widened window, so its spans must not
// depend on the pass length. In the boundary case, counting one piece a word, "demain" is the
// sixth piece and ends the first pass; "matin" is tagged in a later one, yet both form [21,33).
// The long word is "lyon" plus six "##nais", seven pieces, and still takes the LOC of its first
// piece although "##nais" is tagged B-DATE.
const std::vector<Case>& classifier_cases() {
  static const std::vector<Case> cases = {
      {"entities of whole words",
       "Je viens demain matin à Paris",
       {"DATE [9,21) demain matin", "LOC [24,29) Paris"}},
      {"accents, an emoji and an entity across two passes",
       "Café 🙂 Saint-Étienne lundi prochain",
       {"LOC [7,20) Saint-Étienne", "DATE [21,35) lundi prochain"}},
      {"combining mark inside the entity",
       "Saint-E\u0301tienne",
       {"LOC [0,14) Saint-E\u0301tienne"}},
      {"a word is tagged by its first piece", "Lyonnais", {"LOC [0,8) Lyonnais"}},
      {"inside after nothing opens an entity", "matin", {"DATE [0,5) matin"}},
      {"inside after another type opens a new entity",
       "Paris matin",
       {"LOC [0,5) Paris", "DATE [6,11) matin"}},
      {"begin after begin", "demain demain", {"DATE [0,6) demain", "DATE [7,13) demain"}},
      {"lower-cased before tagging", "DEMAIN SOIR", {"DATE [0,11) DEMAIN SOIR"}},
      {"entity across the window boundary",
       "je viens je viens je demain matin a paris",
       {"DATE [21,33) demain matin", "LOC [36,41) paris"}},
      {"a word longer than a window",
       "lyonnaisnaisnaisnaisnaisnais demain",
       {"LOC [0,28) lyonnaisnaisnaisnaisnaisnais", "DATE [29,35) demain"}},
      {"empty text", "", {}},
      {"whitespace only", "  \n", {}},
  };
  return cases;
}

// The model serves in the form the engine's check chose at load (the
// optimised graph when it gives the plain graph's scores); the spans are
// the expected ones in that form.
TEST(Pipeline, TokenClassifierSpans) {
  const Pipeline pipeline = Pipeline::load(kData + "/fr_lookup");
  EXPECT_EQ(pipeline.components(), std::vector<std::string>{"ner"});
  // The exact text matters: if the engine fell back to the plain graph, the spans below could
  // still be right and only this line would fail.
  EXPECT_EQ(pipeline.model_form(), "optimised graph, float32");
  check(pipeline, classifier_cases());
  // A pipeline without a "ner" component has no model, and its form is the empty string.
  EXPECT_EQ(Pipeline::load(kData + "/fr_date_ruler").model_form(), "");
}

// What /models lists as a pipeline's labels: rule labels first, then the
// model's tags without O and without their B-/I- prefix, each once.
TEST(Pipeline, EntityTypesOfRulesThenModel) {
  // TIME is listed although the fixture's tag table never gives it: the types come from the tags
  // the model knows, not from entities found in a text.
  EXPECT_EQ(Pipeline::load(kData + "/fr_mixed").entity_types(),
            (std::vector<std::string>{"JOUR", "HEURE", "DATE", "TIME", "LOC"}));
  const Pipeline model_only = Pipeline::load(kData + "/fr_lookup");
  // On an empty list the loop below would check nothing and pass, so emptiness is ruled out first.
  EXPECT_EQ(model_only.entity_types().empty(), false);
  for (const std::string& type : model_only.entity_types()) {
    EXPECT_NE(type, "O");
    EXPECT_NE(type.substr(0, 2), "B-");
  }
}

// A long text runs in many passes of 6 pieces; with a window wider than the
// text (one pass, the fixture model reads up to 64 tokens) the spans must be
// the same.
TEST(Pipeline, LongTextInWindowsGivesTheSpansOfOnePass) {
  Scratch scratch;
  const fs::path wide = scratch.root() / "wide";
  copy_fixture("fr_lookup", wide);
  // This replaces the whole config file, so do_lower_case has to be given again beside the new
  // max_length.
  write(wide / "ner" / "config.json", R"({"max_length": 64, "do_lower_case": true})");
  const Pipeline windowed = Pipeline::load(kData + "/fr_lookup");
  const Pipeline whole = Pipeline::load(wide.string());
  // The widened copy must first give the known spans by itself; otherwise the comparison below
  // would measure against an unproven reference.
  check(whole, classifier_cases());

  std::string text;
  // A sentence is 60 code points and 13 pieces ("Lyonnais" is two, the stop one), so the text has
  // 52 pieces: within 64 for one pass, but at least nine passes of 6. As 13 is no multiple of 6,
  // the cuts move from sentence to sentence; cutting every 6 pieces, piece 42 is the "demain" of
  // the last sentence, parted from its "matin".
  for (int i = 0; i < 4; ++i)
    text += "je viens demain matin a Paris et lundi prochain a Lyonnais. ";
  const std::vector<EntitySpan> spans = windowed.run(text);
  EXPECT_EQ(spans, whole.run(text));
  // Two empty lists would also be equal, so the count of 4 entities in 4 sentences is checked too.
  // It is an ASSERT because begin() + 4 and back() below need the elements to exist.
  ASSERT_EQ(spans.size(), 16u);
  EXPECT_EQ(describe({spans.begin(), spans.begin() + 4}),
            (std::vector<std::string>{"DATE [9,21) demain matin", "LOC [24,29) Paris",
                                      "DATE [33,47) lundi prochain", "LOC [50,58) Lyonnais"}));
  // Offsets stay relative to the whole text in late passes: three sentences of 60 plus 50 give
  // 230.
  EXPECT_EQ(describe({spans.back()}), std::vector<std::string>{"LOC [230,238) Lyonnais"});
}

// The rules and the model of fr_mixed use different labels for days, so the label shows where a
// span came from. For "lundi prochain" the model's DATE [0,14) overlaps the rule's JOUR [0,5) and
// goes as a whole; it is not trimmed to "prochain".
TEST(Pipeline, RulerSpansWinOverlapsWhateverTheOrder) {
  Scratch scratch;
  const fs::path reversed = scratch.root() / "reversed";
  copy_fixture("fr_mixed", reversed);
  // Only the order of the components changes; rules and model stay those of the fixture.
  write(reversed / "pipeline.json", R"({"components": ["ner", "entity_ruler"]})");
  const std::vector<Case> cases = {
      {"a model span over a rule span is dropped", "lundi prochain", {"JOUR [0,5) lundi"}},
      {"spans of both in text order",
       "demain matin à 15 h à Paris",
       {"DATE [0,12) demain matin", "HEURE [15,19) 15 h", "LOC [22,27) Paris"}},
      {"touching spans both stay", "Paris lundi", {"LOC [0,5) Paris", "JOUR [6,11) lundi"}},
      {"model alone", "Saint-Étienne", {"LOC [0,13) Saint-Étienne"}},
  };
  check(Pipeline::load(kData + "/fr_mixed"), cases);
  const Pipeline other_order = Pipeline::load(reversed.string());
  // Shows that the manifest's order is kept as written, so the check below really covers the
  // reversed pipeline.
  EXPECT_EQ(other_order.components(), (std::vector<std::string>{"ner", "entity_ruler"}));
  check(other_order, cases);
}

TEST(Pipeline, EmptyPipelines) {
  Scratch scratch;
  write(scratch.root() / "none" / "pipeline.json", R"({"components": []})");
  write(scratch.root() / "blank_rules" / "pipeline.json", R"({"components": ["entity_ruler"]})");
  // The file has to exist even with no rules in it: an empty patterns.jsonl loads, a missing one
  // is a load fault.
  write(scratch.root() / "blank_rules" / "patterns.jsonl", "");
  for (const char* name : {"none", "blank_rules"}) {
    const Pipeline pipeline = Pipeline::load((scratch.root() / name).string());
    EXPECT_EQ(pipeline.lang(), "") << name;
    // The text holds entities for the fixtures above, so an empty result comes from the pipeline
    // and not from the text.
    EXPECT_TRUE(pipeline.run("demain matin à Paris").empty()) << name;
  }
}

TEST(Pipeline, FailingModelRunThrows) {
  const Pipeline pipeline = Pipeline::load(kData + "/fr_mixed");
  try {
    // "lundi" matches a rule of this pipeline, so the failure has to surface as an error and not
    // as a result holding the rule spans alone.
    pipeline.run("lundi je suis en panne");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("fr_mixed/ner/model.pt"), std::string::npos)
        << error.what();
  }
}

TEST(Pipeline, LoadFaultsNameTheFile) {
  // `make` receives a path that does not exist yet and decides what is put there; the case "no
  // directory" leaves it absent.
  struct Fault {
    const char* what;
    std::function<void(const fs::path& dir)> make;
    std::vector<std::string> message;  // each part must appear; {dir} is the directory
  };
  const auto manifest = [](std::string text) {
    // The text is captured by copy because the returned function runs long after manifest() has
    // returned.
    return [text](const fs::path& dir) { write(dir / "pipeline.json", text); };
  };
  const auto rules = [](std::string text) {
    return [text](const fs::path& dir) {
      write(dir / "pipeline.json", R"({"components": ["entity_ruler"]})");
      write(dir / "patterns.jsonl", text);
    };
  };
  // Starts from a complete working fixture and spoils one file, so the reported fault can only
  // come from that file. An empty `text` means that the file is deleted, so this helper cannot
  // make an empty file.
  const auto classifier_with = [](std::string file, std::string text) {
    return [file, text](const fs::path& dir) {
      copy_fixture("fr_lookup", dir);
      if (text.empty()) {
        fs::remove(dir / "ner" / file);
      } else {
        write(dir / "ner" / file, text);
      }
    };
  };
  // Some cases also fix the order of the checks: ["O", "DATE"] has a bad tag and too few labels
  // for 7 scores, and the tag is what must be reported. A max_length of 65 is well formed and
  // fails only in the trial run at load, because the model reads 64 tokens.
  const std::vector<Fault> faults = {
      {"no directory", [](const fs::path&) {}, {"missing pipeline directory {dir}"}},
      {"no pipeline.json",
       [](const fs::path& dir) { fs::create_directories(dir); },
       {"missing file {dir}/pipeline.json"}},
      {"pipeline.json not JSON",
       [](const fs::path& dir) { copy_fixture("broken_manifest", dir); },
       {"{dir}/pipeline.json is not valid JSON"}},
      {"pipeline.json not an object",
       manifest(R"(["ner"])"),
       {"{dir}/pipeline.json must hold a JSON object"}},
      {"no components",
       manifest(R"({"lang": "fr"})"),
       {"{dir}/pipeline.json has no \"components\" list"}},
      {"components not a list",
       manifest(R"({"components": "ner"})"),
       {"{dir}/pipeline.json: \"components\" must be a list"}},
      {"unknown component",
       manifest(R"({"components": ["entity_ruler", "parser"]})"),
       {"{dir}/pipeline.json: unknown component \"parser\" (known: \"entity_ruler\", \"ner\")"}},
      {"component not a string",
       manifest(R"({"components": [3]})"),
       {"{dir}/pipeline.json: unknown component 3"}},
      {"component listed twice",
       manifest(R"({"components": ["ner", "ner"]})"),
       {"{dir}/pipeline.json: component \"ner\" is listed twice"}},
      {"lang not a string",
       manifest(R"({"lang": 1, "components": []})"),
       {"{dir}/pipeline.json: \"lang\" must be a string"}},
      {"no patterns.jsonl",
       manifest(R"({"components": ["entity_ruler"]})"),
       {"missing file {dir}/patterns.jsonl"}},
      {"pattern line not JSON",
       rules("{\"label\": \"D\", \"pattern\": \"demain\"}\ndemain\n"),
       {"{dir}/patterns.jsonl, line 2: not valid JSON"}},
      {"pattern line without label",
       rules("{\"label\": \"D\", \"pattern\": \"a\"}\n\n{\"pattern\": \"b\"}\n"),
       {"{dir}/patterns.jsonl, line 3: no \"label\""}},
      {"no ner directory", manifest(R"({"components": ["ner"]})"), {"missing directory {dir}/ner"}},
      {"fewer labels than scores",
       classifier_with("labels.json", R"(["O", "B-DATE", "I-DATE"])"),
       {"{dir}/ner/labels.json lists 3 labels but {dir}/ner/model.pt gives 7 scores per token"}},
      {"more labels than scores",
       classifier_with("labels.json",
                       R"(["O", "B-DATE", "I-DATE", "B-TIME", "I-TIME", "B-LOC", "I-LOC", "B-X"])"),
       {"{dir}/ner/labels.json lists 8 labels but {dir}/ner/model.pt gives 7 scores per token"}},
      {"label that is no BIO tag",
       classifier_with("labels.json", R"(["O", "DATE"])"),
       {"{dir}/ner/labels.json: label \"DATE\" is not"}},
      {"labels not a list",
       classifier_with("labels.json", R"({"0": "O"})"),
       {"{dir}/ner/labels.json must hold a non-empty list of labels"}},
      {"no labels.json",
       classifier_with("labels.json", ""),
       {"missing file {dir}/ner/labels.json"}},
      {"config without max_length",
       classifier_with("config.json", R"({"do_lower_case": true})"),
       {"{dir}/ner/config.json has no \"max_length\""}},
      {"max_length too small",
       classifier_with("config.json", R"({"max_length": 2})"),
       {"{dir}/ner/config.json: \"max_length\" must be a whole number of at least 3, not 2"}},
      {"max_length longer than the model reads",
       classifier_with("config.json", R"({"max_length": 65, "do_lower_case": true})"),
       {"trial run on 65 tokens (\"max_length\" of {dir}/ner/config.json) failed: ",
        "{dir}/ner/model.pt", "at most 64 tokens"}},
      {"do_lower_case not a boolean",
       classifier_with("config.json", R"({"max_length": 8, "do_lower_case": "yes"})"),
       {"{dir}/ner/config.json: \"do_lower_case\" must be true or false"}},
      {"no vocab.txt", classifier_with("vocab.txt", ""), {"missing file {dir}/ner/vocab.txt"}},
      {"vocabulary without [CLS]",
       classifier_with("vocab.txt", "[PAD]\n[UNK]\n[SEP]\ndemain\n"),
       {"{dir}/ner/vocab.txt: ", "[CLS]"}},
      {"no model.pt", classifier_with("model.pt", ""), {"{dir}/ner/model.pt"}},
      {"model.pt not a model",
       classifier_with("model.pt", "not a model\n"),
       {"{dir}/ner/model.pt"}},
  };
  Scratch scratch;
  int index = 0;
  for (const Fault& f : faults) {
    // A fresh directory for each fault keeps the files of one case out of the next. It is not
    // created here, since that would defeat the case that needs it missing.
    const fs::path dir = scratch.root() / ("p" + std::to_string(index++));
    f.make(dir);
    try {
      Pipeline::load(dir.string());
      ADD_FAILURE() << f.what << ": no error";
    } catch (const std::runtime_error& error) {
      // Taken by value because the placeholder is replaced in place while `faults` is const.
      for (std::string part : f.message) {
        // Replaces each "{dir}", 5 characters long, by the real path; `at` is set by the condition
        // before the body reads it.
        for (std::size_t at; (at = part.find("{dir}")) != std::string::npos;)
          part.replace(at, 5, dir.string());
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
            << f.what << ": " << error.what();
      }
    }
  }
}

// Several threads run one pipeline at once and get what one thread gets.
TEST(Pipeline, ConcurrentRunsAgreeWithOneThread) {
  const Pipeline pipeline = Pipeline::load(kData + "/fr_mixed");
  const std::vector<std::string> texts = {
      "demain matin à 15 h à Paris", "lundi prochain à Saint-Étienne",
      "je viens je viens je demain matin a paris 🙂", "Lyonnais", ""};
  std::vector<std::vector<EntitySpan>> expected;
  // The reference results are computed before any thread starts, so the threads only read
  // `expected`.
  for (const std::string& text : texts) expected.push_back(pipeline.run(text));

  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. The
    // locals captured by reference stay alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          // Each thread starts at another text, so different texts run side by side: thread 1
          // begins with text 1, thread 7 with text 7 % 5 = 2.
          const std::size_t k = (i + static_cast<std::size_t>(t)) % texts.size();
          try {
            if (pipeline.run(texts[k]) != expected[k]) ++mismatches;
          } catch (const std::exception&) {
            // An exception that left the thread's function would call std::terminate, so it is
            // counted here instead.
            ++failures;
          }
        }
      }
    });
  }
  // The counters are final only after the joins; by then 8 threads x 25 rounds x 5 texts make 1000
  // runs.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  // Agreement alone would also hold if every run were wrong in the same way, so one result is
  // compared with known spans.
  EXPECT_EQ(describe(expected[0]),
            (std::vector<std::string>{"DATE [0,12) demain matin", "HEURE [15,19) 15 h",
                                      "LOC [22,27) Paris"}));
}

}  // namespace
}  // namespace corvanel::ner
