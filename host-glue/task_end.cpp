// A task that ends the process, or crashes, while the glue runs it.
//
// STOP: libgfortran's STOP and ERROR STOP, and CALL EXIT, end in exit(),
// which calls the on_exit hooks first. The hook of a run in progress jumps
// back into the run, past the task's frames (all native: a task calls
// exit from its own code, never from inside a host call), so the run ends
// like any other and its caller learns the code. exit() has consumed the
// hook by then, so it is registered again for the next run.
//
// Crashes: with the JDK's libjsig preloaded, the JVM keeps its own handlers
// for the fault signals and calls ours for a fault that is not its own
// (its null checks and stack bangs never reach us). Ours notes what
// crashed, makes the crash log (empty, 0600, so that the JVM's log is
// private from its first byte), points standard output at /dev/null, hands
// the signal back to the JVM (our action becomes SIG_DFL) and returns; the
// fault happens again and the JVM writes its crash log (-XX:ErrorFile) and
// aborts. That abort reaches our SIGABRT handler, which prints the one
// line, naming the log only when it is there, keeps the newest logs of the
// folder, and ends the process with the runner's own exit status.
//
// Without libjsig only the abort is ours: a fault the JVM reports itself is
// told by the log it wrote for this process, without the signal's name.
//
// Nothing in the handlers allocates: every text they use is kept whole,
// whatever its length, in buffers sized before the run.
#include "task_end.h"

#include "supervisor_link.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern "C" void morv_task_crashed(int sig) {
  // Kept as a call of its own, however it is optimised.
  asm volatile("" : : "r"(sig) : "memory");
}

namespace task_end {
namespace {

// The run in progress. The status lives here, not in a caller's frame,
// because a STOP jumps past the frames that would hold it.
struct Run {
  volatile sig_atomic_t active = 0;
  pthread_t thread{};
  sigjmp_buf stopped{};
  volatile int stop_code = 0;
  std::int32_t status = 0;
  std::string task;
  std::string entry;
};
Run current;

bool exit_hook_registered = false;

void on_process_exit(int code, void*) {
  if (!current.active || !pthread_equal(pthread_self(), current.thread)) return;
  current.stop_code = code;
  siglongjmp(current.stopped, 1);
}

void register_exit_hook() {
  exit_hook_registered = on_exit(on_process_exit, nullptr) == 0;
}

// ---- Crashes ----

struct CrashSettings {
  bool enabled = false;
  std::string program;
  std::string crash_log;  // with the process id in; empty: no log is kept
  std::string log_folder;
  // The crash log's name around its process id, from the name given: the
  // folder's older logs are those names with other ids. No "%p": none.
  std::string log_name_start;
  std::string log_name_end;
  bool log_names_known = false;
  std::string remove_on_crash;
  int keep_logs = 0;  // 0: the folder is not ours to tidy
  int exit_status = 1;
  int null_fd = -1;
  bool chained = false;
  std::time_t since = 0;
  std::vector<char> line;  // the one line, made in the handler
  volatile sig_atomic_t reported = 0;
};
CrashSettings crash;

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The line's fixed words and a frame's description fit in this beside the
// texts it holds.
constexpr std::size_t kLineSlack = 2048;
constexpr std::size_t kFrameSize = 768;

void size_line() {
  crash.line.resize(kLineSlack + crash.program.size() + current.task.size() + current.entry.size() +
                    2 * crash.crash_log.size() + crash.log_folder.size());
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (the task called abort)";
    default: return "a signal";
  }
}

void* program_counter(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (!uc) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  return nullptr;
#endif
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// " in name_+0x1d (task.so+0x113d)", as the JVM names a native frame.
// A return address is looked up one byte back: after a call that does not
// return it is already the next routine's first byte.
void describe_frame(void* pc, bool return_address, char* out, std::size_t size) {
  out[0] = '\0';
  Dl_info info;
  void* lookup = return_address ? static_cast<char*>(pc) - 1 : pc;
  if (!pc || !dladdr(lookup, &info) || !info.dli_fname) return;
  const auto at = reinterpret_cast<unsigned long>(pc);
  const unsigned long in_file = at - reinterpret_cast<unsigned long>(info.dli_fbase);
  if (info.dli_sname && info.dli_saddr) {
    std::snprintf(out, size, " in %s+0x%lx (%s+0x%lx)", info.dli_sname,
                  at - reinterpret_cast<unsigned long>(info.dli_saddr), base_name(info.dli_fname),
                  in_file);
  } else {
    std::snprintf(out, size, " in %s+0x%lx", base_name(info.dli_fname), in_file);
  }
}

// The innermost frame of the task's own file on the stack: where a signal
// the task sent itself (abort, raise) came from.
void* frame_in_task() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int i = 1; i < count; i++) {
    Dl_info info;
    if (dladdr(static_cast<char*>(frames[i]) - 1, &info) && info.dli_fname &&
        std::strcmp(info.dli_fname, current.task.c_str()) == 0) {
      return frames[i];
    }
  }
  return nullptr;
}

