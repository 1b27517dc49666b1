#include "key.h"

#include <algorithm>
#include <string_view>
#include <vector>


namespace morv::warm {
namespace {

// Names read at start, whole or as a prefix (ending in '_').
constexpr std::string_view kNames[] = {"JDK_JAVA_OPTIONS", "_JAVA_OPTIONS", "CLASSPATH", "PATH", "GLIBC_TUNABLES",
                                       "HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "TZ", "LANG"};
constexpr std::string_view kPrefixes[] = {"MORV_", "JAVA_", "LD_", "GFORTRAN_", "OMP_", "GOMP_", "MALLOC_", "LC_"};

void add_field(std::string& key, const std::string& field) {
  // Each field's length first: no two lists of fields make one key.
  key += std::to_string(field.size());
  key += ':';
  key += field;
}

}  // namespace

bool read_at_start(const std::string& name) {
  // Which server a run goes to, not how its worker starts.
  if (name == "MORV_WARM") return false;
  for (std::string_view whole : kNames) {
    if (name == whole) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::string key_of(const RunRequest& request, const std::string& launcher_id) {
  std::string key;
  add_field(key, request.mode);
  add_field(key, request.launcher);
  add_field(key, launcher_id);
  add_field(key, request.task);
  add_field(key, request.task_id);
  add_field(key, request.cwd);
  add_field(key, request.cwd_id);
  add_field(key, std::to_string(request.umask));
  std::vector<Limit> limits = request.limits;
  std::sort(limits.begin(), limits.end(), [](const Limit& a, const Limit& b) { return a.resource < b.resource; });
  for (const Limit& limit : limits) {
    add_field(key, std::to_string(limit.resource) + '=' + std::to_string(static_cast<unsigned long long>(limit.soft)) +
                       ':' + std::to_string(static_cast<unsigned long long>(limit.hard)));
  }
  std::vector<std::string> read;
  for (const std::string& variable : request.environment) {
    const size_t equals = variable.find('=');
    if (equals != std::string::npos && read_at_start(variable.substr(0, equals))) read.push_back(variable);
  }
  // The environment's order is no part of a worker's start.
  std::sort(read.begin(), read.end());
  add_field(key, "environment " + std::to_string(read.size()));
  for (const std::string& variable : read) add_field(key, variable);
  return key;
}

}  // namespace morv::warm
