// The words of the line that says how a task's run ended the process, shared
// by the glue (which prints it when it sees the crash) and the supervisor
// (which prints it when the glue could not). Plain constants: both print
// them from places where nothing may allocate.
#ifndef MORV_SUPERVISOR_RUN_END_TEXTS_H
#define MORV_SUPERVISOR_RUN_END_TEXTS_H

#include <signal.h>

namespace run_end_texts {

// program, task file's name, entry, how (" with SIGSEGV (...)"), where.
constexpr const char* kCrashed = "%s: task %s, entry %s, crashed%s%s";
constexpr const char* kCrashLogIs = "; the Java VM's crash log is %s";
constexpr const char* kNoCrashLog = "; the Java VM wrote no crash log";
constexpr const char* kNoCrashLogKept = "; no crash log is kept";

// A fault signal, as the crash line names it; nullptr for any other.
inline const char* fault_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (the task called abort)";
    default: return nullptr;
  }
}

}  // namespace run_end_texts

#endif
