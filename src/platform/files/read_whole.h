#pragma once
// Reading a whole file into memory, with a typed failure that says which
// file and why; each caller turns the failure into its own message.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace corvanel::files {

enum class ReadProblem {
  kMissing,     // no such file (ENOENT, ENOTDIR)
  kNotRegular,  // a directory, a device, a pipe...
  kTooLarge,    // more bytes than the caller accepts
  kCannotOpen,  // open(2) refused it: `error` says why
  kReadFailed,  // read(2) failed part-way: `error` says why
};

struct ReadError {
  std::string path;
  ReadProblem problem = ReadProblem::kReadFailed;
  int error = 0;  // errno, or 0

  // "missing", "not a regular file", "larger than N bytes", or the system's
  // text of `error`.
  std::string reason() const;
};

struct ReadOutcome {
  std::optional<std::string> text;  // set on success
  ReadError failure;                // meaningful without text

  bool ok() const { return text.has_value(); }
};

inline constexpr std::uintmax_t kAnySize = std::numeric_limits<std::uintmax_t>::max();

// The bytes of the regular file at `path`, or why not. Retries on EINTR.
// `max_bytes` refuses a larger file before reading it.
ReadOutcome read_whole(const std::string& path, std::uintmax_t max_bytes = kAnySize);

}  // namespace corvanel::files
