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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "exit_codes.h"
#include "crash_texts.h"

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

// What the report pipe said of the run in progress.
struct Run {
  bool begun = false;      // a begin with no end after it
  bool reported = false;   // the glue printed the crash line itself
  bool signals = false;    // the batch reads its signals from the pipe
  char task[2 * PATH_MAX + 1] = "";
  char entry[1024] = "";
  char remove[2 * PATH_MAX + 1] = "";
};
Run run;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One field of a begin record: "-" is empty. False for a malformed one.
bool unhex(const char* from, const char* to, char* out, size_t size) {
  out[0] = '\0';
  if (to - from == 1 && *from == '-') return true;
  if ((to - from) % 2 != 0 || static_cast<size_t>(to - from) / 2 >= size) return false;
  size_t n = 0;
  for (const char* at = from; at < to; at += 2) {
    const int high = hex_digit(at[0]), low = hex_digit(at[1]);
    if (high < 0 || low < 0) return false;
    out[n++] = static_cast<char>(high * 16 + low);
  }
  out[n] = '\0';
  return true;
}

bool begin_record(const char* line) {
  const char* fields[3][2];
  const char* at = line;
  for (auto& field : fields) {
    if (*at != ' ') return false;
    field[0] = ++at;
    while (*at && *at != ' ') at++;
    field[1] = at;
  }
  if (*at) return false;
  return unhex(fields[0][0], fields[0][1], run.task, sizeof run.task) &&
         unhex(fields[1][0], fields[1][1], run.entry, sizeof run.entry) &&
         unhex(fields[2][0], fields[2][1], run.remove, sizeof run.remove);
}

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

void record(const char* line) {
  if (std::strncmp(line, "begin", 5) == 0) {
    run.reported = false;
    run.begun = begin_record(line + 5);
  } else if (std::strcmp(line, "end") == 0) {
    run.begun = false;
  } else if (std::strcmp(line, "reported") == 0) {
    run.reported = true;
  } else if (std::strcmp(line, "signals") == 0 && !run.signals) {
    run.signals = true;
    for (int i = 0; i < held_count; i++) to_signal_pipe(held[i]);
    held_count = 0;
  }
}

// The report pipe's bytes, cut into lines; a line too long for the buffer
// is dropped whole.
char pending[3 * PATH_MAX + 4096];
size_t pending_length = 0;
bool dropping = false;

void take(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (bytes[i] == '\n') {
      pending[pending_length] = '\0';
      if (!dropping) record(pending);
      pending_length = 0;
      dropping = false;
    } else if (pending_length + 1 < sizeof pending) {
      pending[pending_length++] = bytes[i];
    } else {
      dropping = true;
    }
  }
}

