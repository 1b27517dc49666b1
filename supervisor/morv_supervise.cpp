// morv-supervise: the parent of a single run's or a batch's Java VM. The
// launcher execs it in its own place; it starts the VM, passes on the
// signals a shell or a scheduler sends, and when the VM ends says what the
// glue could not: that a task ended the process (exit, _exit, a signal of
// its own) or crashed past the glue's reach. It then ends as the VM did.
//
//   morv-supervise [--batch] [--preload LIST] [--crash-log PATTERN] [--keep-logs N] -- JAVA ARG...
//
// --preload is the VM's LD_PRELOAD (libjsig), which is not this program's.
//
// The VM learns of it from MORV_SUPERVISOR="PID REPORT_FD SIGNAL_FD"; the
// glue writes one record a line to the report pipe (begin, end, reported),
// a batch says "signals" there and reads the signals it should act on, one
// number a line, from the signal pipe.
//
// Signals are blocked but while the loop waits in ppoll, so that handlers
// only note them and everything else happens in the loop.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "descriptors.h"
#include "exit_codes.h"
#include "vm_end.h"

namespace {

constexpr const char* kProgram = "morv-run";
// The signals a shell, a terminal or a scheduler sends to end a run.
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kForwardedCount = sizeof kForwarded / sizeof kForwarded[0];

// Noted by the handlers, read by the loop.
volatile sig_atomic_t sent_by_process[kForwardedCount];
volatile sig_atomic_t sent_by_terminal[kForwardedCount];
volatile sig_atomic_t child_changed = 0;

void on_forwarded(int sig, siginfo_t* info, void*) {
  for (int i = 0; i < kForwardedCount; i++) {
    if (kForwarded[i] != sig) continue;
    if (info && info->si_code == SI_KERNEL) sent_by_terminal[i] = sent_by_terminal[i] + 1;
    else sent_by_process[i] = sent_by_process[i] + 1;
  }
}

void on_child(int) { child_changed = 1; }

struct Options {
  bool batch = false;
  const char* preload = nullptr;
  const char* crash_log = "";  // -XX:ErrorFile's pattern; empty: none kept
  int keep_logs = 0;           // above 0: the log's folder is the launcher's own
  char** java = nullptr;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "%s: morv-supervise is started by morv-run: morv-supervise [--batch] [--preload LIST] [--crash-log PATTERN] "
               "[--keep-logs N] -- JAVA ARG...\n",
               kProgram);
  std::exit(MORV_EXIT_USAGE);
}

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; i++) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--batch") == 0) {
      options.batch = true;
    } else if (std::strcmp(argv[i], "--preload") == 0 && i + 1 < argc) {
      options.preload = argv[++i];
    } else if (std::strcmp(argv[i], "--crash-log") == 0 && i + 1 < argc) {
      options.crash_log = argv[++i];
    } else if (std::strcmp(argv[i], "--keep-logs") == 0 && i + 1 < argc) {
      options.keep_logs = std::atoi(argv[++i]);
    } else {
      usage();
    }
  }
  if (i + 1 >= argc) usage();
  options.java = argv + i + 1;
  return options;
}

// The report pipe's records of the VM.
morv::vm_end::Reports reports;

// Signals a batch has not yet asked for, in the order they came.
int held[64];
int held_count = 0;
int signal_pipe = -1;
bool any_signal = false;

void to_signal_pipe(int sig) {
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%d\n", sig);
  // Never blocks: a VM that does not read is one that no longer needs it.
  while (write(signal_pipe, line, length) < 0 && errno == EINTR) {
  }
}

// A batch asked for its signals: those held until then go to it now.
bool signals_on = false;

bool read_reports(int fd) {
  const bool open = reports.read_from(fd);
  if (reports.signals_asked() && !signals_on) {
    signals_on = true;
    for (int i = 0; i < held_count; i++) to_signal_pipe(held[i]);
    held_count = 0;
  }
  return open;
}

void pass_on(pid_t vm, bool batch) {
  for (int i = 0; i < kForwardedCount; i++) {
    const int sig = kForwarded[i];
    const int by_process = sent_by_process[i], by_terminal = sent_by_terminal[i];
    sent_by_process[i] = 0;
    sent_by_terminal[i] = 0;
    for (int n = 0; n < by_process + by_terminal; n++) {
      any_signal = true;
      if (signals_on) {
        to_signal_pipe(sig);
      } else if (batch) {
        if (held_count < static_cast<int>(sizeof held / sizeof held[0])) held[held_count++] = sig;
      } else if (n < by_process) {
        // A terminal's SIGINT reached the whole foreground group, the VM too.
        kill(vm, sig);
      }
    }
  }
}

