#include "platform/files/append_whole.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace corvanel::files {

AppendOutcome append_whole(int fd, std::string_view data) {
  AppendOutcome outcome;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outcome.error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (outcome.ok() || written == 0) return outcome;
  // The file ends with the fragment: O_APPEND and a single writer put it there.
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    outcome.cut_error = errno;
  } else if (static_cast<std::size_t>(now.st_size) < written) {
    outcome.cut_error = EINVAL;  // not a plain file: nothing to cut
  } else if (::ftruncate(fd, now.st_size - static_cast<off_t>(written)) != 0) {
    outcome.cut_error = errno;
  }
  return outcome;
}

}  // namespace corvanel::files
