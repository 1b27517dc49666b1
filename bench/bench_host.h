// The benchmarks' JVM and host: one real JVM started without -Xcheck:jni
// (its checks would be most of what is timed), a fixed, pre-touched heap
// (so that resident memory reflects native growth, not the heap growing),
// and a QuietList of parameters that keep no call log.
#ifndef MORV_BENCH_HOST_H
#define MORV_BENCH_HOST_H

#include <jni.h>

#include <cstdint>
#include <string>

namespace bench {

JNIEnv* start_jvm();

// Full JNI name of a host class.
std::string host_class_name(const char* simple_name);

// A new parameter of the given class (QuietParameter unless named), added
// to the list; gives its namecode.
int32_t add_parameter(JNIEnv* env, jobject list, const char* keyword,
                      const char* klass = "QuietParameter");
// The list's entry, as a new local reference.
jobject parameter(JNIEnv* env, jobject list, int32_t namecode);
// Calls a void method of the parameter with one argument; aborts on failure.
void host_put(JNIEnv* env, jobject list, int32_t namecode, const char* method, const char* signature, ...);

// Resident memory of this process, from /proc/self/statm, in KiB.
long resident_kib();

[[noreturn]] void die(JNIEnv* env, const std::string& what);

}  // namespace bench

#endif
