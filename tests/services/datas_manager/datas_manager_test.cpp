#include "services/datas_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>

#include "core/service_metrics.h"
#include "platform/csv/csv.h"
#include "platform/timezone/time_zone.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/prediction_redaction.h"
#include "services/values.h"
#include "support/prometheus_text.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = "date,hour,text,model,intent,simularity_score\r\n";
const std::string kStamp = R"(\d{4}-\d{2}-\d{2},\d{2}:\d{2}:\d{2},)";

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
  EXPECT_EQ(testing::read_text_file(path_), kHeader);
}

TEST_F(PredictionLog, RowFormat) {
  SaveData saver(path_);
  saver.save_data("je veux payer", "banque", "paiement", format_similarity_score(0.8345f));
  std::string text = testing::read_text_file(path_);
  ASSERT_EQ(text.substr(0, kHeader.size()), kHeader);
  std::string row = text.substr(kHeader.size());
  EXPECT_TRUE(
      std::regex_match(row, std::regex(kStamp + "je veux payer,banque,paiement,0\\.8345\r\n")))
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
    std::string all = testing::read_text_file(path_);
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
  EXPECT_EQ(testing::read_text_file(path_), "something else\n");
  saver.save_data("a", "b", "c", "None");
  std::string text = testing::read_text_file(path_);
  EXPECT_EQ(text.substr(0, 15), "something else\n");
  EXPECT_TRUE(std::regex_match(text.substr(15), std::regex(kStamp + "a,b,c,None\r\n")));
}

