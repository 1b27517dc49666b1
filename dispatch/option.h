// A row of bin/morv-run's table of options (options.h, made by the build
// from runner/options.table): one row for each name of an option.
#ifndef MORV_DISPATCH_OPTION_H
#define MORV_DISPATCH_OPTION_H

namespace morv::dispatch {

// What an option takes after it.
enum class Takes {
  nothing,
  value,  // the next argument (or the text after "=" in its long name)
  rest,   // every argument after it: no task follows
};

struct Option {
  const char* name;
  Takes takes;
  bool taskless;    // it runs no task
  bool cold;        // its run is never a warm one
  int (*answer)();  // bin/morv-run answers it itself (alone), or null
};

}  // namespace morv::dispatch

#endif
