// Records of the report pipe, one write() each: the begin record is made
// before the entry is called, so that nothing in a signal handler allocates.
#include "supervisor_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace supervisor_link {
namespace {

constexpr int kUnknown = -2;
int report_fd = kUnknown;  // -1: no supervisor of this process's
std::string begin_record;

// MORV_SUPERVISOR="PID REPORT_FD SIGNAL_FD", this process's only when PID
// is its parent: a grandchild inherits the variable, not the pipe.
// Read once, before the first run's entry, and then dropped: the processes
// a task starts get the user's environment (user_environment.h).
int find_report_fd() {
  const char* link = std::getenv("MORV_SUPERVISOR");
  long pid = 0;
  int fd = -1, signal_fd = -1;
  char rest = 0;
  const int read = link ? std::sscanf(link, "%ld %d %d%c", &pid, &fd, &signal_fd, &rest) : 0;
  unsetenv("MORV_SUPERVISOR");
  if (read != 3) return -1;
  struct stat info;
  if (pid != static_cast<long>(getppid()) || fd < 0 || fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  // Not for the processes a task may start.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

void add_field(std::string& record, const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  record += ' ';
  if (bytes.empty()) record += '-';
  for (unsigned char c : bytes) {
    record += digits[c >> 4];
    record += digits[c & 15];
  }
}

void send(const char* record, std::size_t length) {
  if (report_fd < 0) return;
  while (write(report_fd, record, length) < 0 && errno == EINTR) {
  }
}

}  // namespace

void run_begins(const std::string& task, const std::string& entry, const std::string& remove_on_crash) {
  if (report_fd == kUnknown) report_fd = find_report_fd();
  if (report_fd < 0) return;
  begin_record = "begin";
  add_field(begin_record, task);
  add_field(begin_record, entry);
  add_field(begin_record, remove_on_crash);
  begin_record += '\n';
  send(begin_record.data(), begin_record.size());
}

void run_ends() {
  static const char record[] = "end\n";
  send(record, sizeof record - 1);
}

void crash_reported() {
  static const char record[] = "reported\n";
  send(record, sizeof record - 1);
}

}  // namespace supervisor_link
