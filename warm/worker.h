// A warm server's worker: a Java VM the launcher started with the task
// loaded (LAUNCHER --warm-worker TASK), a child of the server, with its
// socket, the pipe of its standard output and error, and the glue's report
// pipe.
#ifndef MORV_WARM_WORKER_H
#define MORV_WARM_WORKER_H

#include <sys/types.h>

#include <string>

#include "request.h"
#include "vm_end.h"

namespace morv::warm {

enum class WorkerState { starting, ready, running, ending };

struct Worker {
  pid_t pid = -1;
  int link = -1;     // the server's end of its socket
  int output = -1;   // its standard output and error
  int reports = -1;  // the glue's report pipe
  WorkerState state = WorkerState::starting;
  std::string key;
  RunRequest start;   // what it was started with (a fresh worker's next is started so)
  int bits = 0;       // its word size
  int runs = 0;
  long long deadline_ms = 0;  // starting: its bound to be ready; ending: its SIGKILL
  long long used_ms = 0;      // its last run's end, for the least recently used
  std::string before_ready;   // what the launcher and the VM wrote before ready
  std::string crash_log;      // from ready
  int keep_logs = 0;
  morv::vm_end::Reports records;
  int caller = -1;             // the connection whose run it serves, or will once ready
  bool signal_passed = false;  // a signal was sent on to it during that run
};

// Starts a worker for REQUEST (its folder, umask, limits and environment).
// False (errno set) when it could not be started; a start that fails in
// the child shows as the worker's end before ready.
bool start_worker(const RunRequest& request, Worker& worker);

// The word size of the task file at PATH (32 or 64), 0 when not an ELF file.
int word_size_of(const std::string& path);

}  // namespace morv::warm

#endif
