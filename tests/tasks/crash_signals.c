/* Crashes a Fortran task cannot make by itself: a bus error sent to its
   own thread, and an illegal instruction. Called from Fortran as
   CALL SIGBUS(STATUS) and CALL SIGILL(STATUS). */
#include <signal.h>
#include <stdint.h>

void before_(int32_t* status);

void sigbus_(int32_t* status) {
  before_(status);
  raise(SIGBUS);
  *status = 1; /* keeps this frame on the stack: raise is no tail call */
}

void sigill_(int32_t* status) {
  before_(status);
  __builtin_trap();
}
