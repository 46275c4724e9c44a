// libcorvanel_sentencepiece.so: see shim_api.h.
#include <sentencepiece_processor.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "shim_api.h"

namespace {

// Allocates nothing, so that a handler of std::bad_alloc can call it.
void set_error(char* error, std::size_t error_size, std::string_view text) noexcept {
  if (error == nullptr || error_size == 0) return;
  const std::size_t n = std::min(text.size(), error_size - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

}  // namespace

extern "C" {

// No exception crosses the C boundary: the caller runs another C++ runtime
// (shim_api.h), where an exception from here would meet no handler it knows
// and end the process. A hostile or truncated model file may make the
// library throw (std::bad_alloc for a length it believes, or anything
// else): that is reported as a refused file is.
__attribute__((visibility("default"))) void* corvanel_spm_load(const char* path, char* error,
                                                               std::size_t error_size) {
  std::unique_ptr<sentencepiece::SentencePieceProcessor> processor;
  try {
    processor = std::make_unique<sentencepiece::SentencePieceProcessor>();
    const sentencepiece::util::Status status = processor->Load(std::string_view(path));
    if (!status.ok()) {
      set_error(error, error_size, status.ToString());
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    set_error(error, error_size, "out of memory");
    return nullptr;
  } catch (const std::exception& e) {
    set_error(error, error_size, e.what());
    return nullptr;
  } catch (...) {
    set_error(error, error_size, "the SentencePiece library failed without a reason");
    return nullptr;
  }
  return processor.release();
}

__attribute__((visibility("default"))) void corvanel_spm_free(void* model) {
  delete static_cast<sentencepiece::SentencePieceProcessor*>(model);
}

__attribute__((visibility("default"))) int corvanel_spm_piece_size(const void* model) {
  return static_cast<const sentencepiece::SentencePieceProcessor*>(model)->GetPieceSize();
}

__attribute__((visibility("default"))) int corvanel_spm_unk_id(const void* model) {
  return static_cast<const sentencepiece::SentencePieceProcessor*>(model)->unk_id();
}

__attribute__((visibility("default"))) long corvanel_spm_encode(const void* model, const char* text,
                                                                std::size_t size, int* out,
                                                                std::size_t capacity, char* error,
                                                                std::size_t error_size) {
  try {
    std::vector<int> ids;
    const sentencepiece::util::Status status =
        static_cast<const sentencepiece::SentencePieceProcessor*>(model)->Encode(
            std::string_view(text, size), &ids);
    if (!status.ok()) {
      set_error(error, error_size, status.ToString());
      return -1;
    }
    std::copy_n(ids.begin(), std::min(ids.size(), capacity), out);
    return static_cast<long>(ids.size());
  } catch (const std::exception& e) {
    set_error(error, error_size, e.what());
    return -1;
  } catch (...) {
    set_error(error, error_size, "the SentencePiece library failed without a reason");
    return -1;
  }
}
}
