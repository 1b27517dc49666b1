// Routines that application code may call and that do nothing: they read
// no argument, touch no state and write nothing, with or without an
// activation. With the C calling convention the caller removes whatever
// arguments it passed, so one empty body serves every argument list.
#include "morv.h"

#define MORV_DEFINE_INERT(name) \
  extern "C" void name(...) {}
MORV_INERT_ROUTINES(MORV_DEFINE_INERT)
#undef MORV_DEFINE_INERT
