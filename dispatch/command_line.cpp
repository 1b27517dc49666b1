#include "command_line.h"

#include <cstring>

#include "options.h"

namespace morv::dispatch {

namespace {

const Option* named(const char* argument, std::size_t length) {
  for (const Option& option : options) {
    if (std::strncmp(option.name, argument, length) == 0 && option.name[length] == '\0') return &option;
  }
  return nullptr;
}

const Option* named(const char* argument) { return named(argument, std::strlen(argument)); }

// The option of --name=VALUE, as the runner reads it: one that takes a value.
const Option* with_value(const char* argument) {
  const char* equals = std::strchr(argument, '=');
  if (std::strncmp(argument, "--", 2) != 0 || !equals) return nullptr;
  const Option* option = named(argument, equals - argument);
  return option && option->takes == Takes::value ? option : nullptr;
}

}  // namespace

Scan scan(char* const* arguments) {
  Scan found;
  for (char* const* at = arguments; *at; ++at) {
    const char* argument = *at;
    // The task's place may hold an empty word: no task, then.
    if (std::strcmp(argument, "--") == 0) {
      found.task = at[1] && *at[1] ? at[1] : nullptr;
      return found;
    }
    // "-" is a file (standard input), not an option.
    if (argument[0] != '-' || argument[1] == '\0') {
      found.task = *argument ? argument : nullptr;
      return found;
    }
    // --name=VALUE carries its value; an option not in the table is the
    // runner's to refuse.
    const Option* option = named(argument);
    if (!option) {
      if (const Option* valued = with_value(argument)) found.cold = found.cold || valued->cold;
      continue;
    }
    found.taskless = found.taskless || option->taskless;
    found.cold = found.cold || option->cold;
    if (option->takes == Takes::rest) return found;
    if (option->takes == Takes::value) {
      if (!at[1]) return found;
      ++at;
    }
  }
  return found;
}

bool single_run(const Scan& scan) { return scan.task && !scan.taskless && !scan.cold; }

Answer own_answer(char* const* arguments) {
  if (!arguments[0] || arguments[1]) return nullptr;
  const Option* option = named(arguments[0]);
  return option ? option->answer : nullptr;
}

}  // namespace morv::dispatch
