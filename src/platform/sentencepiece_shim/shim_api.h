#pragma once
// The C interface of libcorvanel_sentencepiece.so, the one module that links
// the SentencePiece library. Debian's libsentencepiece carries its own copy
// of the protocol-buffer runtime (3.14) and exports its symbols, while
// libtorch brings the system one (3.21): both in one link namespace bind
// each other's internals and the process dies at load. So the module is
// loaded into a link namespace of its own (dlmopen, see
// platform/tokenizer/sentencepiece_tokenizer.cpp), and only plain C types
// cross the boundary: each namespace has its own C++ runtime and heap.
#include <cstddef>

extern "C" {

// A loaded model, or nullptr with the reason in `error` (NUL-terminated,
// cut to `error_size`). No function here lets an exception out: a failure
// of the library, a thrown one included, is a return value.
void* corvanel_spm_load(const char* path, char* error, std::size_t error_size);
void corvanel_spm_free(void* model);
int corvanel_spm_piece_size(const void* model);
int corvanel_spm_unk_id(const void* model);
// Encodes `size` bytes of UTF-8 at `text`: writes at most `capacity` ids to
// `out` and returns how many there are (call again with a larger buffer when
// that is more than `capacity`), or -1 with the reason in `error`.
// Thread-safe.
long corvanel_spm_encode(const void* model, const char* text, std::size_t size, int* out,
                         std::size_t capacity, char* error, std::size_t error_size);
}
