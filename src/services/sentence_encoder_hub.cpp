// The hub archive of the sentence encoder: download (libcurl) into a cache
// directory, SHA-256 check (OpenSSL EVP) before anything of it is used, and
// extraction (libarchive) that writes nothing outside its destination, then
// the encoder loaded from the extracted directory.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "services/sentence_encoder_loading.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

// ---- SHA-256 ----------------------------------------------------------

class Sha256 {
 public:
  // The throw covers both a failed allocation and a failed init, so a constructed object has a
  // started digest. From then on the order is any number of `update` calls, then one `hex`.
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("cannot start a SHA-256 digest");
    }
  }
  void update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) {
      throw std::runtime_error("SHA-256 digest update failed");
    }
  }
  // Ends the digest: EVP takes no more data after the final call without a new init, so call this
  // once, after the last `update`.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) {
      throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0xA3 becomes "a3". The 32 bytes of a SHA-256
    // make 64 characters, in the lower case that `normalise_sha256` also produces, so the two
    // compare with plain `==`.
    for (unsigned int i = 0; i < size; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 0xF];
    }
    return out;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  // Frees the context on each way out, including a throw from the constructor body, and makes the
  // class move-only.
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// The configured checksum as 64 lower-case hex digits.
std::string normalise_sha256(std::string_view text) {
  // The cast matters: `isspace`, like `tolower` and `isxdigit` below, is undefined for a negative
  // `char`, which a non-ASCII byte can be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  std::string hex(text);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The result also becomes a file name in `fetch_verified_archive`. Since it must be exactly 64
  // hex digits, it cannot hold a "/" or a "..", and an empty or blank setting is refused here.
  const bool valid = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
  if (!valid) {
    throw std::runtime_error("encoder_model_sha256 '" + std::string(text) +
                             "' is not a SHA-256 digest (64 hex digits)");
  }
  return hex;
}

// ---- Cache directory --------------------------------------------------

// Creates the cache directory (owner only) or checks an existing one: it
// must belong to this user and be writable by nobody else, since whoever
// can write there could swap an archive between its check and its use.
void prepare_cache_dir(const fs::path& dir) {
  std::error_code ec;
  // With `ec`, a failing existence check reads as "not there" instead of throwing;
  // `create_directories` then reports the real problem by its own exception.
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir);
    // `create_directories` leaves the mode to the umask, often 0755, so the owner-only mode 0700
    // is set explicitly.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }
  // A directory just created goes through the same checks as an existing one, so one that appeared
  // in between is judged too.
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + dir.string());
  }
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(dir.string() + " is not a directory");
  // Reading by others is accepted, writing is not: mode 0755 passes, 0775 fails on the group write
  // bit and 0777 on both bits.
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw std::runtime_error("the encoder cache directory " + dir.string() +
                             " must belong to this user and be writable by nobody else");
  }
}

// ---- Download ---------------------------------------------------------

struct DownloadSink {
  // Borrowed, as is `digest`: `download` passes in the caller's file and its own digest, and both
  // must outlive the transfer.
  std::FILE* file = nullptr;
  Sha256* digest = nullptr;
  bool write_failed = false;
};

// libcurl's write callback: returning a number other than the bytes offered aborts the transfer.
// The file is written before the digest is fed, so a chunk that could not be written is not
// counted. A chunk of zero bytes also returns 0, but there 0 is the full count and `write_failed`
// stays false.
std::size_t write_chunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const std::size_t bytes = size * count;
  if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
    sink->write_failed = true;
    return 0;  // ends the transfer
  }
  sink->digest->update(data, bytes);
  return bytes;
}

// Downloads `url` into the open file, returning the SHA-256 of the bytes
// written.
std::string download(const std::string& url, std::FILE* file, const std::string& file_name) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("cannot start a download");
  Sha256 digest;
  DownloadSink sink{file, &digest, false};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Turns an HTTP status of 400 or more into a failed transfer; otherwise the server's error page
  // would be stored and show up later as a checksum mismatch.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Give up when the transfer stalls (under 1 KB/s for a minute).
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_chunk);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  // Checked before `code`: a failed write also makes libcurl return an error, and its message
  // would blame the download instead of the local disk.
  if (sink.write_failed) throw std::runtime_error("cannot write " + file_name);
  // The error buffer has the more specific text, but libcurl may leave it empty; then the general
  // text for the code is used.
  if (code != CURLE_OK) {
    throw std::runtime_error("download of " + url + " failed: " +
                             (error[0] != '\0' ? std::string(error) : curl_easy_strerror(code)));
  }
  // The last bytes may still sit in the stdio buffer although the digest has counted them;
  // flushing brings a late write error, such as a full disk, out here.
  if (std::fflush(file) != 0) throw std::runtime_error("cannot write " + file_name);
  return digest.hex();
}

