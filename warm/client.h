// morv-run's side of warm runs: hands a single run to the user's warm
// server (starting it when none runs) and ends as the run ended.
#ifndef MORV_WARM_CLIENT_H
#define MORV_WARM_CLIENT_H

namespace morv::warm {

// A single run of TASK (as the command line names it) through LAUNCHER,
// the launcher of its word size (an absolute path), when MORV_WARM asks
// for a warm one. ARGUMENTS: the command line without argv[0], ended by a
// null pointer. Returns only when the run is to go cold (having written
// at most one line to standard error); otherwise it ends this process as
// the run ended (an exit status, or the signal that ended it).
void run_or_return(const char* launcher, const char* task, char* const* arguments);

// morv-run --warm-status: the server's workers on standard output.
// Returns the exit status.
int print_status();

// morv-run --warm-stop: ends the server and its workers. Returns the exit
// status.
int stop_server();

}  // namespace morv::warm

#endif
