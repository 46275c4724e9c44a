#pragma once
// Appending a record to a file as one unit: whole or not at all.
#include <string_view>

namespace corvanel::files {

// What became of an append. `error` is 0 or the errno of the write that
// failed; `cut_error` is 0 or the errno of the failed attempt to remove the
// part that was written before the failure.
struct AppendOutcome {
  int error = 0;
  int cut_error = 0;
  bool ok() const { return error == 0; }
};

// Writes all of `data` to `fd`, a file open with O_APPEND whose only writer
// is the caller (it holds whatever lock guards the file). When a write
// fails part-way (disk full, file-size limit), the bytes already written
// are cut off again, so that no fragment stays for the next record to be
// glued onto. Retries on EINTR. Nothing to cut for files that cannot be
// truncated (/dev/full): `cut_error` then says so.
AppendOutcome append_whole(int fd, std::string_view data);

}  // namespace corvanel::files
