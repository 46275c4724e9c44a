/*
 * Repeats write until all bytes are taken or one fails, keeping the count written so far.
 */
#include "platform/files/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace corvanel::files {

WriteOutcome write_all(int fd, std::string_view data) {
  WriteOutcome outcome;
  while (outcome.written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + outcome.written, data.size() - outcome.written);
    if (n < 0 && errno == EINTR) continue;
    // Zero sets no errno; stopping here avoids an endless loop.
    if (n <= 0) {
      outcome.error = n < 0 ? errno : ENOSPC;
      break;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

}  // namespace corvanel::files
