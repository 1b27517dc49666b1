// How a task's run can end other than by returning: the task ends the
// process (Fortran STOP, ERROR STOP, CALL EXIT, exit()), or it crashes.
#ifndef MORV_GLUE_TASK_END_H
#define MORV_GLUE_TASK_END_H

#include <cstdint>
#include <string>

namespace task_end {

using Entry = void (*)(std::int32_t* status);

// Registers the process-exit hook that turns a task's exit into the end of
// its run. Once per process; later calls do nothing.
void catch_stop();

// How a run ended: the task returned, or ended the process through the
// Fortran run time (STOP, ERROR STOP, CALL EXIT) or by a C exit() of its own.
enum class Ending { kReturned, kStopped, kExited };

// Calls entry(status). When the task ended the process instead of
// returning, *stop_code holds the code it gave to exit, and *status the
// task's status when it did. Standard output and error are put back as
// they were before the run, should the task have closed or replaced them.
Ending run_guarded(Entry entry, const std::string& task, const std::string& entry_name,
                   std::int32_t* status, int* stop_code);

// From now on each run notes whether it left a thread of its own running:
// for a process that runs one task after another and must keep their
// output apart (a pool's worker). Costs a system call a run.
void watch_threads();

// Whether the last run left a thread of its own running (one that began
// during the run and bears the running thread's name): what it writes
// later would fall inside another run's output. False unless watched.
bool left_thread_running();

// From now on a crash of a task (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
// removes remove_on_crash (if not empty), sends the JVM's own crash summary
// away from standard output, and once the JVM has written its crash log to
// crash_log (-XX:ErrorFile's path: %p for the process id; made 0600) prints
// one line "<program>: ..." on standard error, naming the log only when it
// is there, and ends the process with exit_status. With keep_logs above 0
// the crash logs of crash_log's folder are then cut to the newest keep_logs.
// An empty crash_log, or a folder that can no longer be written, ends the
// process at once, with no log. The fault signals can only be seen first
// when the JDK's signal-chaining library (libjsig) is loaded; without it only
// an abort is caught, and a fault is told by the log the JVM wrote.
// A fault signal that kill() sent to the process during a run is the
// task's crash too, whichever thread the kernel gave it to. Every text is
// kept whole, whatever its length.
void report_crashes(const std::string& program, const std::string& crash_log,
                    const std::string& remove_on_crash, int exit_status, int keep_logs);

}  // namespace task_end

// Called by the glue's fault and abort handlers as a task crashes, before
// they act: a debugger's place to stop (morv-run --gdb breaks here), with
// the task's frames below the signal's. Exported, so that it is there in a
// stripped library too; it does nothing.
extern "C" __attribute__((visibility("default"), noinline)) void morv_task_crashed(int sig);

#endif
