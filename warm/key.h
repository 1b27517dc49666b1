// Which worker may serve which run: the one home of that rule. A worker
// serves a run only when everything its start read is the same as for the
// run that started it: the mode, the launcher and the task (paths and
// files' identities), the folder, the umask, the limits and the variables
// that the launcher, the Java VM, libgfortran and the loader read at start.
#ifndef MORV_WARM_KEY_H
#define MORV_WARM_KEY_H

#include <string>

#include "request.h"

namespace morv::warm {

// Whether a worker's start reads the environment variable NAME (so that its
// value is part of the key); the others are each run's own.
bool read_at_start(const std::string& name);

// The key of REQUEST, whose launcher file has the identity LAUNCHER_ID.
std::string key_of(const RunRequest& request, const std::string& launcher_id);

}  // namespace morv::warm

#endif
