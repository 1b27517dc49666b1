// The test program's own brelImprta comes first in the symbol lookup, so
// the library's calls pass through here on their way to libbrel.
#include "brel_spy.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

namespace brel_spy {
namespace {
int calls = 0;
}
int imprta_calls() { return calls; }
void reset() { calls = 0; }
}  // namespace brel_spy

extern "C" void brelImprta(const char* fortran_array, int32_t element_length, char* c_buffer,
                           int32_t slot_size, int32_t ndims, const int32_t* dims) {
  using Imprta = void (*)(const char*, int32_t, char*, int32_t, int32_t, const int32_t*);
  static const Imprta next = reinterpret_cast<Imprta>(dlsym(RTLD_NEXT, "brelImprta"));
  if (!next) std::abort();
  ++brel_spy::calls;
  next(fortran_array, element_length, c_buffer, slot_size, ndims, dims);
}