void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

bool on_task_thread() { return current.active && pthread_equal(pthread_self(), current.thread); }

// The line's first part: what crashed, and where.
void begin_line(const char* how, void* pc, bool return_address) {
  char frame[kFrameSize];
  describe_frame(pc, return_address, frame, sizeof frame);
  if (on_task_thread()) {
    std::snprintf(crash.line.data(), crash.line.size(), "%s: task %s, entry %s, crashed%s%s",
                  crash.program.c_str(), base_name(current.task.c_str()), current.entry.c_str(), how,
                  frame);
  } else {
    std::snprintf(crash.line.data(), crash.line.size(), "%s: the Java VM crashed%s%s",
                  crash.program.c_str(), how, frame);
  }
}

void add_to_line(const char* format, const char* text) {
  const std::size_t used = std::strlen(crash.line.data());
  std::snprintf(crash.line.data() + used, crash.line.size() - used, format, text);
}

[[noreturn]] void end_process() {
  add_to_line("%s", "\n");
  write_all(STDERR_FILENO, crash.line.data());
  supervisor_link::crash_reported();
  _exit(crash.exit_status);
}

// A crash log of the folder's: named as this process's is, with the
// digits of any process id in place of %p, and nothing else of the folder.
bool is_crash_log_name(const char* name) {
  if (!crash.log_names_known) return false;
  const std::string& start = crash.log_name_start;
  const std::string& end = crash.log_name_end;
  if (std::strncmp(name, start.c_str(), start.size()) != 0) return false;
  const char* at = name + start.size();
  if (*at < '0' || *at > '9') return false;
  while (*at >= '0' && *at <= '9') at++;
  return std::strcmp(at, end.c_str()) == 0;
}

// Removes the oldest crash logs of the folder until keep_logs are left,
// never the one just written. Raw system calls only: the crash may have
// happened inside malloc. Only in a folder of this user's own that no one
// else may write (nor its group), and not through a link, as the launcher
// chose it: a folder another user could reach is not ours to tidy.
void keep_newest_logs() {
  if (crash.keep_logs <= 0 || crash.log_folder.empty()) return;
  const int folder = open(crash.log_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  struct stat looked;
  if (fstat(folder, &looked) != 0 || looked.st_uid != geteuid() || (looked.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(folder);
    return;
  }
  const char* own = base_name(crash.crash_log.c_str());
  alignas(8) static char entries[16384];
  for (int round = 0; round < 100000; round++) {
    int count = 0;
    char oldest[NAME_MAX + 1] = "";
    struct timespec oldest_time {};
    if (lseek(folder, 0, SEEK_SET) != 0) break;
    for (;;) {
      const ssize_t got = getdents64(folder, entries, sizeof entries);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        if (!is_crash_log_name(entry->d_name)) continue;
        struct stat info;
        if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
          continue;
        }
        count++;
        if (std::strcmp(entry->d_name, own) == 0) continue;
        const struct timespec time = info.st_mtim;
        if (!oldest[0] || time.tv_sec < oldest_time.tv_sec ||
            (time.tv_sec == oldest_time.tv_sec && time.tv_nsec < oldest_time.tv_nsec)) {
          std::snprintf(oldest, sizeof oldest, "%s", entry->d_name);
          oldest_time = time;
        }
      }
    }
    if (count <= crash.keep_logs || !oldest[0] || unlinkat(folder, oldest, 0) != 0) break;
  }
  close(folder);
}

