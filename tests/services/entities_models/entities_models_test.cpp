// The pipeline registry read from a pipeline list: which entries load, in
// which order and under which names, what a pipeline that does not load
// leaves behind, and which faults of the list stop start-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config_loader.h"
#include "services/entities_models.h"
#include "services/sentence_encoder/log_capture.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kNer = std::string(CORVANEL_TEST_DATA) + "/ner";
const std::string kRuler = kNer + "/fr_date_ruler";  // rules only: loads fast

// A pipeline list written to a file of its own, removed at the end.
class ListFile {
 public:
  explicit ListFile(const std::string& text) {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("corvanel_ner_list_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(counter++) + ".ini");
    std::ofstream(path_) << text;
  }
  ~ListFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::vector<std::string> names_of(const std::vector<NerModelEntry>& entries) {
  std::vector<std::string> names;
  for (const NerModelEntry& e : entries) names.push_back(e.name);
  return names;
}

TEST(EntitiesModels, LoadOrderAndNames) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> loaded;
  };
  const std::vector<Case> cases = {
      {"file order, not name order",
       "[ner_models]\nfr_sm = " + kRuler + "\nen_date = " + kRuler + "\n",
       {"fr_sm", "en_date"}},
      {"keys used in lower case", "[ner_models]\nFR_SM = " + kRuler + "\n", {"fr_sm"}},
      {"DEFAULT keys first, in their order, wherever the section stands",
       "[ner_models]\nfr_sm = " + kRuler + "\n[DEFAULT]\nfr_date = " + kRuler +
           "\nen_sm = " + kRuler + "\n",
       {"fr_date", "en_sm", "fr_sm"}},
      {"a DEFAULT key given again keeps its place and takes the section's value",
       "[DEFAULT]\nfr_a = /nowhere\nfr_b = " + kRuler + "\n[ner_models]\nfr_c = " + kRuler +
           "\nfr_a = " + kRuler + "\n",
       {"fr_a", "fr_b", "fr_c"}},
      {"percent reference resolved in the path",
       "[ner_models]\nfr_sm = %(root)s/fr_date_ruler\n[DEFAULT]\nroot = " + kNer + "\n",
       {"fr_sm"}},  // "root" is an entry too and does not load
      {"empty section", "[ner_models]\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListFile file(c.list);
    const EntitiesModels models(file.path());
    EXPECT_EQ(models.get_loaded_models(), c.loaded);
    for (const std::string& name : c.loaded) EXPECT_NE(models.find(name), nullptr) << name;
  }
}

TEST(EntitiesModels, PipelineThatDoesNotLoadLeavesOneInfoLineAndTheOthersLoad) {
  ListFile file("[ner_models]\nfr_sm = " + kRuler + "\nfr_md = " + kNer +
                "/broken_manifest\nfr_lg = /nowhere/fr_lg\nfr_date = " + kNer + "/fr_lookup\n");
  testing::LogCapture log("services.entities_models");
  const EntitiesModels models(file.path());

  EXPECT_EQ(models.get_loaded_models(), (std::vector<std::string>{"fr_sm", "fr_date"}));
  EXPECT_EQ(names_of(models.config()),
            (std::vector<std::string>{"fr_sm", "fr_md", "fr_lg", "fr_date"}));
  EXPECT_EQ(models.find("fr_md"), nullptr);
  EXPECT_EQ(models.find("FR_SM"), nullptr);  // names are looked up as registered
  // One line a pipeline that does not load, one line naming the form of the
  // model of each that does (fr_sm has no model).
  ASSERT_EQ(log.lines().size(), 3u) << log.dump();
  EXPECT_TRUE(log.has(spdlog::level::info,
                      "NER model 'fr_date' (" + kNer + "/fr_lookup): optimised graph, float32"))
      << log.dump();
  EXPECT_TRUE(log.has_prefix(
      spdlog::level::info, "Loading 'fr_md' model error ! Path: '" + kNer + "/broken_manifest': "))
      << log.dump();
  EXPECT_TRUE(
      log.has_prefix(spdlog::level::info, "Loading 'fr_lg' model error ! Path: '/nowhere/fr_lg': "))
      << log.dump();
  // The loaded ones run.
  EXPECT_EQ(models.find("fr_sm")->run("demain").size(), 1u);
  EXPECT_EQ(models.find("fr_date")->run("Paris").size(), 1u);
}

TEST(EntitiesModels, FaultsOfTheListStopStartUp) {
  struct Case {
    const char* what;
    std::string list;  // empty: no file at all
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no file", "", "section [ner_models] is missing; the file does not exist or cannot be read"},
      {"no section", "[models]\nfr_sm = " + kRuler + "\n", "section [ner_models] is missing"},
      {"section name in another case", "[NER_MODELS]\nfr_sm = " + kRuler + "\n",
       "section [ner_models] is missing; there is a section [NER_MODELS], but section names are "
       "case-sensitive"},
      {"key given twice", "[ner_models]\nfr_sm = a\nFR_SM = b\n", "key given twice in the section"},
      {"key line before any section", "fr_sm = a\n[ner_models]\n",
       "line before the first section head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListFile file(c.list);
    const std::string path = c.list.empty() ? file.path() + ".absent" : file.path();
    try {
      EntitiesModels models(path);
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& error) {
      EXPECT_EQ(error.file(), path);
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace corvanel
