// The soak's loops, shared by the soak test (under -Xcheck:jni) and the
// benchmark program (which measures the resident memory they leave).
// Everything runs inside the caller's one native call and local frame.
#ifndef MORV_SOAK_LOOPS_H
#define MORV_SOAK_LOOPS_H

#include <jni.h>

#include <cstdint>
#include <string>

namespace soak {

// Namecodes of the soak's host.
enum Namecode : int32_t { kInteger = 1, kFreshText = 2, kIntegers = 3 };
constexpr int kArrayLength = 1000;
constexpr int32_t kIntegerValue = 42;

// A QuietList of the parameters above and a QuietMsg, as local
// references of the caller's frame; false (and a message) on failure.
bool make_host(JNIEnv* env, const char* package_prefix, jobject* list, jobject* messages,
               std::string* error);

enum class Loop { get0i, get0c, get1i, put1i, write, getkey };
inline constexpr Loop kLoops[] = {Loop::get0i, Loop::get0c, Loop::get1i, Loop::put1i, Loop::write, Loop::getkey};
const char* name_of(Loop loop);

struct Outcome {
  int32_t status = 0;  // of the first call that failed; 0 when none did
  long calls = 0;      // calls made
  bool values_right = true;  // every value read was the one the host holds
};

// Makes `calls` calls of the loop's routine, stopping at the first failure.
Outcome run(Loop loop, long calls);

}  // namespace soak

#endif
