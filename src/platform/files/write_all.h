#pragma once
// Writing a whole buffer to a file descriptor, past short writes and
// signals.
#include <cstddef>
#include <string_view>

namespace corvanel::files {

// What became of a write: how many bytes went out, and 0 or the errno of
// the write that stopped it (ENOSPC when the system took no byte without
// saying why).
struct WriteOutcome {
  std::size_t written = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// Writes all of `data` to `fd`, repeating after short writes and EINTR;
// stops at the first other failure. Blocks while `fd` blocks.
WriteOutcome write_all(int fd, std::string_view data);

}  // namespace corvanel::files
