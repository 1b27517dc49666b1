// The environment the user gave morv-run, put back for the processes a task
// starts. The launcher changes a few variables for the Java VM and the task
// (the signal-chaining preload, a UTF-8 locale, unbuffered Fortran output)
// and keeps the user's value of each in MORV_USER_<NAME>: "+" and the
// value, or "-" for a variable that was not set. org.morv.glue.UserEnvironment
// reads the same records for the processes Java starts.
#ifndef MORV_GLUE_USER_ENVIRONMENT_H
#define MORV_GLUE_USER_ENVIRONMENT_H

namespace user_environment {

// Once per process, after the task is loaded (its Fortran runtime has read
// its settings by then) and before its entry runs: each recorded variable
// as the user gave it, and the records gone. The VM read its own at start.
void restore();

}  // namespace user_environment

#endif
