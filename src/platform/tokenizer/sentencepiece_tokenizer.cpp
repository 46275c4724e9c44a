/*
 * Encodes text to token ids with a SentencePiece model, reached through function pointers into a
 * separately loaded module. The first tokenizer built makes library() find and open the module;
 * later ones share the result. Each tokenizer owns one model handle, from its constructor to its
 * destructor, and encode() repairs the text, calls the module and maps piece ids to the ids of the
 * model family. Nothing in the object changes after construction.
 */
#include "platform/tokenizer/sentencepiece_tokenizer.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/sentencepiece_shim/shim_api.h"
#include "platform/unicode/unicode.h"
#include "platform/unicode/utf8.h"

namespace corvanel::tokenizer {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "libcorvanel_sentencepiece.so";

// The entry points of libcorvanel_sentencepiece.so, loaded once per process
// into a link namespace of its own (why: shim_api.h).
struct Library {
  // The types follow the declarations in shim_api.h, but dlsym checks none of them: the module has
  // to be built from the same header.
  decltype(&corvanel_spm_load) load = nullptr;
  decltype(&corvanel_spm_free) free = nullptr;
  decltype(&corvanel_spm_piece_size) piece_size = nullptr;
  decltype(&corvanel_spm_unk_id) unk_id = nullptr;
  decltype(&corvanel_spm_encode) encode = nullptr;
};

// Where the module is: $CORVANEL_SENTENCEPIECE_MODULE when set, else beside
// the running program, else where the build wrote it.
std::vector<std::string> module_candidates() {
  std::vector<std::string> out;
  // A set variable is the sole candidate, so a wrong path is reported instead of being covered up
  // by another copy. An empty value counts as unset.
  if (const char* env = std::getenv("CORVANEL_SENTENCEPIECE_MODULE"); env && *env) {
    out.emplace_back(env);
    return out;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) out.push_back((self.parent_path() / kModuleName).string());
  out.emplace_back(CORVANEL_SENTENCEPIECE_MODULE_DIR "/" + std::string(kModuleName));
  return out;
}

// A missing entry point throws straight out of open_library: the remaining candidates are not
// tried.
template <typename F>
F symbol(void* handle, const char* name, const std::string& path) {
  void* found = dlsym(handle, name);
  if (found == nullptr) throw std::runtime_error(fmt::format("'{}' has no {}", path, name));
  return reinterpret_cast<F>(found);
}

Library open_library() {
  // Collects each failed path with its reason, so the final error shows everything that was
  // attempted.
  std::string tried;
  for (const std::string& path : module_candidates()) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      tried += (tried.empty() ? "" : ", ") + path + " (missing)";
      continue;
    }
    // RTLD_NOW resolves the module's symbols at once, so an unresolved one makes this candidate
    // fail here and not in the middle of a later call.
    void* handle = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      tried += (tried.empty() ? "" : ", ") + path + " (" + (why ? why : "cannot load") + ")";
      continue;
    }
    // The handle is not closed after this, which keeps the pointers valid for the rest of the
    // process.
    Library library;
    library.load = symbol<decltype(library.load)>(handle, "corvanel_spm_load", path);
    library.free = symbol<decltype(library.free)>(handle, "corvanel_spm_free", path);
    library.piece_size =
        symbol<decltype(library.piece_size)>(handle, "corvanel_spm_piece_size", path);
    library.unk_id = symbol<decltype(library.unk_id)>(handle, "corvanel_spm_unk_id", path);
    library.encode = symbol<decltype(library.encode)>(handle, "corvanel_spm_encode", path);
    return library;
  }
  throw std::runtime_error(
      "Cannot load the SentencePiece module (needed by SentencePiece "
      "tokenizers; set CORVANEL_SENTENCEPIECE_MODULE to its path): " +
      tried);
}