// After the JVM's report: the line, with the log when it is there.
[[noreturn]] void finish_with_log() {
  struct stat info;
  if (!crash.crash_log.empty() && stat(crash.crash_log.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > 0) {
    chmod(crash.crash_log.c_str(), 0600);
    add_to_line("; the Java VM's crash log is %s", crash.crash_log.c_str());
    keep_newest_logs();
  } else if (crash.keep_logs == 0 && !crash.crash_log.empty() && stat(crash.crash_log.c_str(), &info) == 0 &&
             !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    add_to_line("; the Java VM's crash log went to %s", crash.crash_log.c_str());
  } else {
    if (crash.keep_logs > 0 && lstat(crash.crash_log.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0) {
      unlink(crash.crash_log.c_str());  // made by report_crash, never written
    }
    add_to_line("%s", "; the Java VM wrote no crash log");
  }
  end_process();
}

// A log the JVM wrote for this process since the crashes were first watched.
bool jvm_wrote_log() {
  struct stat info;
  return !crash.crash_log.empty() && stat(crash.crash_log.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size > 0 && info.st_mtime >= crash.since;
}

// Once per process: what crashed, a results file that must not look like
// this run's removed, and the crash log made ready for the JVM. Without a
// place for the log the process ends here, before the JVM can fall back to
// the current folder or /tmp.
void report_crash(int sig, void* pc, bool return_address) {
  crash.reported = 1;
  char how[96];
  std::snprintf(how, sizeof how, " with %s", signal_text(sig));
  begin_line(how, pc, return_address);
  if (!crash.remove_on_crash.empty()) unlink(crash.remove_on_crash.c_str());
  if (crash.crash_log.empty()) {
    add_to_line("%s", "; no crash log is kept");
    end_process();
  }
  if (access(crash.log_folder.c_str(), W_OK | X_OK) != 0) {
    add_to_line("; no crash log was written: cannot write in %s", crash.log_folder.c_str());
    end_process();
  }
  // A log the options put elsewhere (a device, a link) is the JVM's to open.
  const int log = open(crash.crash_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log >= 0) {
    close(log);
  } else if (crash.keep_logs > 0) {
    add_to_line("; no crash log was written: cannot write %s", crash.crash_log.c_str());
    end_process();
  }
  if (crash.null_fd >= 0) dup2(crash.null_fd, STDOUT_FILENO);
}

void hand_back(int sig) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
}

void on_fault(int sig, siginfo_t* info, void* context) {
  const bool sent = info && info->si_code <= 0;
  if (!crash.reported) {
    morv_task_crashed(sig);
    if (sent) report_crash(sig, frame_in_task(), true);
    else report_crash(sig, program_counter(context), false);
  }
  hand_back(sig);
  // A fault happens again on return; a signal that was sent does not.
  if (sent) raise(sig);
}

void on_abort(int sig, siginfo_t*, void*) {
  // The JVM's own abort, once its crash log is written.
  if (crash.reported) finish_with_log();
  if (!on_task_thread()) {
    hand_back(sig);
    raise(sig);
    return;
  }
  morv_task_crashed(sig);
  if (jvm_wrote_log()) {
    // Without libjsig the JVM met the task's fault first and reported it.
    crash.reported = 1;
    begin_line(" (the Java VM caught the signal first; its crash log says which)", nullptr, false);
    if (!crash.remove_on_crash.empty()) unlink(crash.remove_on_crash.c_str());
    finish_with_log();
  }
  report_crash(sig, frame_in_task(), true);
  // Let the JVM write its crash log for this thread: an illegal
  // instruction here is a fault it does not own. Without libjsig the
  // JVM's SIGILL handler is the process's own, and stays.
  if (crash.chained) hand_back(SIGILL);
  __builtin_trap();
}

bool jvm_chains_signals() { return dlsym(RTLD_DEFAULT, "JVM_get_signal_action") != nullptr; }

void install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// -XX:ErrorFile's own form: %p is the process id, %% a percent sign.
std::string with_process_id(const std::string& pattern) {
  std::string path;
  for (std::size_t i = 0; i < pattern.size(); i++) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'p') {
      path += std::to_string(getpid());
      i++;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      path += '%';
      i++;
    } else {
      path += pattern[i];
    }
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void catch_stop() {
  if (!exit_hook_registered) register_exit_hook();
}

bool run_guarded(Entry entry, const std::string& task, const std::string& entry_name,
                 std::int32_t* status, int* stop_code) {
  supervisor_link::run_begins(task, entry_name, crash.remove_on_crash);
  current.task = task;
  current.entry = entry_name;
  size_line();
  current.status = *status;
  current.thread = pthread_self();
  bool stopped = false;
  if (sigsetjmp(current.stopped, 1) == 0) {
    current.active = 1;
    entry(&current.status);
  } else {
    stopped = true;
    *stop_code = current.stop_code;
    register_exit_hook();
  }
  current.active = 0;
  supervisor_link::run_ends();
  *status = current.status;
  return stopped;
}

void report_crashes(const std::string& program, const std::string& crash_log,
                    const std::string& remove_on_crash, int exit_status, int keep_logs) {
  crash.program = program;
  crash.crash_log = crash_log.empty() ? std::string() : with_process_id(crash_log);
  crash.log_folder = crash.crash_log.empty() ? std::string() : folder_of(crash.crash_log);
  const std::string name = crash_log.substr(crash_log.rfind('/') + 1);
  const std::size_t id = name.find("%p");
  crash.log_names_known = id != std::string::npos && name.find('%', id + 2) == std::string::npos &&
                          name.rfind('%', id) == id;
  crash.log_name_start = crash.log_names_known ? name.substr(0, id) : std::string();
  crash.log_name_end = crash.log_names_known ? name.substr(id + 2) : std::string();
  crash.remove_on_crash = remove_on_crash;
  crash.keep_logs = keep_logs;
  crash.exit_status = exit_status;
  size_line();
  if (crash.enabled) return;
  crash.enabled = true;
  crash.since = std::time(nullptr);
  crash.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The first backtrace loads the unwinder; not in a signal handler.
  void* frame;
  backtrace(&frame, 1);
  install(SIGABRT, on_abort);
  // Without libjsig our handler would replace the JVM's own.
  crash.chained = jvm_chains_signals();
  if (crash.chained) {
    for (int sig : kFaultSignals) install(sig, on_fault);
  }
}

}  // namespace task_end
