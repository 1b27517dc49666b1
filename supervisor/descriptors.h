// What the supervisor and the warm server do with descriptors alike.
#ifndef MORV_SUPERVISOR_DESCRIPTORS_H
#define MORV_SUPERVISOR_DESCRIPTORS_H

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace morv::descriptors {

// Moves FD above the standard descriptors, close-on-exec: one of them that
// was closed when this process started stays closed for a child, not taken
// by a pipe. False, FD left as it was, when it cannot be moved.
inline bool above_standard(int& fd) {
  if (fd > STDERR_FILENO) return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  close(fd);
  fd = moved;
  return true;
}

// Writes all of BYTES, as far as FD takes them.
inline void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace morv::descriptors

#endif