TEST_F(PredictionLog, FileMovedAwayIsCreatedAgainWithoutHeader) {
  SaveData saver(path_);
  saver.save_data("un", "m", "i", "None");
  fs::rename(path_, dir_ / "moved.csv");
  saver.save_data("deux", "m", "i", "None");
  EXPECT_TRUE(
      std::regex_match(testing::read_text_file(path_), std::regex(kStamp + "deux,m,i,None\r\n")));
  EXPECT_NE(testing::read_text_file(dir_ / "moved.csv").find("un,m,i,None"), std::string::npos);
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

// The failed-row count of the service metrics, as a scrape reads it.
double failed_rows() {
  return testing::parse_prometheus_text(service_metrics().registry().expose())
      .value("corvanel_prediction_log_write_failures_total");
}

TEST_F(PredictionLog, EveryFailedRowIsCountedAndOnlyThose) {
  SaveData good(path_);
  fs::create_directories(dir_ / "a_directory");
  SaveData bad((dir_ / "a_directory").string());
  const double before = failed_rows();
  good.save_data("un", "m", "i", "None");
  EXPECT_EQ(failed_rows(), before) << "a written row is no failure";
  for (int i = 0; i < 2; ++i)
    EXPECT_THROW(bad.save_data("a", "b", "c", "None"), std::runtime_error);
  EXPECT_EQ(failed_rows(), before + 2);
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
  std::string text = testing::read_text_file(path_).substr(kHeader.size());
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

// The log holds what callers said: the service creates it, and creates it
// again after it was moved away, readable and writable by its own user
// only, whatever the umask lets through.
TEST_F(PredictionLog, CreatedOwnerOnlyWhateverTheUmask) {
  struct Case {
    const char* what;
    mode_t umask;
  };
  const Case cases[] = {
      {"umask lets everything through", 0},
      {"usual umask", 022},
      {"strict umask", 077},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    const mode_t saved = ::umask(c.umask);
    SaveData saver(path_);
    struct stat created {};
    ASSERT_EQ(::stat(path_.c_str(), &created), 0);
    fs::rename(path_, dir_ / "moved.csv");
    saver.save_data("je veux payer", "banque", "paiement", "None");
    struct stat recreated {};
    ASSERT_EQ(::stat(path_.c_str(), &recreated), 0);
    ::umask(saved);
    EXPECT_EQ(created.st_mode & 07777, 0600u) << c.what;
    EXPECT_EQ(recreated.st_mode & 07777, 0600u) << c.what;
  }
}

// A write that fails part-way (here the file-size limit; a full disk acts
// the same) fails the call and leaves no fragment behind: the file holds
// whole rows only, and later rows are not glued onto a cut one. Run in a
// child process so that the limit stays there; SIGXFSZ is ignored so that
// the write reports EFBIG instead of ending the process.
TEST_F(PredictionLog, FailedWriteLeavesOnlyWholeRows) {
  // A row whose text is quoted and holds a line feed: a cut inside it
  // would make a CSV reader run on through every later row.
  const std::string text = "ligne 1\nligne 2, avec \"guillemets\" " + std::string(120, 'x');
  const size_t row_size = 20 + csv::format_row({text, "banque", "paiement", "None"}).size();

  struct Case {
    const char* what;
    size_t limit;         // file-size limit in the child, in bytes
    size_t rows_written;  // rows that fit before the failing one
  };
  const Case cases[] = {
      {"cut inside the quoted text of the second row", kHeader.size() + row_size + 30, 1},
      {"cut inside the date of the first row", kHeader.size() + 5, 0},
      {"cut between the CR and the LF ending the second row", kHeader.size() + 2 * row_size - 1, 1},
  };
  for (const Case& c : cases) {
    fs::remove(path_);
    SaveData saver(path_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
      for (size_t i = 0; i < c.rows_written; ++i) {
        try {
          saver.save_data(text, "banque", "paiement", "None");
        } catch (...) {
          ::_exit(11);  // a row that fits failed
        }
      }
      try {
        saver.save_data(text, "banque", "paiement", "None");
      } catch (const std::runtime_error&) {
        ::_exit(0);  // the failing row was reported
      }
      ::_exit(12);  // the failing row was reported as written
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": child ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.what;

    // Without the limit, the next row lands on a row boundary.
    saver.save_data("après", "banque", "autre", "0.5");
    std::vector<csv::Row> rows;
    try {
      rows = csv::parse_rows(testing::read_text_file(path_), ',');
    } catch (const csv::CsvError& error) {
      ADD_FAILURE() << c.what << ": " << error.what() << "\n" << testing::read_text_file(path_);
      continue;
    }
    ASSERT_EQ(rows.size(), 2 + c.rows_written) << c.what << "\n" << testing::read_text_file(path_);
    EXPECT_EQ(rows.front(),
              (csv::Row{"date", "hour", "text", "model", "intent", "simularity_score"}))
        << c.what;
    for (size_t i = 1; i + 1 < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 6u) << c.what << " row " << i;
      EXPECT_EQ(rows[i][2], text) << c.what << " row " << i;
    }
    ASSERT_EQ(rows.back().size(), 6u) << c.what;
    EXPECT_EQ(rows.back()[2], "après") << c.what;
    EXPECT_EQ(rows.back()[5], "0.5") << c.what;
  }
}

// A header that cannot be written whole stops start-up and leaves no file
// behind, so that the next start writes the header again.
TEST_F(PredictionLog, FailedHeaderLeavesNoFile) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {10, 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    try {
      SaveData saver(path_);
    } catch (const std::runtime_error&) {
      ::_exit(0);
    }
    ::_exit(12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(path_)) << testing::read_text_file(path_);
  SaveData saver(path_);
  EXPECT_EQ(testing::read_text_file(path_), kHeader);
}

// ---------------------------------------------------------------------------
// --- One file a day (prediction_retention_days > 0) ---

// A clock pinned to a moving instant, in UTC. Atomic: the test moves it
// while the pruning thread reads it.
struct PinnedClock {
  std::shared_ptr<std::atomic<std::chrono::system_clock::time_point>> at =
      std::make_shared<std::atomic<std::chrono::system_clock::time_point>>();
  ServiceClock clock() const {
    return ServiceClock(tz::TimeZone::load("UTC"), [at = at] { return at->load(); });
  }
  void set(int y, int m, int d, int hour, int minute, int second) {
    at->store(std::chrono::system_clock::time_point(
        std::chrono::sys_days(std::chrono::year_month_day(
            std::chrono::year(y), std::chrono::month(m), std::chrono::day(d))) +
        std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second)));
  }
};

PredictionLogOptions keep_days(long long days) {
  PredictionLogOptions options;
  options.retention_days = days;
  return options;
}

TEST_F(PredictionLog, DailyFilesRollOverAtMidnightEachWithItsHeader) {
  PinnedClock pinned;
  pinned.set(2024, 3, 15, 23, 59, 59);
  SaveData saver(path_, pinned.clock(), keep_days(7));
  // The configured file is never made; today's file is, with its header.
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(saver.current_file(), (dir_ / "predictions-2024-03-15.csv").string());
  EXPECT_EQ(testing::read_text_file(dir_ / "predictions-2024-03-15.csv"), kHeader);

  saver.save_data("avant minuit", "m", "i", "None");
  pinned.set(2024, 3, 16, 0, 0, 0);
  saver.save_data("après minuit", "m", "i", "None");
  EXPECT_EQ(testing::read_text_file(dir_ / "predictions-2024-03-15.csv"),
            kHeader + "2024-03-15,23:59:59,avant minuit,m,i,None\r\n");
  EXPECT_EQ(testing::read_text_file(dir_ / "predictions-2024-03-16.csv"),
            kHeader + "2024-03-16,00:00:00,après minuit,m,i,None\r\n");

  // A daily file moved away comes back with its header.
  fs::rename(dir_ / "predictions-2024-03-16.csv", dir_ / "collected.csv");
  saver.save_data("encore", "m", "i", "None");
  EXPECT_EQ(testing::read_text_file(dir_ / "predictions-2024-03-16.csv"),
            kHeader + "2024-03-16,00:00:00,encore,m,i,None\r\n");
  struct stat status {};
  ASSERT_EQ(::stat((dir_ / "predictions-2024-03-16.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PredictionLog, RetentionRemovesOnlyExpiredDailyFiles) {
  const std::vector<std::string> expired = {"predictions-2024-03-12.csv",
                                            "predictions-2023-12-31.csv"};
  const std::vector<std::string> kept = {
      "predictions-2024-03-13.csv",     // the oldest day of the window
      "predictions-2024-03-15.csv",     // today
      "predictions.csv",                // the single file of another setting
      "predictions-2024-03-01.csv.gz",  // a collector's copy
      "predictions-2024-3-01.csv",      // not the exact pattern
      "predictions-2024-02-30.csv",     // no such day
      "notes-2024-03-01.csv",
  };
  for (const auto& name : expired) std::ofstream(dir_ / name) << "old";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "other";
  fs::create_directory(dir_ / "predictions-2024-01-01.csv");  // not a file: left alone

  PinnedClock pinned;
  pinned.set(2024, 3, 15, 8, 0, 0);
  SaveData saver(path_, pinned.clock(), keep_days(3));  // 13, 14 and 15 March
  for (const auto& name : expired) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / "predictions-2024-01-01.csv"));

  // A day later the oldest day of the window goes too.
  pinned.set(2024, 3, 16, 0, 0, 1);
  EXPECT_EQ(saver.remove_expired_files(), std::vector<std::string>{"predictions-2024-03-13.csv"});
  EXPECT_TRUE(fs::exists(dir_ / "predictions-2024-03-15.csv"));
}

TEST_F(PredictionLog, FileThatCannotBeRemovedIsLeftAndTheRestGoes) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes files from read-only directories";
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "predictions-2020-01-01.csv") << "old";
  PinnedClock pinned;
  pinned.set(2024, 3, 15, 8, 0, 0);
  SaveData saver((locked / "p.csv").string(), pinned.clock(), keep_days(1));
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  pinned.set(2024, 3, 17, 8, 0, 0);
  EXPECT_TRUE(saver.remove_expired_files().empty());
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(locked / "predictions-2020-01-01.csv"));
}

