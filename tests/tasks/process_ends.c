/* Tasks that end their process, or leave it changed, in ways a Fortran
   task seldom does. Each first sends a message line and stores X=1 (an
   older results file must not survive as if it were this run's).
     CEXIT     exit(0) from C (not Fortran's STOP)
     UNDEREXIT _exit(0): no exit hook runs
     SELFKILL  kill(getpid(), SIGKILL)
     SELFSEGV  kill(getpid(), SIGSEGV): a fault signal sent, not a fault
     OTHERSEGV starts a thread that writes through a null pointer, and
               waits for it: a fault of another thread during the run
     CLOSEOUT  prints a line, then closes descriptors 1 and 2, and returns
     LATELINE  starts a thread that writes a line 300 ms later, returns
     PRINTS    prints "row output N" (N from its parameter N) and returns
     BARESEGV  sets SIGSEGV's action to the default past the Java VM's and
               the glue's handlers, then raises it: the process dies of
               the signal with no word from the glue
     BYMODE    for a batch's rows: CLOSEOUT for MODE=1, LATELINE for 2,
               PRINTS 100 ms later for 3, PRINTS for any other */
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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

void cexit_(int32_t* status) {
  before(status);
  exit(0);
}

void underexit_(int32_t* status) {
  before(status);
  _exit(0);
}

void selfkill_(int32_t* status) {
  before(status);
  kill(getpid(), SIGKILL);
  *status = 1; /* keeps this frame on the stack */
}

void selfsegv_(int32_t* status) {
  before(status);
  kill(getpid(), SIGSEGV);
  *status = 1;
}

void* fault_elsewhere(void* unused); /* exported: the crash line names it */
void* fault_elsewhere(void* unused) {
  (void)unused;
  *(volatile int*)(uintptr_t)0 = 1;
  return NULL;
}

void othersegv_(int32_t* status) {
  pthread_t thread;
  before(status);
  if (pthread_create(&thread, NULL, fault_elsewhere, NULL) == 0) pthread_join(thread, NULL);
  *status = 1;
}

void closeout_(int32_t* status) {
  before(status);
  printf("printed before closing\n");
  fflush(stdout);
  close(1);
  close(2);
}

static void* late(void* unused) {
  (void)unused;
  const struct timespec wait = {0, 300 * 1000 * 1000};
  nanosleep(&wait, NULL);
  static const char line[] = "late line from a thread\n";
  if (write(1, line, sizeof line - 1) < 0) return NULL;
  return NULL;
}

void lateline_(int32_t* status) {
  pthread_t thread;
  before(status);
  if (pthread_create(&thread, NULL, late, NULL) == 0) pthread_detach(thread);
}

void prints_(int32_t* status) {
  int32_t in = 0, n = 0;
  morv_findpar_("N", &in, status, 1);
  morv_get0i_(&in, &n, status);
  printf("row output %d\n", (int)n);
  fflush(stdout);
}

/* The kernel's own sigaction, as rt_sigaction takes it on x86 and x86-64. */
struct kernel_action {
  void* handler;
  unsigned long flags;
  void* restorer;
  unsigned int mask[2];
};

void baresegv_(int32_t* status) {
  struct kernel_action action;
  before(status);
  memset(&action, 0, sizeof action); /* SIG_DFL, no flags, nothing blocked */
  syscall(SYS_rt_sigaction, SIGSEGV, &action, NULL, sizeof action.mask);
  raise(SIGSEGV);
  *status = 1;
}

void bymode_(int32_t* status) {
  int32_t im = 0, mode = 0;
  morv_findpar_("MODE", &im, status, 4);
  morv_get0i_(&im, &mode, status);
  if (mode == 1) {
    closeout_(status);
  } else if (mode == 2) {
    lateline_(status);
  } else if (mode == 3) {
    const struct timespec wait = {0, 100 * 1000 * 1000};
    nanosleep(&wait, NULL);
    prints_(status);
  } else {
    prints_(status);
  }
}
