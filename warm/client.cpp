#include "client.h"

namespace morv::warm {

void run_or_return(const char*, const char*, char* const*) {}

int print_status() { return 0; }

int stop_server() { return 0; }

}  // namespace morv::warm
