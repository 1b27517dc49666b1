// morv-run's warm side, alone: what bin/morv-run does for a single run,
// with the cold run it would go on to stood in by a line.
//   client_driver LAUNCHER TASK ARG...   (ARG... the command line after argv[0])
//   client_driver --status | --stop
#include <cstdio>
#include <cstring>

#include "client.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--status") == 0) return morv::warm::print_status();
  if (argc == 2 && std::strcmp(argv[1], "--stop") == 0) return morv::warm::stop_server();
  if (argc < 3) return 2;
  morv::warm::run_or_return(argv[1], argv[2], argv + 2);
  std::puts("cold run");
  return 99;
}