// Loads on first use; a failure is thrown again on every later use.
const Library& library() {
  static std::once_flag once;
  static Library loaded;
  static std::string failure;
  // The exception must not leave the lambda: call_once would then count the attempt as not made
  // and run it again on the next use. Its locking also makes `loaded` and `failure` visible to
  // other threads, which read them without a lock.
  std::call_once(once, [] {
    try {
      loaded = open_library();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  return loaded;
}

// Owns one loaded model. encode() works on local buffers and the module's encode is thread-safe,
// so one object can serve several threads.
class SentencePieceTokenizer final : public Tokenizer {
 public:
  SentencePieceTokenizer(const std::string& model_path, SentencePieceConfig config,
                         std::string config_path)
      : library_(library()),
        config_(std::move(config)),
        source_(model_path),
        config_path_(std::move(config_path)) {
    char error[512] = "";
    model_ = library_.load(model_path.c_str(), error, sizeof error);
    // Throwing here leaks nothing: the destructor does not run for an unfinished object, and there
    // is no model to free.
    if (model_ == nullptr)
      throw std::runtime_error(
          fmt::format("'{}': not a SentencePiece model: {}", model_path, error));
    pieces_ = static_cast<std::size_t>(library_.piece_size(model_));
    unk_piece_ = library_.unk_id(model_);
    const SpecialIds& s = config_.special;
    const std::int64_t largest_special = std::max({s.begin, s.end, s.pad, s.unk});
    // One more than the largest id that can come out. With 1000 pieces, offset 1 and special ids
    // up to 3 it is max(1001, 4) = 1001; a special id of 1005 would make it 1006. The casts rely
    // on ids and offset being >= 0, as read_sentencepiece_config ensures.
    vocab_size_ = std::max(pieces_ + static_cast<std::size_t>(config_.id_offset),
                           static_cast<std::size_t>(largest_special) + 1);
  }
  // The model lives on the module's own heap, so it has to be released by the module.
  ~SentencePieceTokenizer() override { library_.free(model_); }
  // A copy would free the same model twice.
  SentencePieceTokenizer(const SentencePieceTokenizer&) = delete;
  SentencePieceTokenizer& operator=(const SentencePieceTokenizer&) = delete;

  std::vector<std::int64_t> encode(std::string_view text) const override {
    // The library reads bytes as given: repair first, so that an
    // ill-formed sequence is U+FFFD here as in every other component.
    std::string input = unicode::repair_utf8(text);
    // Lower-casing comes after the repair, so it works on well-formed UTF-8.
    if (config_.do_lower_case) input = unicode::to_lower(input);
    // Rarely more pieces than bytes (a normalisation may expand a
    // character): then once more with the size the module asked for.
    std::vector<int> ids(input.size() + 2);
    char error[512] = "";
    long count = 0;
    // Ends at the first call whose result fits. A count above the buffer size means the ids were
    // cut off, so the buffer grows to that count and the same input is encoded again.
    for (;;) {
      count = library_.encode(model_, input.data(), input.size(), ids.data(), ids.size(), error,
                              sizeof error);
      if (count < 0)
        throw std::runtime_error(
            fmt::format("SentencePiece model '{}' cannot encode: {}", source_, error));
      if (static_cast<std::size_t>(count) <= ids.size()) break;
      ids.resize(static_cast<std::size_t>(count));
    }
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
      const int id = ids[static_cast<std::size_t>(i)];
      // The unknown piece is compared by its raw id, before the offset is added. With offset 1,
      // unknown piece 0 and `unk` 3, pieces 5 and 0 become 6 and 3.
      out.push_back(id == unk_piece_ ? config_.special.unk : id + config_.id_offset);
    }
    return out;
  }

  Family family() const override { return Family::kSentencePiece; }
  const SpecialIds& special_ids() const override { return config_.special; }
  std::size_t vocab_size() const override { return vocab_size_; }
  const std::string& source() const override { return source_; }

  std::string describe() const override {
    const SpecialIds& s = config_.special;
    return fmt::format(
        "SentencePiece model {} ({} pieces, id offset {}, <s> {}, </s> {}, <pad> {}, <unk> {}, "
        "lower-casing {}; from {})",
        source_, pieces_, config_.id_offset, s.begin, s.end, s.pad, s.unk,
        config_.do_lower_case ? "on" : "off", config_path_);
  }

 private:
  // Refers to the process-wide table in library(). It is initialised first, so a module that
  // cannot be loaded stops construction before any model exists.
  const Library& library_;
  void* model_ = nullptr;
  SentencePieceConfig config_;
  std::string source_;
  std::string config_path_;
  std::size_t pieces_ = 0;
  // The model's own id for unknown text, without the offset.
  int unk_piece_ = 0;
  std::size_t vocab_size_ = 0;
};

}  // namespace

// The model is loaded within this call, so a bad module or model file throws here and not at the
// first encode. `config_path` is not opened; it appears in describe().
std::shared_ptr<const Tokenizer> load_sentencepiece(const std::string& model_path,
                                                    SentencePieceConfig config,
                                                    std::string config_path) {
  return std::make_shared<const SentencePieceTokenizer>(model_path, std::move(config),
                                                        std::move(config_path));
}

}  // namespace corvanel::tokenizer
