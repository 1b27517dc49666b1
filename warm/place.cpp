#include "place.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace morv::warm {
namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool own_folder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

std::string base_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && own_folder(runtime)) return std::string(runtime) + "/morv";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  return base + "/morv-warm-" + std::to_string(getuid());
}

}  // namespace

std::string folder_fault(const std::string& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) return "cannot use " + folder + ": " + std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return folder + " is a link, not a folder of your own";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (info.st_uid != getuid()) {
    return folder + " belongs to user " + std::to_string(info.st_uid) + ", not to you (user " +
           std::to_string(getuid()) + ")";
  }
  if ((info.st_mode & 07777) != 0700) {
    return folder + " has mode " + octal(info.st_mode) + ", not 0700 (chmod 700 " + folder + ")";
  }
  return "";
}

std::string socket_fault(const std::string& socket) {
  if (socket.size() < sizeof(sockaddr_un::sun_path)) return "";
  return "the socket's path " + socket + " is longer than " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
         " bytes; set XDG_RUNTIME_DIR to a shorter folder of yours";
}

Place find_place(bool make) {
  Place place;
  place.folder = base_folder();
  place.socket = place.folder + "/warm.sock";
  place.lock = place.folder + "/warm.lock";
  place.log = place.folder + "/warm.log";
  if (make && mkdir(place.folder.c_str(), 0700) == 0) {
    // Whatever the umask took away.
    chmod(place.folder.c_str(), 0700);
  } else if (make && errno != EEXIST) {
    place.fault = "cannot make " + place.folder + ": " + std::strerror(errno);
    return place;
  }
  place.fault = folder_fault(place.folder);
  if (place.fault.empty()) place.fault = socket_fault(place.socket);
  return place;
}

}  // namespace morv::warm
