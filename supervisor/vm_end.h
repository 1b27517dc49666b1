// How a run ends when its Java VM ends: what the glue's records on the
// report pipe said of the run in progress, and from them and the VM's wait
// status the line to tell and the end to take. The supervisor (one VM) and
// the warm server (one per worker) use it alike.
#ifndef MORV_SUPERVISOR_VM_END_H
#define MORV_SUPERVISOR_VM_END_H

#include <sys/types.h>

#include <climits>
#include <cstddef>

namespace morv::vm_end {

// The report pipe of one VM: its records (begin, end, reported, signals),
// one a line.
class Reports {
 public:
  // Reads what is there (the pipe is non-blocking); false at its end.
  bool read_from(int fd);
  // Takes bytes of the pipe, as read.
  void take(const char* bytes, size_t count);

  // A run has begun and not ended, and the glue did not print its crash line.
  bool in_run() const { return begun_ && !reported_; }
  // A batch asked for the signals meant for it.
  bool signals_asked() const { return signals_; }
  const char* task() const { return task_; }
  const char* entry() const { return entry_; }

  // The older results file the run was to replace, as the glue removes it
  // at a crash: only a regular file, never what a link's name stands for.
  void remove_results() const;

 private:
  void record(const char* line);
  bool begin_record(const char* fields);

  bool begun_ = false;
  bool reported_ = false;
  bool signals_ = false;
  char task_[2 * PATH_MAX + 1] = "";
  char entry_[1024] = "";
  char remove_[2 * PATH_MAX + 1] = "";
  // The bytes of a line not yet ended; a line too long for them is dropped whole.
  char pending_[3 * PATH_MAX + 4096];
  size_t pending_length_ = 0;
  bool dropping_ = false;
};

// The launcher's crash log: -XX:ErrorFile's pattern (%p the process id; ""
// for none kept) and how many logs it keeps (above 0: the log's folder is
// the launcher's own).
struct CrashLog {
  const char* pattern = "";
  int keep = 0;
};

// How the caller of the run ends: with an exit status, or of a signal.
struct Ending {
  bool by_signal = false;
  int number = 0;
};

// The run's end, once the VM (process VM) ended with WAIT_STATUS and its
// reports are all read. SIGNAL_PASSED: a signal was sent on to end it. A run
// the glue did not see to its end is told on LINE_FD (and its older results
// file removed); otherwise the run ends as the VM did.
Ending decide(const Reports& reports, int wait_status, bool signal_passed, const CrashLog& log, pid_t vm,
              int line_fd);

// Ends this process so: the exit status, or the signal's default action
// (no core dump).
[[noreturn]] void end_as(const Ending& ending);

}  // namespace morv::vm_end

#endif