bool pipe_above_standard(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  return morv::descriptors::above_standard(ends[0]) && morv::descriptors::above_standard(ends[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);

  // The VM gets the signal state this process was given: what was ignored
  // stays ignored (a job started with &), the rest is the default.
  sigset_t given_mask;
  sigprocmask(SIG_SETMASK, nullptr, &given_mask);
  struct sigaction given_pipe, given_quit, given_child, given_forwarded[kForwardedCount];
  sigaction(SIGPIPE, nullptr, &given_pipe);
  sigaction(SIGQUIT, nullptr, &given_quit);
  sigaction(SIGCHLD, nullptr, &given_child);
  for (int i = 0; i < kForwardedCount; i++) sigaction(kForwarded[i], nullptr, &given_forwarded[i]);

  sigset_t watched = given_mask;
  for (int sig : kForwarded) sigaddset(&watched, sig);
  sigaddset(&watched, SIGCHLD);
  sigset_t waiting = given_mask;
  for (int sig : kForwarded) sigdelset(&waiting, sig);
  sigdelset(&waiting, SIGCHLD);
  sigprocmask(SIG_SETMASK, &watched, nullptr);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = on_forwarded;
  for (int i = 0; i < kForwardedCount; i++) {
    if (given_forwarded[i].sa_handler != SIG_IGN) sigaction(kForwarded[i], &action, nullptr);
  }
  action.sa_flags = SA_NOCLDSTOP;
  action.sa_handler = on_child;
  sigaction(SIGCHLD, &action, nullptr);
  // The terminal's SIGQUIT reaches the VM itself, which prints its threads
  // and goes on: this process must not end on it.
  action.sa_flags = 0;
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);

  int report[2], signals[2], exec_failed[2];
  if (!pipe_above_standard(report) || !pipe_above_standard(signals) || !pipe_above_standard(exec_failed)) {
    std::fprintf(stderr, "%s: cannot start the Java VM: %s; raise the limit of open files (ulimit -n)\n", kProgram,
                 strerror(errno));
    return MORV_EXIT_NO_JVM;
  }
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  fcntl(signals[1], F_SETFL, O_NONBLOCK);
  signal_pipe = signals[1];
  char link[64];
  std::snprintf(link, sizeof link, "%d %d %d", static_cast<int>(getpid()), report[1], signals[0]);
  setenv("MORV_SUPERVISOR", link, 1);
  if (options.preload) setenv("LD_PRELOAD", options.preload, 1);

  const pid_t self = getpid();
  const pid_t vm = fork();
  if (vm < 0) {
    std::fprintf(stderr, "%s: cannot start the Java VM: %s\n", kProgram, strerror(errno));
    return MORV_EXIT_NO_JVM;
  }
  if (vm == 0) {
    sigaction(SIGPIPE, &given_pipe, nullptr);
    sigaction(SIGQUIT, &given_quit, nullptr);
    sigaction(SIGCHLD, &given_child, nullptr);
    for (int i = 0; i < kForwardedCount; i++) sigaction(kForwarded[i], &given_forwarded[i], nullptr);
    // The VM goes with this process, as it went with the launcher before:
    // a SIGKILL sent here must not leave it running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self) _exit(MORV_EXIT_NO_JVM);
    fcntl(report[1], F_SETFD, 0);
    fcntl(signals[0], F_SETFD, 0);
    sigprocmask(SIG_SETMASK, &given_mask, nullptr);
    execvp(options.java[0], options.java);
    const int error = errno;
    while (write(exec_failed[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(MORV_EXIT_NO_JVM);
  }
  close(report[1]);
  close(signals[0]);
  close(exec_failed[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(exec_failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(exec_failed[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    std::fprintf(stderr, "%s: cannot run the Java VM '%s': %s; set MORV_JAVA to a java of the task's word size\n",
                 kProgram, options.java[0], strerror(error));
    waitpid(vm, nullptr, 0);
    return MORV_EXIT_NO_JVM;
  }

  int report_fd = report[0];
  int status = 0;
  for (;;) {
    pass_on(vm, options.batch);
    if (child_changed) {
      child_changed = 0;
      const pid_t ended_pid = waitpid(vm, &status, WNOHANG);
      if (ended_pid == vm) break;
    }
    struct pollfd watch = {report_fd, POLLIN, 0};
    const int ready = ppoll(&watch, report_fd >= 0 ? 1 : 0, nullptr, &waiting);
    if (ready > 0 && !read_reports(report_fd)) {
      // Closed by the VM: only its end is left to wait for.
      close(report_fd);
      report_fd = -1;
    }
  }
  // Whatever the VM wrote is in the pipe by now (a process it started may
  // still hold the pipe open: what is there, not its end).
  if (report_fd >= 0) read_reports(report_fd);

  const morv::vm_end::CrashLog log{options.crash_log, options.keep_logs};
  morv::vm_end::end_as(morv::vm_end::decide(reports, status, any_signal, log, vm, STDERR_FILENO));
}
