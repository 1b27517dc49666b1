/* Tasks that end their process, or leave it changed, in ways a Fortran
   task seldom does. Each first sends a message line and stores X=1 (an
   older results file must not survive as if it were this run's).
     CEXIT     exit(0) from C (not Fortran's STOP)
     UNDEREXIT _exit(0): no exit hook runs
     SELFKILL  kill(getpid(), SIGKILL)
     SELFSEGV  kill(getpid(), SIGSEGV): a fault signal sent, not a fault
     CLOSEOUT  prints a line, then closes descriptors 1 and 2, and returns
     LATELINE  starts a thread that writes a line 300 ms later, returns
     PRINTS    prints "row output N" (N from its parameter N) and returns */
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
