// The words of warm runs' messages (frames.h) and what follows each, field
// by field. Fields are text: numbers in decimal, lists "NAME=VALUE" one a
// field. A version field leads what a client first sends, so that a server
// of another install is told apart and replaced.
//
// morv-run -> server
//   run VERSION MODE LAUNCHER TASK_ID CWD CWD_ID UMASK LIMITS ARGC ARG... ENVC ENV...
//       with descriptors 0, 1 and 2 of morv-run. MODE: fresh or keep;
//       LAUNCHER: the launcher of the task's word size (absolute); TASK_ID
//       "PATH DEV:INO:SIZE:MTIME_NS:CTIME_NS" (PATH absolute); CWD the
//       current folder (getcwd), CWD_ID "DEV:INO"; UMASK octal; LIMITS
//       "RESOURCE=SOFT:HARD" for every resource, comma-separated, "inf"
//       for RLIM_INFINITY; ARG...: the command line without argv[0].
//   signal N                      a signal morv-run got during the run
//   status VERSION                the server's workers, as text
//   stop VERSION                  end the server and its workers
// server -> morv-run
//   cold TELL REASON              run cold; TELL 1: say REASON on standard error;
//                                 REASON kOtherVersion: the server is of another
//                                 version (morv-run stops it and starts its own)
//   begun PID                     the run has begun in worker PID: no cold run now
//   end exit N | end signal N     how the run ended: exit with N, or die of N
//   text TEXT                     the answer to status
//   stopped PID                   the answer to stop, sent before the server ends
// worker -> server
//   ready CRASH_LOG KEEP_LOGS     the task is loaded; the launcher's crash log
//                                 pattern ("" for none) and how many logs it keeps
//   begun                         the run's descriptors and environment are taken
//   done N keep|retire            the run ended with exit status N; retire: this
//                                 worker must not run again
// server -> worker
//   run ARGC ARG... ENVC ENV...   with the caller's descriptors 0, 1 and 2
#ifndef MORV_WARM_PROTOCOL_H
#define MORV_WARM_PROTOCOL_H

namespace morv::warm::words {

constexpr const char* kVersion = "1";

constexpr const char* kRun = "run";
constexpr const char* kSignal = "signal";
constexpr const char* kStatus = "status";
constexpr const char* kStop = "stop";

constexpr const char* kCold = "cold";
constexpr const char* kOtherVersion = "another version";
constexpr const char* kBegun = "begun";
constexpr const char* kEnd = "end";
constexpr const char* kExit = "exit";
constexpr const char* kText = "text";
constexpr const char* kStopped = "stopped";

constexpr const char* kReady = "ready";
constexpr const char* kDone = "done";
constexpr const char* kKeep = "keep";
constexpr const char* kRetire = "retire";

constexpr const char* kFresh = "fresh";

// The environment variables between a server and its worker: the worker's
// end of its socket (a descriptor number), and the glue's report pipe
// (MORV_SUPERVISOR, as the supervisor gives it).
constexpr const char* kLinkVariable = "MORV_WARM_LINK";

}  // namespace morv::warm::words

#endif
