/*
 * Collects the MORV_USER_ records from the environment, then sets or unsets the variable each one
 * names and drops the record.
 */
#include "user_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace user_environment {

namespace {
constexpr char kRecord[] = "MORV_USER_";
bool restored = false;
}  // namespace

void restore() {
  if (restored) return;
  restored = true;
  // Read whole first: setenv and unsetenv change environ under the loop.
  std::vector<std::pair<std::string, std::string>> records;
  for (char** entry = environ; entry && *entry; entry++) {
    // sizeof counts the closing null, so the prefix compared is 10 characters.
    if (std::strncmp(*entry, kRecord, sizeof kRecord - 1) != 0) continue;
    // The first '=' ends the name, so MORV_USER_A=+x=y yields the value "+x=y".
    const char* equals = std::strchr(*entry, '=');
    if (!equals) continue;
    records.emplace_back(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  for (const auto& [record, value] : records) {
    const std::string name = record.substr(sizeof kRecord - 1);
    if (name.empty()) continue;
    if (value == "-") {
      unsetenv(name.c_str());
    } else if (!value.empty() && value[0] == '+') {
      // A bare "+" sets the variable to an empty string, which differs from unset.
      setenv(name.c_str(), value.c_str() + 1, 1);
    } else {
      continue;  // not a record of the launcher's
    }
    unsetenv(record.c_str());
  }
}

}  // namespace user_environment
