// The glue's side of the launcher's supervisor (morv-supervise): it tells
// the supervisor when a task's run begins and ends, so that a process the
// task ends in a way the glue cannot catch (_exit, a signal) is still said,
// and its results file removed. Does nothing in a VM without a supervisor
// of its own (an embedding host, a pool's worker).
#ifndef MORV_GLUE_SUPERVISOR_LINK_H
#define MORV_GLUE_SUPERVISOR_LINK_H

#include <string>

namespace supervisor_link {

// Before the task's entry is called: "begin TASK ENTRY REMOVE", the results
// file to remove should the process end during the run (empty: none). Not
// from a signal handler.
void run_begins(const std::string& task, const std::string& entry, const std::string& remove_on_crash);

// The runner is in charge again: the entry returned, or its STOP was caught.
// Async-signal-safe.
void run_ends();

// The glue printed its crash line and ends the process. Async-signal-safe.
void crash_reported();

}  // namespace supervisor_link

#endif
