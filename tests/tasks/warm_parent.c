/* PARENT: stores PARENT, the process id of the task's process's parent:
   the supervisor (morv-run's own process) in a cold run, the warm server
   in a warm one. */
#include <stdint.h>
#include <unistd.h>

#include "morv.h"

void parent_(int32_t* status) {
  int32_t ip = 0, parent = (int32_t)getppid();
  if (*status != 0) return;
  morv_findpar_("PARENT", &ip, status, 6);
  morv_put0i_(&ip, &parent, status);
}
