// What the benchmark files share: the host, the bare sequences' common
// steps (written as the library makes them), and the registration.
#ifndef MORV_BENCH_H
#define MORV_BENCH_H

#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdint>
#include <string>

#include "morv.h"
#include "services.h"

namespace bench {

// Element counts of the array families.
constexpr int kSizes[] = {10, 1000, 1000000};
constexpr int kSizeCount = 3;
enum Type { C, D, I, L, R, kTypes };

struct Host {
  JNIEnv* env = nullptr;
  jobject list = nullptr;       // a QuietList
  jobject messages = nullptr;   // a QuietMsg
  jmethodID get_id = nullptr;   // ParameterList.get, cached as the library caches it
  jmethodID find_id = nullptr;  // ParameterList.findID, for the floor only
  // Namecodes.
  int32_t integer = 0, real = 0, dbl = 0, logical = 0, text = 0, target = 0;
  int32_t arrays[kTypes][kSizeCount] = {};  // one parameter per type and size, holding that many values
  int32_t array_target = 0;
};
extern Host host;

void build_host(Host* host);
void register_scalar_benchmarks();
void register_array_benchmarks();
void register_message_benchmarks();
void fail_run(benchmark::State& state, const char* what);

// The steps every parameter routine of the library begins and ends with:
// ParameterList.get with the cached id and its exception check, then the
// object's class; and at the end both deleted, class first.
inline bool bare_fetch(int32_t namecode, jobject* object, jclass* klass) {
  JNIEnv* env = host.env;
  *object = env->CallObjectMethod(host.list, host.get_id, static_cast<jint>(namecode));
  if (!*object || env->ExceptionCheck()) return false;
  *klass = env->GetObjectClass(*object);
  return *klass != nullptr;
}
inline void bare_release(jobject object, jclass klass) {
  host.env->DeleteLocalRef(klass);
  host.env->DeleteLocalRef(object);
}
// morv1_checkexc with nothing pending: one ExceptionOccurred.
inline bool bare_checkexc() {
  jthrowable pending = host.env->ExceptionOccurred();
  if (!pending) return true;
  host.env->ExceptionClear();
  host.env->DeleteLocalRef(pending);
  return false;
}

// The three members of a family, registered side by side.
template <class Library, class Bare, class Floor>
void register_family(const std::string& family, Library library, Bare bare, Floor floor) {
  benchmark::RegisterBenchmark((family + "/library").c_str(), library);
  benchmark::RegisterBenchmark((family + "/bare").c_str(), bare);
  benchmark::RegisterBenchmark((family + "/floor").c_str(), floor);
}

}  // namespace bench

#endif
