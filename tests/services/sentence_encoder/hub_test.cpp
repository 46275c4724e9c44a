// Loading the encoder from its hub location when nothing exists locally:
// the archive is served by a loopback HTTP server of the test, and is used
// only when its SHA-256 matches the configured one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "services/sentence_encoder.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using spdlog::level::err;
using spdlog::level::warn;

const std::string kData = std::string(CORVANEL_TEST_DATA) + "/encoder";
// Relative, unlike kData, so it resolves only when the tests run from the repository root.
const std::string kModelsConf = "tests/data/encoder/intent_models.ini";

// Serves fixed bodies by path over plain HTTP/1.1 on 127.0.0.1, one
// connection at a time; any other path answers 404. Counts the requests.
class ArchiveServer {
 public:
  // Port 0 lets the system pick a free port, which url() reads back from the acceptor. The thread
  // starts in the body, not in the initialiser list, because serve() reads stopping_ and
  // requests_, which are declared after thread_ and would not be initialised yet.
  explicit ArchiveServer(std::map<std::string, std::string> bodies)
      : bodies_(std::move(bodies)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ArchiveServer() {
    // Must be set before the connection is made: otherwise serve() could take that connection for
    // a client and wait in read_until for a request that never comes, while join() waits for
    // serve().
    stopping_ = true;
    boost::system::error_code ignored;
    asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);  // wakes accept()
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      // accept() blocks without a timeout, so the flag is looked at again as soon as it returns.
      // Leaving the iteration destroys the socket, which closes the connection.
      if (ec || stopping_) continue;
      std::string request;
      asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", ec);
      if (ec) continue;
      // Counted before the answer is sent, so a client that has its answer is already included in
      // requests(). A 404 counts too, which the "HTTP error" case relies on.
      ++requests_;
      std::istringstream first_line(request);
      std::string method, path;
      // The path is the second word: "GET /use.tar.gz HTTP/1.1" gives "/use.tar.gz", which must
      // equal a key of bodies_ exactly, leading slash included. The method is not checked.
      first_line >> method >> path;
      const auto it = bodies_.find(path);
      const std::string body = it == bodies_.end() ? "not found" : it->second;
      const std::string head =
          std::string("HTTP/1.1 ") + (it == bodies_.end() ? "404 Not Found" : "200 OK") +
          "\r\nContent-Type: application/gzip\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n";
      // With the error-code overloads a client that hangs up early only sets ec; a throwing
      // overload would end the process, since nothing on this thread catches.
      asio::write(socket, asio::buffer(head), ec);
      asio::write(socket, asio::buffer(body), ec);
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  std::map<std::string, std::string> bodies_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
};

// Gives each test its own server, scratch directory and capture of the encoder's log channel.
// cache_ is only named here, not created, so a test can observe what the encoder makes of it or
// prepare the directory itself.
class EncoderHub : public ::testing::Test {
 protected:
  EncoderHub()
      : server_(
            {{"/use.tar.gz", testing::read_text_file(kData + "/use_fixture.tar.gz")},
             {"/evil_dotdot.tar.gz", testing::read_text_file(kData + "/evil_dotdot.tar.gz")},
             {"/evil_absolute.tar.gz", testing::read_text_file(kData + "/evil_absolute.tar.gz")},
             {"/evil_symlink.tar.gz", testing::read_text_file(kData + "/evil_symlink.tar.gz")},
             {"/not_an_archive.tar.gz", testing::read_text_file(kData + "/banque.csv")}}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep test processes that run side by side apart; remove_all
    // clears what an aborted run of the same name left behind.
    root_ = fs::temp_directory_path() /
            ("corvanel_hub_" + std::to_string(::getpid()) + "_" + test->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    cache_ = root_ / "cache";
    use_sha256_ = sha256_file_hex(kData + "/use_fixture.tar.gz");
  }
  ~EncoderHub() override { fs::remove_all(root_); }

  // An encoder whose local path does not exist.
  SentenceEncoder make_encoder(const std::string& path, const std::string& sha256) const {
    SentenceEncoderOptions options;
    // An empty path gives an empty URL, not the server's root; the "no hub location" case depends
    // on that. The checksum is passed on untouched, so tests can hand in malformed ones.
    options.model_url = path.empty() ? "" : server_.url(path);
    options.model_sha256 = sha256;
    options.cache_dir = cache_.string();
    return SentenceEncoder((root_ / "no_local_encoder").string(), read_intent_models(kModelsConf),
                           options);
  }

  // Files left in the cache directory (names only).
  std::vector<std::string> cache_files() const {
    std::vector<std::string> names;
    // A missing cache directory counts as an empty one. Subdirectories are listed like files, so a
    // leftover extraction directory would show up in the comparison.
    if (!fs::exists(cache_)) return names;
    for (const auto& entry : fs::directory_iterator(cache_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // rfind with position 0 is a starts-with test. Asking for a part of the reason as well makes a
  // load that was refused on other grounds fail the test.
  bool load_error_holds(const std::string& part) const {
    for (const testing::LogLine& line : log_.lines()) {
      if (line.level == err && line.text.rfind("Error loading the model: ", 0) == 0 &&
          line.text.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  ArchiveServer server_;
  fs::path root_;
  fs::path cache_;
  std::string use_sha256_;
  testing::LogCapture log_{"services.sentence_encoder"};
};

TEST(Sha256, KnownDigests) {
  const fs::path file = fs::temp_directory_path() / ("corvanel_sha_" + std::to_string(::getpid()));
  // The temporary stream is closed at the end of the statement, so the content is written out
  // before the file is hashed.
  std::ofstream(file, std::ios::binary) << "abc";
  EXPECT_EQ(sha256_file_hex(file.string()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Opening with trunc and writing nothing leaves a file of zero bytes, whose digest is defined as
  // well.
  std::ofstream(file, std::ios::binary | std::ios::trunc);
  EXPECT_EQ(sha256_file_hex(file.string()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  fs::remove(file);
}

TEST_F(EncoderHub, MatchingChecksumLoadsTheDownloadedEncoder) {
  SentenceEncoder encoder = make_encoder("/use.tar.gz", use_sha256_);
  ASSERT_NE(encoder.load_model(), nullptr) << log_.dump();
  EXPECT_TRUE(
      log_.has(warn, "Universal Sentence Encoder Model Path does not exist, loading from URL..."));
  EXPECT_EQ(server_.requests(), 1);
  // embeddings() needs both the model from load_model() and the table loaded here. The query is
  // itself a sentence of the table, so it meets its own embedding and scores 1.
  encoder.load_specific_data("banque");
  encoder.embeddings();
  const SimilarityResult result = encoder.calculate_similarity("bonjour", "banque");
  ASSERT_EQ(result.status, SimilarityStatus::kFound);
  EXPECT_EQ(result.nearest.sentence, "bonjour");
  EXPECT_EQ(result.nearest.label, "salutation");
  EXPECT_NEAR(result.nearest.score, 1.0f, 1e-6);
  // The checked archive stays, named by its checksum; the extraction is gone.
  EXPECT_EQ(cache_files(), std::vector<std::string>{use_sha256_ + ".tar.gz"});
  EXPECT_EQ(fs::status(cache_).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  // The next start uses the kept archive without downloading it again; an
  // upper-case checksum is the same checksum.
  std::string upper = use_sha256_;
  // std::toupper is undefined for negative values, hence the detour through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The added blank and newline must not matter either. The count stays at 1 over both encoders
  // because they share the cache directory.
  SentenceEncoder again = make_encoder("/use.tar.gz", " " + upper + "\n");
  EXPECT_NE(again.load_model(), nullptr) << log_.dump();
  EXPECT_EQ(server_.requests(), 1);
}

TEST_F(EncoderHub, DamagedCachedArchiveIsFetchedAgain) {
  fs::create_directories(cache_);
  // Set explicitly because the mode of a new directory depends on the umask, and a cache that
  // others can write to is refused.
  fs::permissions(cache_, fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(cache_ / (use_sha256_ + ".tar.gz"), std::ios::binary) << "damaged";
  SentenceEncoder encoder = make_encoder("/use.tar.gz", use_sha256_);
  EXPECT_NE(encoder.load_model(), nullptr) << log_.dump();
  EXPECT_EQ(server_.requests(), 1);
  EXPECT_EQ(sha256_file_hex((cache_ / (use_sha256_ + ".tar.gz")).string()), use_sha256_);
}

TEST_F(EncoderHub, ArchivesThatAreNotUsed) {
  struct Case {
    std::string what;
    std::string path;
    std::string sha256;
    int requests;             // downloads the case makes
    std::string error_holds;  // part of "Error loading the model: ..."
  };
  // Has the length and digits of a SHA-256 digest, so the archive is downloaded and fails on the
  // comparison; "abc123" is turned down without a request.
  const std::string zeros(64, '0');
  const std::vector<Case> cases = {
      {"checksum that does not match", "/use.tar.gz", zeros, 1, "SHA-256"},
      {"no checksum: nothing is downloaded", "/use.tar.gz", "", 0, "encoder_model_sha256"},
      {"checksum that is no digest", "/use.tar.gz", "abc123", 0, "encoder_model_sha256"},
      {"no hub location", "", use_sha256_, 0, "encoder_model_url"},
      {"HTTP error", "/missing.tar.gz", use_sha256_, 1, "404"},
  };
  for (const Case& c : cases) {
    log_.clear();
    // All cases share one server whose count only grows, so each is judged by the difference.
    const int before = server_.requests();
    SentenceEncoder encoder = make_encoder(c.path, c.sha256);
    EXPECT_EQ(encoder.load_model(), nullptr) << c.what;
    EXPECT_EQ(encoder.model(), nullptr) << c.what;
    EXPECT_TRUE(
        log_.has(warn, "Universal Sentence Encoder Model Path does not exist, loading from URL..."))
        << c.what;
    EXPECT_TRUE(load_error_holds(c.error_holds)) << c.what << "\n" << log_.dump();
    EXPECT_EQ(server_.requests() - before, c.requests) << c.what;
    // Nothing of a refused download stays.
    EXPECT_TRUE(cache_files().empty()) << c.what;
  }
}

TEST_F(EncoderHub, ArchivesWithUnsafeEntriesAreRefused) {
  const fs::path absolute_target = "/tmp/corvanel_escaped.txt";
  // A file left by an earlier run would make the last check of this test fail.
  fs::remove(absolute_target);
  struct Case {
    std::string path;
    std::string served_file;
    std::string error_holds;
  };
  const std::vector<Case> cases = {
      {"/evil_dotdot.tar.gz", "evil_dotdot.tar.gz", "climbs out"},
      {"/evil_absolute.tar.gz", "evil_absolute.tar.gz", "absolute"},
      {"/evil_symlink.tar.gz", "evil_symlink.tar.gz", "link"},
      {"/not_an_archive.tar.gz", "banque.csv", "archive"},
  };
  for (const Case& c : cases) {
    log_.clear();
    // Digest of the very file that is served, so the checksum matches and the refusal has to come
    // from unpacking.
    const std::string sha256 = sha256_file_hex(kData + "/" + c.served_file);
    SentenceEncoder encoder = make_encoder(c.path, sha256);
    EXPECT_EQ(encoder.load_model(), nullptr) << c.path;
    EXPECT_TRUE(load_error_holds(c.error_holds)) << c.path << "\n" << log_.dump();
    // The checked archive is kept; no extraction directory is left.
    EXPECT_EQ(cache_files(), std::vector<std::string>{sha256 + ".tar.gz"}) << c.path;
    // The next case expects its own archive to be the only entry of the cache.
    fs::remove(cache_ / (sha256 + ".tar.gz"));
  }
  // From an extraction directory inside the cache, "../escaped.txt" would land in cache_ and
  // "../../escaped.txt" in root_.
  EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(cache_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(absolute_target));
}

TEST_F(EncoderHub, CacheDirectoryOthersCanWriteIsRefused) {
  fs::create_directories(cache_);
  // Changed after creation, since the umask would normally strip the write bits for group and
  // others.
  fs::permissions(cache_, fs::perms::all, fs::perm_options::replace);
  SentenceEncoder encoder = make_encoder("/use.tar.gz", use_sha256_);
  EXPECT_EQ(encoder.load_model(), nullptr);
  EXPECT_TRUE(load_error_holds("writable by nobody else")) << log_.dump();
  EXPECT_EQ(server_.requests(), 0);
}

TEST_F(EncoderHub, ExistingLocalPathIsUsedWithoutDownload) {
  SentenceEncoderOptions options;
  // Address and checksum are both valid, so a download would work; zero requests show that the
  // existing directory takes precedence.
  options.model_url = server_.url("/use.tar.gz");
  options.model_sha256 = use_sha256_;
  options.cache_dir = cache_.string();
  SentenceEncoder encoder(kData + "/use_fixture", read_intent_models(kModelsConf), options);
  EXPECT_NE(encoder.load_model(), nullptr);
  EXPECT_EQ(server_.requests(), 0);
  EXPECT_FALSE(
      log_.has(warn, "Universal Sentence Encoder Model Path does not exist, loading from URL..."));
}

}  // namespace
}  // namespace corvanel
