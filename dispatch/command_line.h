// What bin/morv-run reads of its command line: the task, and what the
// options ask of the run. The runner reads the whole line again.
#ifndef MORV_DISPATCH_COMMAND_LINE_H
#define MORV_DISPATCH_COMMAND_LINE_H

namespace morv::dispatch {

struct Scan {
  // The first argument that is neither an option nor an option's value;
  // null when there is none (or an option takes the rest).
  const char* task = nullptr;
  bool taskless = false;  // an option that runs no task came before it
  bool cold = false;      // an option that keeps a run cold came before it
};

// ARGUMENTS: the command line without argv[0], ended by a null pointer.
Scan scan(char* const* arguments);

// Whether the run is a single run of a task, which may go warm.
bool single_run(const Scan& scan);

// The function that answers the command line itself, without a Java VM
// (an option of the table's "answer:", alone), or null.
using Answer = int (*)();
Answer own_answer(char* const* arguments);

}  // namespace morv::dispatch

#endif
