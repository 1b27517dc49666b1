// A run's request from morv-run to the server (protocol.h's "run"): one
// function makes its fields, one reads them back.
#ifndef MORV_WARM_REQUEST_H
#define MORV_WARM_REQUEST_H

#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace morv::warm {

struct Limit {
  int resource;
  rlim_t soft, hard;
};

struct RunRequest {
  std::string version;
  std::string mode;      // fresh or keep
  std::string launcher;  // absolute
  std::string task;      // absolute
  std::string task_id;   // DEV:INO:SIZE:MTIME_NS:CTIME_NS
  std::string cwd;
  std::string cwd_id;    // DEV:INO
  mode_t umask = 022;
  std::vector<Limit> limits;
  std::vector<std::string> arguments;    // without argv[0]
  std::vector<std::string> environment;  // NAME=VALUE
};

// The identity fields of a file's stat: "DEV:INO:SIZE:MTIME_NS:CTIME_NS",
// or "DEV:INO" for a folder's place.
std::string file_id(const struct stat& info);
std::string place_id(const struct stat& info);

// This process's run of ARGUMENTS: its folder, umask, limits and
// environment. False (errno set) when one cannot be read.
bool this_process_request(RunRequest& request);

std::vector<std::string> request_fields(const RunRequest& request);
// False for fields that are not a whole run request.
bool parse_request(const std::vector<std::string>& fields, RunRequest& request);

}  // namespace morv::warm

#endif
