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
// (its null checks and stack bangs never reach us). Ours writes the one
// line, points standard output at /dev/null, hands the signal back to the
// JVM (our action becomes SIG_DFL) and returns; the fault happens again
// and the JVM writes its crash log (-XX:ErrorFile) and aborts. That abort
// reaches our SIGABRT handler, which ends the process with the runner's
// own exit status.
#include "task_end.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  char task[512] = "";
  char entry[128] = "";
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

void copy_text(char* to, std::size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

// ---- Crashes ----

struct CrashSettings {
  bool enabled = false;
  char program[64] = "";
  char crash_log[1024] = "";
  char remove_on_crash[1024] = "";
  int exit_status = 1;
  int null_fd = -1;
  volatile sig_atomic_t reported = 0;
};
CrashSettings crash;

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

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
        std::strcmp(info.dli_fname, current.task) == 0) {
      return frames[i];
    }
  }
  return nullptr;
}

void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Once per process: the line, then standard output away from the JVM's summary.
void report_crash(int sig, void* pc, bool return_address) {
  crash.reported = 1;
  char frame[768];
  describe_frame(pc, return_address, frame, sizeof frame);
  char line[4096];
  if (current.active && pthread_equal(pthread_self(), current.thread)) {
    std::snprintf(line, sizeof line, "%s: task %s, entry %s, crashed with %s%s; the Java VM's crash log is %s\n",
                  crash.program, base_name(current.task), current.entry, signal_text(sig), frame,
                  crash.crash_log);
  } else {
    std::snprintf(line, sizeof line, "%s: the Java VM crashed with %s%s; its crash log is %s\n",
                  crash.program, signal_text(sig), frame, crash.crash_log);
  }
  write_all(STDERR_FILENO, line);
  if (crash.remove_on_crash[0]) unlink(crash.remove_on_crash);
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
    if (sent) report_crash(sig, frame_in_task(), true);
    else report_crash(sig, program_counter(context), false);
  }
  hand_back(sig);
  // A fault happens again on return; a signal that was sent does not.
  if (sent) raise(sig);
}

void on_abort(int sig, siginfo_t*, void*) {
  // The JVM's own abort, once its crash log is written.
  if (crash.reported) _exit(crash.exit_status);
  if (!current.active || !pthread_equal(pthread_self(), current.thread)) {
    hand_back(sig);
    raise(sig);
    return;
  }
  report_crash(sig, frame_in_task(), true);
  // Let the JVM write its crash log for this thread: an illegal
  // instruction here is a fault it does not own.
  hand_back(SIGILL);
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

}  // namespace

void catch_stop() {
  if (!exit_hook_registered) register_exit_hook();
}

bool run_guarded(Entry entry, const std::string& task, const std::string& entry_name,
                 std::int32_t* status, int* stop_code) {
  copy_text(current.task, sizeof current.task, task);
  copy_text(current.entry, sizeof current.entry, entry_name);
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
  *status = current.status;
  return stopped;
}

void report_crashes(const std::string& program, const std::string& crash_log,
                    const std::string& remove_on_crash, int exit_status) {
  copy_text(crash.program, sizeof crash.program, program);
  copy_text(crash.crash_log, sizeof crash.crash_log, with_process_id(crash_log));
  copy_text(crash.remove_on_crash, sizeof crash.remove_on_crash, remove_on_crash);
  crash.exit_status = exit_status;
  if (crash.enabled) return;
  crash.enabled = true;
  crash.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The first backtrace loads the unwinder; not in a signal handler.
  void* frame;
  backtrace(&frame, 1);
  install(SIGABRT, on_abort);
  // Without libjsig our handler would replace the JVM's own.
  if (jvm_chains_signals()) {
    for (int sig : kFaultSignals) install(sig, on_fault);
  }
}

}  // namespace task_end
