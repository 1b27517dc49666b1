// Where a user's warm server is: its folder, and in it the socket, the lock
// that makes two clients starting at once start one server, and its log.
// The client and the server both check the folder before they trust it.
#ifndef MORV_WARM_PLACE_H
#define MORV_WARM_PLACE_H

#include <string>

namespace morv::warm {

struct Place {
  std::string folder, socket, lock, log;
  std::string fault;  // what keeps it from use, worded for a line; "" when fit
};

// $XDG_RUNTIME_DIR/morv when XDG_RUNTIME_DIR is an absolute path of a folder
// of this user's, else ${TMPDIR:-/tmp}/morv-warm-UID. MAKE: made (0700) when
// missing.
Place find_place(bool make);

// What keeps FOLDER from being the server's (it must be a folder, not a
// link, this user's own, mode 0700); "" when nothing does.
std::string folder_fault(const std::string& folder);

// What keeps SOCKET from being a socket's path (too long); "" when nothing does.
std::string socket_fault(const std::string& socket);

}  // namespace morv::warm

#endif