// A redactor of values only (no pipeline named).
std::shared_ptr<const PredictionRedactor> values_redactor(const fs::path& dir) {
  const fs::path list = dir / "ner_models.ini";
  std::ofstream(list) << "[ner_models]\n";
  return std::make_shared<const PredictionRedactor>(
      std::make_shared<const SpokenValues>(),
      std::make_shared<const EntityExtraction>(
          std::make_shared<const EntitiesModels>(list.string())));
}

// A model reload gives the set it builds a writer of the same files with
// that set's redactor; the writer of the set it replaces goes when the
// last request on that set ends, and the files go on under the new one.
TEST_F(PredictionLog, WriterWithAnotherRedactorSharesTheFilesAndOutlivesTheFirst) {
  PinnedClock pinned;
  pinned.set(2024, 3, 15, 8, 0, 0);
  auto first = std::make_shared<SaveData>(path_, pinned.clock(), keep_days(2));
  const fs::path today = dir_ / "predictions-2024-03-15.csv";
  fs::remove(today);
  const std::shared_ptr<const PredictionRedactor> redactor = values_redactor(dir_);
  const std::shared_ptr<SaveData> second = first->with_redactor(redactor);
  EXPECT_FALSE(fs::exists(today));  // creates nothing
  EXPECT_EQ(second->redactor(), redactor);
  EXPECT_EQ(first->redactor(), nullptr);
  EXPECT_EQ(second->filename(), path_);

  first->save_data("appelez le 06 12 34 56 78", "m", "avant", "None");
  second->save_data("appelez le 06 12 34 56 78", "m", "après", "None");
  first.reset();
  pinned.set(2024, 3, 16, 8, 0, 0);
  second->save_data("rappel au 06 12 34 56 78", "m", "lendemain", "None");
  EXPECT_EQ(testing::read_text_file(today),
            kHeader + "2024-03-15,08:00:00,appelez le 06 12 34 56 78,m,avant,None\r\n" +
                "2024-03-15,08:00:00,appelez le <phone>,m,après,None\r\n");
  EXPECT_EQ(testing::read_text_file(dir_ / "predictions-2024-03-16.csv"),
            kHeader + "2024-03-16,08:00:00,rappel au <phone>,m,lendemain,None\r\n");
  // The retention of the files is the second writer's now.
  pinned.set(2024, 3, 17, 8, 0, 0);
  EXPECT_EQ(second->remove_expired_files(), std::vector<std::string>{"predictions-2024-03-15.csv"});
}

TEST(DailyFileNames, ExactPatternOnly) {
  EXPECT_EQ(daily_prediction_file_name(2024, 3, 5), "predictions-2024-03-05.csv");
  EXPECT_EQ(daily_prediction_file_day("predictions-1970-01-02.csv"), 1);
  for (const char* name :
       {"predictions-2024-03-5.csv", "predictions-2024-13-01.csv", "predictions-2024-03-15.CSV",
        "Predictions-2024-03-15.csv", "predictions-2024_03_15.csv", "predictions-2024-03-15.csv.1",
        "xpredictions-2024-03-15.csv", "predictions-２０２４-03-15.csv"})
    EXPECT_FALSE(daily_prediction_file_day(name)) << name;
}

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
