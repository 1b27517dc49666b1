// A warm server of another version, as an older install's would be: it
// answers every run "cold, another version" and ends when told to stop,
// removing its socket.
//   old_server SOCKET   (listens; prints "listening" once it does)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frames.h"
#include "protocol.h"

using namespace morv::warm;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
    std::perror("old_server");
    return 1;
  }
  std::puts("listening");
  std::fflush(stdout);
  for (;;) {
    const int caller = accept(listener, nullptr, nullptr);
    Message message;
    while (caller >= 0 && receive_message(caller, message)) {
      close_descriptors(message);
      if (message.fields[0] == words::kRun) send_message(caller, {words::kCold, "0", words::kOtherVersion});
      if (message.fields[0] == words::kStop) {
        send_message(caller, {words::kStopped, std::to_string(getpid())});
        unlink(argv[1]);
        return 0;
      }
    }
    if (caller >= 0) close(caller);
  }
}
