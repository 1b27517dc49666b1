// morv_write_.
#include "bench.h"

#pragma weak morv_write_

namespace bench {

void register_message_benchmarks() {
  if (!morv_write_) return;  // message output is not in the library yet
}

}  // namespace bench
