/* SPAWNS: starts /bin/sh -c COMMAND with posix_spawn and the process's
   environment, as a C task starts a program, and waits for it. */
#include <errno.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/wait.h>

#include "morv.h"

extern char** environ;

void spawns_(int32_t* status) {
  char command[200];
  int32_t ic = 0;
  if (*status != 0) return;
  morv_findpar_("COMMAND", &ic, status, 7);
  morv_get0c_(&ic, command, status, sizeof command - 1);
  if (*status != 0) return;
  /* A Fortran text is padded with blanks: the shell takes them as blanks. */
  command[sizeof command - 1] = '\0';
  char* argv[] = {"sh", "-c", command, 0};
  pid_t child;
  if (posix_spawn(&child, "/bin/sh", 0, 0, argv, environ) != 0) {
    *status = 1;
    return;
  }
  int ended;
  while (waitpid(child, &ended, 0) < 0 && errno == EINTR) {
  }
}
