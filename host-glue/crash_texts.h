// The words of a task's crash line, for the two that print it: the glue's
// crash handler, and the launcher's supervisor when the glue could not.
// Constant texts only, so that a signal handler may use them.
#ifndef MORV_GLUE_CRASH_TEXTS_H
#define MORV_GLUE_CRASH_TEXTS_H

#include <signal.h>

namespace crash_texts {

// "<program>: task <file>, entry <ENTRY>, crashed with <signal>" and then,
// when known, " in <frame>" and "; <what became of the crash log>".
inline constexpr const char kTask[] = ": task ";
inline constexpr const char kEntry[] = ", entry ";
inline constexpr const char kCrashedWith[] = ", crashed with ";

// The fault signals a task's crash is told by, with what each means.
inline constexpr const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (the task called abort)";
    default: return nullptr;
  }
}

// The signal's name alone ("SIGSEGV"), for a word such as a batch row's.
inline constexpr const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
  }
}

}  // namespace crash_texts

#endif
