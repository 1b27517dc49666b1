// What the benchmark files share: the host, the bare sequences' common
// steps (written as the library makes them), and the registration.
#ifndef MORV_BENCH_H
#define MORV_BENCH_H

#include <benchmark/benchmark.h>
#include <jni.h>

#include <algorithm>
#include <chrono>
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
  jclass list_class = nullptr;  // ParameterList, as the library caches it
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

// A family: the library's routine and the bare sequence, each a callable
// making one call and answering whether it succeeded, and the floor.
// Registered as <family>/library, /bare and /floor, and /paired: blocks of
// library calls and of bare calls alternating (ABBA) within one benchmark,
// so that both meet the same machine, JIT and heap state; its counters
// library_ns and bare_ns give the ratio that the table reports.
template <class Call>
void run_calls(benchmark::State& state, Call call) {
  for (auto _ : state) {
    if (!call()) return fail_run(state, "a call failed");
  }
}

template <class Call>
double time_block(Call& call, long calls, bool* good) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) *good = call() && *good;
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

template <class Library, class Bare>
void run_paired(benchmark::State& state, Library library, Bare bare) {
  bool good = true;
  // Blocks of about 50 microseconds: the clock's cost vanishes in them.
  const double once = time_block(library, 4, &good) / 4;
  const long block = std::max(1L, static_cast<long>(50000 / std::max(once, 1.0)));
  double library_ns = 0, bare_ns = 0;
  long rounds = 0;
  for (auto _ : state) {
    if (rounds % 2 == 0) {
      library_ns += time_block(library, block, &good);
      bare_ns += time_block(bare, block, &good);
    } else {
      bare_ns += time_block(bare, block, &good);
      library_ns += time_block(library, block, &good);
    }
    ++rounds;
    if (!good) return fail_run(state, "a call failed");
  }
  const double calls = static_cast<double>(rounds) * static_cast<double>(block);
  state.counters["library_ns"] = library_ns / calls;
  state.counters["bare_ns"] = bare_ns / calls;
  state.counters["ratio"] = library_ns / bare_ns;
}

template <class Library, class Bare, class Floor>
void register_family(const std::string& family, Library library, Bare bare, Floor floor) {
  benchmark::RegisterBenchmark((family + "/library").c_str(),
                               [library](benchmark::State& state) { run_calls(state, library); });
  benchmark::RegisterBenchmark((family + "/bare").c_str(),
                               [bare](benchmark::State& state) { run_calls(state, bare); });
  benchmark::RegisterBenchmark((family + "/floor").c_str(), floor);
  benchmark::RegisterBenchmark((family + "/paired").c_str(), [library, bare](benchmark::State& state) {
    run_paired(state, library, bare);
  });
}

}  // namespace bench

#endif
