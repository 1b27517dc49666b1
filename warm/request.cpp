#include "request.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "protocol.h"

extern char** environ;

namespace morv::warm {
namespace {

std::string limit_text(rlim_t value) {
  return value == RLIM_INFINITY ? "inf" : std::to_string(static_cast<unsigned long long>(value));
}

bool limit_value(const std::string& text, rlim_t& value) {
  if (text == "inf") {
    value = RLIM_INFINITY;
    return true;
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
  value = static_cast<rlim_t>(number);
  return errno == 0 && static_cast<unsigned long long>(value) == number;
}

std::string limits_text(const std::vector<Limit>& limits) {
  std::string text;
  for (const Limit& limit : limits) {
    if (!text.empty()) text += ',';
    text += std::to_string(limit.resource) + '=' + limit_text(limit.soft) + ':' + limit_text(limit.hard);
  }
  return text;
}

bool parse_limits(const std::string& text, std::vector<Limit>& limits) {
  limits.clear();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(start, end - start);
    const size_t equals = one.find('='), colon = one.find(':');
    if (equals == std::string::npos || colon == std::string::npos || colon < equals) return false;
    Limit limit{};
    const std::string resource = one.substr(0, equals);
    if (resource.empty() || resource.find_first_not_of("0123456789") != std::string::npos) return false;
    limit.resource = std::atoi(resource.c_str());
    if (!limit_value(one.substr(equals + 1, colon - equals - 1), limit.soft) ||
        !limit_value(one.substr(colon + 1), limit.hard)) {
      return false;
    }
    limits.push_back(limit);
    start = end + 1;
  }
  return true;
}

bool count_of(const std::string& text, size_t& count) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  count = static_cast<size_t>(std::atol(text.c_str()));
  return true;
}

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

}  // namespace

std::string file_id(const struct stat& info) {
  return place_id(info) + ':' + std::to_string(static_cast<long long>(info.st_size)) + ':' +
         std::to_string(nanoseconds(info.st_mtim)) + ':' + std::to_string(nanoseconds(info.st_ctim));
}

std::string place_id(const struct stat& info) {
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ':' +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

bool this_process_request(RunRequest& request) {
  char cwd[PATH_MAX];
  struct stat here;
  if (!getcwd(cwd, sizeof cwd) || stat(".", &here) != 0) return false;
  request.cwd = cwd;
  request.cwd_id = place_id(here);
  request.umask = umask(0);
  umask(request.umask);
  request.limits.clear();
  for (int resource = 0; resource < RLIMIT_NLIMITS; resource++) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0) return false;
    request.limits.push_back({resource, limit.rlim_cur, limit.rlim_max});
  }
  request.environment.clear();
  for (char** variable = environ; *variable; variable++) request.environment.emplace_back(*variable);
  return true;
}

std::vector<std::string> request_fields(const RunRequest& request) {
  char umask_text[8];
  std::snprintf(umask_text, sizeof umask_text, "%04o", static_cast<unsigned>(request.umask));
  std::vector<std::string> fields{words::kRun,
                                  request.version,
                                  request.mode,
                                  request.launcher,
                                  request.task + ' ' + request.task_id,
                                  request.cwd,
                                  request.cwd_id,
                                  umask_text,
                                  limits_text(request.limits),
                                  std::to_string(request.arguments.size())};
  fields.insert(fields.end(), request.arguments.begin(), request.arguments.end());
  fields.push_back(std::to_string(request.environment.size()));
  fields.insert(fields.end(), request.environment.begin(), request.environment.end());
  return fields;
}

bool parse_request(const std::vector<std::string>& fields, RunRequest& request) {
  if (fields.size() < 11 || fields[0] != words::kRun) return false;
  request.version = fields[1];
  request.mode = fields[2];
  request.launcher = fields[3];
  const size_t space = fields[4].rfind(' ');
  if (space == std::string::npos) return false;
  request.task = fields[4].substr(0, space);
  request.task_id = fields[4].substr(space + 1);
  request.cwd = fields[5];
  request.cwd_id = fields[6];
  const std::string& umask_text = fields[7];
  if (umask_text.empty() || umask_text.find_first_not_of("01234567") != std::string::npos) return false;
  request.umask = static_cast<mode_t>(std::strtoul(umask_text.c_str(), nullptr, 8) & 0777);
  if (!parse_limits(fields[8], request.limits)) return false;
  size_t at = 9, count = 0;
  if (!count_of(fields[at++], count) || fields.size() < at + count + 1) return false;
  request.arguments.assign(fields.begin() + at, fields.begin() + at + count);
  at += count;
  if (!count_of(fields[at++], count) || fields.size() != at + count) return false;
  request.environment.assign(fields.begin() + at, fields.end());
  return request.launcher[0] == '/' && !request.task.empty() && request.task[0] == '/' && !request.cwd.empty() &&
         request.cwd[0] == '/';
}

}  // namespace morv::warm