// ---- Extraction -------------------------------------------------------

// Refuses an entry name that is empty, absolute or has a ".." component.
// (The destination is put in front of the names before libarchive sees
// them, so the absolute-name rule is applied here, to the archive's own
// names.)
void check_entry_name(std::string_view name) {
  if (name.empty()) throw std::runtime_error("the archive holds an entry without a name");
  if (name.front() == '/') {
    throw std::runtime_error("the archive entry '" + std::string(name) + "' has an absolute path");
  }
  // Compares whole components, so "a..b" passes. For "a/../b" the first round takes "a" (0 to 1),
  // the second starts at 2, ends at 4 and finds "..".
  std::size_t start = 0;
  while (start <= name.size()) {
    // `find` gives `npos` when no "/" is left; `min` turns that into the end of the name, so the
    // last component is checked as well. For "dir/" the last round starts at 4, equal to the size,
    // and sees an empty component, which is accepted.
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") {
      throw std::runtime_error("the archive entry '" + std::string(name) +
                               "' climbs out of its directory");
    }
    start = end + 1;
  }
}

// libarchive returns null when it has recorded no message, and a `std::string` must not be built
// from null.
std::string error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text == nullptr ? "unknown error" : text;
}

struct ArchiveReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Copies the data of the current entry, between its header and its finish call. Each block is
// written at the offset it was read with, so gaps in a sparse file stay in place. `block` points
// into libarchive's own buffer and is valid until the next read.
void copy_data(archive* in, archive* out, const std::string& name) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(in, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    // Warnings count as failures too: a status other than OK or end of data stops the extraction.
    if (status != ARCHIVE_OK) {
      throw std::runtime_error("cannot read the archive entry '" + name + "': " + error_text(in));
    }
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
      throw std::runtime_error("cannot write the archive entry '" + name + "': " + error_text(out));
    }
  }
}

}  // namespace

// Reads in pieces of 64 KiB, so memory use does not grow with the archive.
std::string sha256_file_hex(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                          std::fclose);
  if (!file) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  }
  Sha256 digest;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) digest.update(buffer, got);
  // `fread` returns 0 both at the end and on an error; without this test a file read halfway would
  // yield the digest of its first part.
  if (std::ferror(file.get())) throw std::runtime_error("cannot read " + path);
  return digest.hex();
}

std::string fetch_verified_archive(const std::string& url, const std::string& expected_sha256,
                                   const std::string& cache_dir) {
  // Runs before the directory or the network is touched, so a mistyped checksum fails at once.
  const std::string expected = normalise_sha256(expected_sha256);
  const fs::path dir(cache_dir);
  prepare_cache_dir(dir);
  const fs::path kept = dir / (expected + ".tar.gz");

  std::error_code ec;
  // A kept copy is hashed again on each call, not taken on its name alone; a match needs no
  // network.
  if (fs::is_regular_file(kept, ec)) {
    if (sha256_file_hex(kept.string()) == expected) return kept.string();
    fs::remove(kept, ec);  // damaged copy: fetch it again
  }

  std::string part = (dir / "download_XXXXXX").string();
  // Replaces the X's in `part` with a unique suffix and creates the file, so processes downloading
  // at the same time do not write into each other's file.
  const int fd = ::mkstemp(part.data());
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create a file in " + cache_dir);
  }
  // Deletes the partial download on each exit before `keep` is set. It is declared before `file`,
  // so on a throw the file is closed first and unlinked after.
  struct RemoveUnlessKept {
    std::string path;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) ::unlink(path.c_str());
    }
  } guard{part};
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(::fdopen(fd, "wb"), std::fclose);
  // A null `unique_ptr` does not run its deleter, so the descriptor has to be closed by hand here.
  if (!file) {
    ::close(fd);
    throw std::system_error(errno, std::generic_category(), "cannot open " + part);
  }

  const std::string actual = download(url, file.get(), part);
  // `release` hands over the pointer so that it is not closed twice, and closing by hand lets a
  // failure of the last write be seen.
  if (std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + part);
  if (actual != expected) {
    throw std::runtime_error("the archive from " + url + " has SHA-256 " + actual +
                             ", not the configured " + expected + "; it is not used");
  }
  // Both names are in the same directory, so the rename replaces the target in one step: a reader
  // sees no half-written archive under the checksum's name. It comes after the comparison, so a
  // mismatch never gets that name.
  fs::rename(part, kept);
  guard.keep = true;
  return kept.string();
}