// Reads what is there; false at the pipe's end.
bool read_reports(int fd) {
  char bytes[4096];
  for (;;) {
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got > 0) {
      take(bytes, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

void pass_on(pid_t vm, bool batch) {
  for (int i = 0; i < kForwardedCount; i++) {
    const int sig = kForwarded[i];
    const int by_process = sent_by_process[i], by_terminal = sent_by_terminal[i];
    sent_by_process[i] = 0;
    sent_by_terminal[i] = 0;
    for (int n = 0; n < by_process + by_terminal; n++) {
      any_signal = true;
      if (run.signals) {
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

// -XX:ErrorFile's form: %p the process id, %% a percent sign.
void crash_log_of(const char* pattern, pid_t vm, char* out, size_t size) {
  size_t n = 0;
  for (const char* at = pattern; *at && n + 24 < size; at++) {
    if (at[0] == '%' && at[1] == 'p') {
      n += static_cast<size_t>(std::snprintf(out + n, size - n, "%d", static_cast<int>(vm)));
      at++;
    } else if (at[0] == '%' && at[1] == '%') {
      out[n++] = '%';
      at++;
    } else {
      out[n++] = *at;
    }
  }
  out[n] = '\0';
}

bool is_forwarded(int sig) {
  for (int forwarded : kForwarded) {
    if (forwarded == sig) return true;
  }
  return false;
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// As the glue does: only a regular file, never what a link's name stands for.
void remove_results() {
  struct stat info;
  if (run.remove[0] && lstat(run.remove, &info) == 0 && S_ISREG(info.st_mode)) unlink(run.remove);
}

// Any signal's name, for the line of a process killed by one.
const char* any_signal_name(int sig) {
  const char* name = sigabbrev_np(sig);
  static char named[32];
  if (name) std::snprintf(named, sizeof named, "SIG%s", name);
  else std::snprintf(named, sizeof named, "signal %d", sig);
  return named;
}

// The glue's crash line, for a crash it could not report.
[[noreturn]] void crashed(int sig, const Options& options, pid_t vm) {
  std::fprintf(stderr, "%s%s%s%s%s%s", kProgram, crash_texts::kTask, base_name(run.task), crash_texts::kEntry,
               run.entry, crash_texts::kCrashedWith);
  std::fputs(crash_texts::signal_text(sig), stderr);
  char log[2 * PATH_MAX];
  crash_log_of(options.crash_log, vm, log, sizeof log);
  struct stat info;
  if (!log[0]) {
    std::fputs("; no crash log is kept", stderr);
  } else if (stat(log, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    std::fprintf(stderr, "; the Java VM's crash log is %s", log);
  } else {
    // The glue makes the log ready before the VM writes it.
    if (options.keep_logs > 0 && lstat(log, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      unlink(log);
    }
    std::fputs("; the Java VM wrote no crash log", stderr);
  }
  std::fputs("\n", stderr);
  std::exit(MORV_EXIT_CRASHED);
}

[[noreturn]] void ended(int status) {
  std::fprintf(stderr, "%s%s%s%s%s, ended the process before it returned", kProgram, crash_texts::kTask,
               base_name(run.task), crash_texts::kEntry, run.entry);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code > 128 && is_forwarded(code - 128)) {
    // The Java VM's own end on a signal that reached it but not this process.
    std::fprintf(stderr, ": the Java VM ended on %s, sent to it while the task ran", any_signal_name(code - 128));
  } else if (WIFEXITED(status)) {
    std::fprintf(stderr, ", with exit status %d (_exit, or an exit the glue could not catch as it catches STOP)",
                 code);
  } else {
    std::fprintf(stderr, ": the process was killed by %s while the task ran (by the task itself or from outside)",
                 any_signal_name(WTERMSIG(status)));
  }
  std::fputs(WIFEXITED(status) && !(code > 128 && is_forwarded(code - 128))
                 ? "; no results were written (end a task with RETURN)\n"
                 : "; no results were written\n",
             stderr);
  std::exit(MORV_EXIT_STOPPED);
}

// Ends as the VM did: its exit code, or its signal raised here.
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) std::exit(WEXITSTATUS(status));
  const int sig = WTERMSIG(status);
  const struct rlimit no_core {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  std::exit(128 + sig);
}

// A pipe's end above the standard descriptors: one of them closed when this
// process started stays closed for the VM, not taken by a pipe.
bool above_standard(int* fd) {
  if (*fd > STDERR_FILENO) return true;
  const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  close(*fd);
  *fd = moved;
  return true;
}

bool pipe_above_standard(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  return above_standard(&ends[0]) && above_standard(&ends[1]);
}

bool is_fault(int sig) { return crash_texts::signal_text(sig) != nullptr; }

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

  int reports = report[0];
  int status = 0;
  for (;;) {
    pass_on(vm, options.batch);
    if (child_changed) {
      child_changed = 0;
      const pid_t ended_pid = waitpid(vm, &status, WNOHANG);
      if (ended_pid == vm) break;
    }
    struct pollfd watch = {reports, POLLIN, 0};
    const int ready = ppoll(&watch, reports >= 0 ? 1 : 0, nullptr, &waiting);
    if (ready > 0 && !read_reports(reports)) {
      // Closed by the VM: only its end is left to wait for.
      close(reports);
      reports = -1;
    }
  }
  // Whatever the VM wrote is in the pipe by now (a process it started may
  // still hold the pipe open: what is there, not its end).
  if (reports >= 0) read_reports(reports);

  const bool in_run = run.begun && !run.reported;
  if (in_run) remove_results();
  // A VM ended by a signal that was sent to end it ends the same way.
  if (in_run && !any_signal) {
    if (WIFSIGNALED(status) && is_fault(WTERMSIG(status))) crashed(WTERMSIG(status), options, vm);
    ended(status);
  }
  end_as(status);
}
