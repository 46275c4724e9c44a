#include "services/datas_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "date,hour,text,model,intent,simularity_score\r\n";
const std::string kStamp = R"(\d{4}-\d{2}-\d{2},\d{2}:\d{2}:\d{2},)";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PredictionLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvanel_pred_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "predictions.csv").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

TEST_F(PredictionLog, CreatesFileWithHeaderOnly) {
  SaveData saver(path_);
  EXPECT_EQ(saver.filename(), path_);
  EXPECT_EQ(slurp(path_), kHeader);
}

TEST_F(PredictionLog, RowFormat) {
  SaveData saver(path_);
  saver.save_data("je veux payer", "banque", "paiement", format_similarity_score(0.8345f));
  std::string text = slurp(path_);
  ASSERT_EQ(text.substr(0, kHeader.size()), kHeader);
  std::string row = text.substr(kHeader.size());
  EXPECT_TRUE(std::regex_match(row, std::regex(kStamp + "je veux payer,banque,paiement,0\\.8345\r\n")))
      << row;

  // The date and hour are the local clock's.
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[16];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_EQ(row.substr(0, 10), date);
}

TEST_F(PredictionLog, FieldsQuotedOnlyWhenNeeded) {
  const std::tuple<std::string, std::string, std::string, std::string, std::string> cases[] = {
      {"ligne 1\nligne 2", "banque", "paiement", "None",
       "\"ligne 1\nligne 2\",banque,paiement,None\r\n"},
      {"texte", "ba,nque", "ofc", "0.0", "texte,\"ba,nque\",ofc,0.0\r\n"},
      {"texte", "le \"modèle\"", "ambig", "1.0", "texte,\"le \"\"modèle\"\"\",ambig,1.0\r\n"},
      {"retour\rchariot", "m", "i", "0.5", "\"retour\rchariot\",m,i,0.5\r\n"},
      {"", "m", "i", "None", ",m,i,None\r\n"},
      {"l'avion; demain", "m", "i", "None", "l'avion; demain,m,i,None\r\n"},
  };
  SaveData saver(path_);
  size_t offset = kHeader.size();
  for (const auto& [text, model, intent, score, expected] : cases) {
    saver.save_data(text, model, intent, score);
    std::string all = slurp(path_);
    std::string row = all.substr(offset);
    offset = all.size();
    ASSERT_GT(row.size(), 20u);
    EXPECT_TRUE(std::regex_match(row.substr(0, 20), std::regex(kStamp))) << row;
    EXPECT_EQ(row.substr(20), expected);
  }
}

TEST_F(PredictionLog, ExistingFileLeftAsItIsAndAppended) {
  std::ofstream(path_, std::ios::binary) << "something else\n";
  SaveData saver(path_);
  EXPECT_EQ(slurp(path_), "something else\n");
  saver.save_data("a", "b", "c", "None");
  std::string text = slurp(path_);
  EXPECT_EQ(text.substr(0, 15), "something else\n");
  EXPECT_TRUE(std::regex_match(text.substr(15), std::regex(kStamp + "a,b,c,None\r\n")));
}

TEST_F(PredictionLog, FileMovedAwayIsCreatedAgainWithoutHeader) {
  SaveData saver(path_);
  saver.save_data("un", "m", "i", "None");
  fs::rename(path_, dir_ / "moved.csv");
  saver.save_data("deux", "m", "i", "None");
  EXPECT_TRUE(std::regex_match(slurp(path_), std::regex(kStamp + "deux,m,i,None\r\n")));
  EXPECT_NE(slurp(dir_ / "moved.csv").find("un,m,i,None"), std::string::npos);
}

TEST_F(PredictionLog, FailuresNameThePath) {
  std::string missing_dir = (dir_ / "absent" / "p.csv").string();
  try {
    SaveData saver(missing_dir);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing_dir), std::string::npos) << e.what();
  }
  // Something that is not a file: construction leaves it, rows fail.
  fs::create_directories(dir_ / "a_directory");
  SaveData saver((dir_ / "a_directory").string());
  try {
    saver.save_data("a", "b", "c", "None");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("a_directory"), std::string::npos) << e.what();
  }
}

TEST_F(PredictionLog, ConcurrentRowsNeverInterleave) {
  SaveData saver(path_);
  const int threads = 4, per_thread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::string text(300, static_cast<char>('a' + t));
      for (int i = 0; i < per_thread; ++i) saver.save_data(text, "m", std::to_string(i), "None");
    });
  }
  for (auto& th : pool) th.join();
  std::string text = slurp(path_).substr(kHeader.size());
  std::regex row(kStamp + "([a-d])\\1{299},m,\\d+,None\r\n");
  size_t rows = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(std::regex_match(text.substr(at, end + 2 - at), row)) << text.substr(at, 80);
    at = end + 2;
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<size_t>(threads * per_thread));
}

// ---------------------------------------------------------------------------
TEST(SimilarityScore, Texts) {
  const std::pair<float, std::string> cases[] = {
      {0.8345f, "0.8345"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-0.04f, "-0.04"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {0.7f, "0.7"},
      {1.0f / 3.0f, "0.33333334"},
      {0.99999994f, "0.99999994"},
      {12.5f, "12.5"},
      {100.0f, "100.0"},
      {123456.0f, "123456.0"},
      {0.001f, "0.001"},
      {0.00012f, "0.00012"},
      {1.234e-05f, "1.234e-05"},
      {-1.234e-05f, "-1.234e-05"},
      {0.0001f, "1e-04"},  // the float nearest 0.0001 lies just below it
      {0.00010001f, "0.00010001"},
      {1e16f, "1e+16"},
      {9.999999e15f, "9999999000000000.0"},
      {3.4028235e+38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {1.5e-10f, "1.5e-10"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_similarity_score(value), text) << text;
    if (std::isfinite(value)) {
      // Reads back as the same float.
      EXPECT_EQ(std::strtof(format_similarity_score(value).c_str(), nullptr), value) << text;
    }
  }
}

}  // namespace
}  // namespace corvanel
