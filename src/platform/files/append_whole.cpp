#include "platform/files/append_whole.h"

#include "platform/files/write_all.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace corvanel::files {

AppendOutcome append_whole(int fd, std::string_view data) {
  AppendOutcome outcome;
  const WriteOutcome write = write_all(fd, data);
  outcome.error = write.error;
  const std::size_t written = write.written;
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
