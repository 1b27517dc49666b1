/*
 * Rebuilds a VM's run state from the pipe's byte stream and turns that state and the wait status
 * into an ending. Bytes go from read_from through take, which cuts them into lines, to record,
 * which sets the flags and the decoded fields. Once the pipe is drained and the VM has been waited
 * for, decide reads that state: an unfinished run loses its older results file and, unless a
 * signal was passed on, gets a line and a fixed exit code. end_as then carries out the result and
 * does not return.
 */
#include "vm_end.h"

#include "descriptors.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crash_texts.h"
#include "exit_codes.h"

namespace morv::vm_end {
namespace {

constexpr const char* kProgram = "morv-run";
// The signals a shell, a terminal or a scheduler sends to end a run.
constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP};

// Takes lower-case digits only: 'f' gives 15, while 'F' gives -1 and makes unhex refuse the whole
// field.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One field of a begin record: "-" is empty. False for a malformed one.
bool unhex(const char* from, const char* to, char* out, size_t size) {
  out[0] = '\0';
  if (to - from == 1 && *from == '-') return true;
  // Two digits make one byte, and the bytes must leave room for the NUL: with a size of 4,
  // "616263" fits as "abc" and "61626364" is refused.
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

bool is_ending_signal(int sig) {
  for (int ending : kEnding) {
    if (ending == sig) return true;
  }
  return false;
}

// decide asks this before it calls crash_line, which appends signal_text's result to a string and
// so needs it not to be null.
bool is_fault(int sig) { return crash_texts::signal_text(sig) != nullptr; }

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Any signal's name, for the line of a process killed by one.
std::string any_signal_name(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

// -XX:ErrorFile's form: %p the process id, %% a percent sign.
std::string crash_log_of(const char* pattern, pid_t vm) {
  std::string log;
  // For process 4321, "vm_%p.log" gives "vm_4321.log". "%%p" gives "%p", because the pair is
  // consumed before the p is seen. A lone percent sign is copied as it is.
  for (const char* at = pattern; *at; at++) {
    if (at[0] == '%' && at[1] == 'p') {
      log += std::to_string(static_cast<int>(vm));
      at++;
    } else if (at[0] == '%' && at[1] == '%') {
      log += '%';
      at++;
    } else {
      log += *at;
    }
  }
  return log;
}

std::string task_words(const Reports& reports) {
  return std::string(kProgram) + crash_texts::kTask + base_name(reports.task()) + crash_texts::kEntry +
         reports.entry();
}

// The glue's crash line, for a crash it could not report.
std::string crash_line(const Reports& reports, int sig, const CrashLog& crash_log, pid_t vm) {
  std::string line = task_words(reports) + crash_texts::kCrashedWith + crash_texts::signal_text(sig);
  const std::string log = crash_log_of(crash_log.pattern, vm);
  struct stat info;
  if (log.empty()) {
    line += crash_texts::kNoLogKept;
  } else if (stat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    line += crash_texts::kLogIs + log;
  } else {
    // The glue makes the log ready before the VM writes it.
    if (crash_log.keep > 0 && lstat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      // lstat does not follow a link, so what goes is an empty regular file under that very name,
      // and only where keep is above 0.
      unlink(log.c_str());
    }
    line += crash_texts::kNoLogWritten;
  }
  return line + "\n";
}

// A task that ended the process before it returned.
std::string ended_line(const Reports& reports, int status) {
  std::string line = task_words(reports) + ", ended the process before it returned";
  // The -1 of a killed process keeps the next test false. An exit status of 143 passes it: 143 -
  // 128 is 15, which is SIGTERM.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const bool vm_on_signal = code > 128 && is_ending_signal(code - 128);
  if (vm_on_signal) {
    // The Java VM's own end on a signal that reached it but not its parent.
    line += ": the Java VM ended on " + any_signal_name(code - 128) + ", sent to it while the task ran";
  } else if (WIFEXITED(status)) {
    line += ", with exit status " + std::to_string(code) +
            " (_exit, or an exit the glue could not catch as it catches STOP)";
  } else {
    line += ": the process was killed by " + any_signal_name(WTERMSIG(status)) +
            " while the task ran (by the task itself or from outside)";
  }
  // The advice to use RETURN is given only when the exit was not the VM's answer to a signal.
  line += WIFEXITED(status) && !vm_on_signal ? "; no results were written (end a task with RETURN)\n"
                                              : "; no results were written\n";
  return line;
}

}  // namespace

bool Reports::read_from(int fd) {
  char bytes[4096];
  for (;;) {
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got > 0) {
      take(bytes, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means that the pipe is empty for now but still open, so the caller should come back.
    // Any other error is treated like the end of the pipe.
    return got < 0 && errno == EAGAIN;
  }
}

// A record may be split over several reads, so its start waits in pending_ until the newline
// comes. One place is kept for the NUL, and after an overflow everything up to the next newline is
// skipped, so no shortened record is acted on.
void Reports::take(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (bytes[i] == '\n') {
      pending_[pending_length_] = '\0';
      if (!dropping_) record(pending_);
      pending_length_ = 0;
      dropping_ = false;
    } else if (pending_length_ + 1 < sizeof pending_) {
      pending_[pending_length_++] = bytes[i];
    } else {
      dropping_ = true;
    }
  }
}

void Reports::record(const char* line) {
  if (std::strncmp(line, "begin", 5) == 0) {
    // A new run clears the mark of the one before; otherwise its own crash would count as already
    // reported. A malformed begin leaves begun_ false.
    reported_ = false;
    begun_ = begin_record(line + 5);
  } else if (std::strcmp(line, "end") == 0) {
    begun_ = false;
  } else if (std::strcmp(line, "reported") == 0) {
    reported_ = true;
  } else if (std::strcmp(line, "signals") == 0) {
    signals_ = true;
  }
}

bool Reports::begin_record(const char* line) {
  const char* fields[3][2];
  const char* at = line;
  for (auto& field : fields) {
    // Each of the three fields needs its own leading space, and the line must stop after the
    // third; a fourth field makes the record malformed.
    if (*at != ' ') return false;
    field[0] = ++at;
    while (*at && *at != ' ') at++;
    field[1] = at;
  }
  if (*at) return false;
  return unhex(fields[0][0], fields[0][1], task_, sizeof task_) &&
         unhex(fields[1][0], fields[1][1], entry_, sizeof entry_) &&
         unhex(fields[2][0], fields[2][1], remove_, sizeof remove_);
}

void Reports::remove_results() const {
  struct stat info;
  if (remove_[0] && lstat(remove_, &info) == 0 && S_ISREG(info.st_mode)) unlink(remove_);
}

Ending decide(const Reports& reports, int wait_status, bool signal_passed, const CrashLog& log, pid_t vm,
              int line_fd) {
  const bool in_run = reports.in_run();
  // This comes before the signal test, so a run ended by a passed-on signal loses its older
  // results file too, though no line is written for it.
  if (in_run) reports.remove_results();
  // A VM ended by a signal that was sent to end it ends the same way.
  if (in_run && !signal_passed) {
    if (WIFSIGNALED(wait_status) && is_fault(WTERMSIG(wait_status))) {
      morv::descriptors::write_all(line_fd, crash_line(reports, WTERMSIG(wait_status), log, vm));
      return {false, MORV_EXIT_CRASHED};
    }
    morv::descriptors::write_all(line_fd, ended_line(reports, wait_status));
    return {false, MORV_EXIT_STOPPED};
  }
  if (WIFEXITED(wait_status)) return {false, WEXITSTATUS(wait_status)};
  return {true, WTERMSIG(wait_status)};
}

void end_as(const Ending& ending) {
  if (!ending.by_signal) std::exit(ending.number);
  const int sig = ending.number;
  const struct rlimit no_core {0, 0};
  // The default action of some signals dumps core, and this process would add a core of its own to
  // the VM's.
  setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  // A handler, or an ignored signal, would let the process survive raise. For SIGKILL this call
  // fails, which does no harm as that signal cannot be caught anyway.
  sigaction(sig, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  // Reached only if the signal did not end the process; the status follows the shell's convention,
  // such as 143 for SIGTERM.
  std::exit(128 + sig);
}

}  // namespace morv::vm_end
