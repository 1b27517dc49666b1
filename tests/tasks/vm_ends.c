/* Tasks whose process ends while they run, in ways no handler of the
   process can tell: what only the launcher's supervisor sees. Each first
   sends a message line and stores X=1.
     UNCAUGHT  a SIGSEGV with the default action, set by the system call
               itself (past the signal-chaining library, which would keep
               the VM's handler): the process dies at once, with no crash
               line and no crash log
     NAPS      sleeps 60 s: for a signal sent while it runs */
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "morv.h"

static void before(int32_t* status) {
  int32_t ix = 0, one = 1;
  morv_write_("about to end", status, 12);
  morv_findpar_("X", &ix, status, 1);
  morv_put0i_(&ix, &one, status);
}

/* The kernel's own form of an action: handler, flags, restorer, mask. */
struct kernel_action {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)(void);
  unsigned char mask[8];
};

void uncaught_(int32_t* status) {
  struct kernel_action fall;
  before(status);
  memset(&fall, 0, sizeof fall);
  fall.handler = SIG_DFL;
  syscall(SYS_rt_sigaction, SIGSEGV, &fall, NULL, sizeof fall.mask);
  raise(SIGSEGV);
  *status = 1;
}

void naps_(int32_t* status) {
  struct timespec left = {60, 0};
  before(status);
  while (nanosleep(&left, &left) != 0) {
  }
}
