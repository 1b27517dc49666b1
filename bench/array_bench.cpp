// get1x and put1x of each type at 10, 10^3 and 10^6 elements.
#include "bench.h"

#pragma weak morv_get1i_

namespace bench {

void register_array_benchmarks() {
  if (!morv_get1i_) return;  // the array routines are not in the library yet
}

}  // namespace bench