void extract_archive(const std::string& archive_path, const std::string& destination) {
  std::unique_ptr<archive, ArchiveReadFree> in(archive_read_new());
  std::unique_ptr<archive, ArchiveWriteFree> out(archive_write_disk_new());
  if (!in || !out) throw std::runtime_error("cannot start reading " + archive_path);
  // Gzip and tar are the one filter and the one format enabled; another kind of archive ends in an
  // error at the open or at the first header.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Nothing is written through a symbolic link or to a name with "..";
  // owners, permissions and times of the archive are not restored.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw std::runtime_error("cannot open the archive " + archive_path + ": " +
                             error_text(in.get()));
  }
  // Resolves symbolic links in the destination's own path, since the SECURE_SYMLINKS option would
  // otherwise object to a link there, for example a linked temporary directory. Throws when the
  // destination does not exist.
  const fs::path root = fs::canonical(destination);
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      throw std::runtime_error("cannot read the archive " + archive_path + ": " +
                               error_text(in.get()));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name == nullptr ? "" : raw_name;
    check_entry_name(name);
    const mode_t type = archive_entry_filetype(entry);
    // A hard link in a tar can carry the type of a regular file, so it is recognised by its link
    // target and not by `type`.
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
      throw std::runtime_error("the archive entry '" + name +
                               "' is a link or a special file; only files and directories are "
                               "extracted");
    }
    // Relies on `check_entry_name` above: `root / name` with an absolute name would drop `root`
    // altogether.
    const std::string target = (root / name).string();
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      throw std::runtime_error("cannot extract the archive entry '" + name +
                               "': " + error_text(out.get()));
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) copy_data(in.get(), out.get(), name);
    // Reports errors of this entry while its name is still known for the message.
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      throw std::runtime_error("cannot extract the archive entry '" + name +
                               "': " + error_text(out.get()));
    }
  }
  // libarchive leaves some work on directories until the close, and the deleter would discard its
  // status, so it is closed and checked here.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot finish extracting " + archive_path + ": " +
                             error_text(out.get()));
  }
}

std::shared_ptr<const SentenceEmbedder> load_encoder_from_hub(const std::string& model_path,
                                                              const SentenceEncoderOptions& options,
                                                              inference::Precision precision) {
  // Both settings are checked before anything is created or downloaded.
  if (options.model_url.empty()) {
    throw std::runtime_error("nothing exists at '" + model_path +
                             "' and no encoder_model_url is configured");
  }
  if (options.model_sha256.empty()) {
    throw std::runtime_error(
        "encoder_model_url is set but encoder_model_sha256 is not: "
        "an archive that cannot be checked is not downloaded");
  }
  // The user id in the default name gives each user a separate directory, as `prepare_cache_dir`
  // refuses one owned by somebody else: user 1000 gets "corvanel_encoder_1000" in the system's
  // temporary directory.
  const fs::path cache =
      options.cache_dir.empty()
          ? fs::temp_directory_path() / ("corvanel_encoder_" + std::to_string(::geteuid()))
          : fs::path(options.cache_dir);
  // Must precede the `canonical` call below, which throws on a missing path: this call creates the
  // cache directory when needed.
  const std::string archive =
      fetch_verified_archive(options.model_url, options.model_sha256, cache.string());

  // A fresh directory of our own for this extraction, removed once the
  // encoder is in memory.
  std::string pattern = (fs::canonical(cache) / "extract_XXXXXX").string();
  // Creates a directory with mode 0700 and writes its unique name into `pattern`, so simultaneous
  // start-ups extract separately.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create an extraction directory in " + cache.string());
  }
  const fs::path destination = pattern;
  // Runs on return and on a throw alike. The `error_code` form is needed because an exception
  // leaving a destructor would end the process; a failed removal just leaves the directory behind.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{destination};

  extract_archive(archive, destination.string());
  // The encoder directory is the archive's top level or its one top-level
  // directory.
  fs::path root = destination;
  // A model.pt at the top level decides at once, whatever lies beside it. Otherwise "enc/model.pt"
  // is found through `enc`, but only when `enc` is the sole top-level entry; a README next to it
  // makes the archive refused.
  if (!fs::exists(root / "model.pt")) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(destination)) {
      entries.push_back(entry.path());
    }
    if (entries.size() != 1 || !fs::is_directory(entries[0]) ||
        !fs::exists(entries[0] / "model.pt")) {
      throw std::runtime_error("the archive from " + options.model_url +
                               " holds no model.pt at its top level or in its one top-level "
                               "directory");
    }
    root = entries[0];
  }
  // The result is built before `cleanup` removes the directory, so the loader must read all it
  // needs from `root` within this call.
  return load_encoder_directory(root.string(), true, precision, options.load_options);
}

}  // namespace corvanel
