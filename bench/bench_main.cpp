// Each routine of the library beside the bare JNI sequence that it has to
// make (the same lookups, calls, string and array functions, exception
// checks and local-reference deletions, in the same order, with nothing
// else), and the floor: one call of the host method with a cached method
// id. Names: <family>/library, <family>/bare, <family>/floor; ratios.py
// turns a JSON run into the table of bench/README.md.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench.h"
#include "bench_host.h"
#include "soak_loops.h"

namespace bench {

// main sets env first and build_host fills the rest. A JNIEnv belongs to the thread it was made
// on, so the benchmark callables, which go through host.env, have to run on the main thread.
Host host;

void fail_run(benchmark::State& state, const char* what) {
  // Cleared here because few JNI calls are allowed while an exception is pending, and the next
  // benchmark uses the same environment.
  if (host.env->ExceptionCheck()) host.env->ExceptionClear();
  state.SkipWithError(what);
}

namespace {

jobject new_object(JNIEnv* env, const char* simple_name) {
  jclass klass = env->FindClass(host_class_name(simple_name).c_str());
  if (!klass) die(env, std::string("no class ") + simple_name);
  jobject object = env->NewObject(klass, env->GetMethodID(klass, "<init>", "()V"));
  if (!object) die(env, std::string("no ") + simple_name);
  env->DeleteLocalRef(klass);
  return object;
}

// Stores a host array as the parameter's value, through putArray.
void put_array(JNIEnv* env, int32_t namecode, jarray values, const char* signature, jint length) {
  jintArray dims = env->NewIntArray(1);
  env->SetIntArrayRegion(dims, 0, 1, &length);
  jclass value_class = env->FindClass(host_class_name("ArrayParameterValue").c_str());
  jobject value = env->NewObject(value_class, env->GetMethodID(value_class, "<init>", signature), values, 1, dims);
  if (!value) die(env, "no ArrayParameterValue");
  const std::string put_signature = "(L" + host_class_name("ArrayParameterValue") + ";)V";
  host_put(env, host.list, namecode, "putArray", put_signature.c_str(), value);
  // The reference to values ends here as well, which is why add_arrays does not delete the arrays
  // it passes in.
  for (jobject ref : {static_cast<jobject>(dims), static_cast<jobject>(value_class), value,
                      static_cast<jobject>(values)}) {
    env->DeleteLocalRef(ref);
  }
}

void add_arrays(JNIEnv* env, Host* h) {
  for (int size = 0; size < kSizeCount; ++size) {
    const jint n = kSizes[size];
    const std::string suffix = std::to_string(n);
    h->arrays[C][size] = add_parameter(env, h->list, ("TEXTS" + suffix).c_str());
    h->arrays[D][size] = add_parameter(env, h->list, ("DOUBLES" + suffix).c_str());
    h->arrays[I][size] = add_parameter(env, h->list, ("INTEGERS" + suffix).c_str());
    h->arrays[L][size] = add_parameter(env, h->list, ("LOGICALS" + suffix).c_str());
    h->arrays[R][size] = add_parameter(env, h->list, ("REALS" + suffix).c_str());

    jclass string_class = env->FindClass("java/lang/String");
    jobjectArray texts = env->NewObjectArray(n, string_class, nullptr);
    for (jint i = 0; i < n; ++i) {
      char text[16];
      // One letter and seven digits make 8 characters, the element length that the text benchmarks
      // use: i = 42 gives e0000042.
      std::snprintf(text, sizeof text, "e%07d", static_cast<int>(i % 10000000));
      jstring element = env->NewStringUTF(text);
      env->SetObjectArrayElement(texts, i, element);
      env->DeleteLocalRef(element);
    }
    env->DeleteLocalRef(string_class);
    put_array(env, h->arrays[C][size], texts, "([Ljava/lang/String;I[I)V", n);

    jdoubleArray doubles = env->NewDoubleArray(n);
    jintArray integers = env->NewIntArray(n);
    jbooleanArray logicals = env->NewBooleanArray(n);
    jfloatArray reals = env->NewFloatArray(n);
    for (jint i = 0; i < n; ++i) {
      const jdouble d = i * 0.5;
      const jint k = i;
      // The remainder is 0 or 1, exactly JNI_FALSE and JNI_TRUE, which is what Get1l::copy relies
      // on.
      const jboolean b = i % 2;
      const jfloat f = i * 0.25f;
      env->SetDoubleArrayRegion(doubles, i, 1, &d);
      env->SetIntArrayRegion(integers, i, 1, &k);
      env->SetBooleanArrayRegion(logicals, i, 1, &b);
      env->SetFloatArrayRegion(reals, i, 1, &f);
    }
    put_array(env, h->arrays[D][size], doubles, "([DI[I)V", n);
    put_array(env, h->arrays[I][size], integers, "([II[I)V", n);
    put_array(env, h->arrays[L][size], logicals, "([ZI[I)V", n);
    put_array(env, h->arrays[R][size], reals, "([FI[I)V", n);
  }
  h->array_target = add_parameter(env, h->list, "ARRAYTARGET");
}

// A nonzero status ends the process, so what follows can count on a successful activation.
// host.env must be set before the call.
void activate(jobject list, jobject messages) {
  int32_t status = 0;
  morv_activ(host.env, nullptr, list, messages, &status);
  if (status != 0) die(host.env, "activation failed");
}

// The resident memory that the soak's loops leave behind, on a host of
// their own; warmed up first, so that what grows is not the JIT's code.
void register_soak(long calls) {
  for (soak::Loop loop : soak::kLoops) {
    benchmark::RegisterBenchmark((std::string("soak/") + soak::name_of(loop)).c_str(),
                                 [loop, calls](benchmark::State& state) {
      JNIEnv* env = host.env;
      // The local references made for this loop's own host live in this frame and go with the pop
      // at the end, apart from those of the main host.
      env->PushLocalFrame(16);
      jobject list = nullptr, messages = nullptr;
      std::string error;
      if (!soak::make_host(env, MORV_HOST_PACKAGE_PREFIX, &list, &messages, &error)) die(env, error);
      activate(list, messages);
      long growth = 0;
      for (auto _ : state) {
        // A tenth of the calls and one more: 1000000 gives 100001, and even a count below ten
        // gives one warm-up call.
        soak::Outcome warm = soak::run(loop, calls / 10 + 1);
        const long before = resident_kib();
        soak::Outcome outcome = soak::run(loop, calls);
        // Only growth during the measured run counts; the warm-up lies before the first reading.
        growth = resident_kib() - before;
        if (warm.status != 0 || outcome.status != 0 || !outcome.values_right) {
          fail_run(state, "a soak call failed");
          // Leaves by break, not by return, so that the frame is still popped and the main host
          // activated again.
          break;
        }
      }
      state.counters["calls"] = static_cast<double>(calls);
      state.counters["rss_growth_KiB"] = static_cast<double>(growth);
      // The classes this activation caches are local references of the
      // frame below: the main host is activated anew after the pop.
      env->PopLocalFrame(nullptr);
      activate(host.list, host.messages);
    })->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

// Needs env set and a local frame in place. The list has to exist before the first add_parameter,
// and each parameter before its host_put, which finds it by namecode.
void build_host(Host* h) {
  JNIEnv* env = h->env;
  h->list = new_object(env, "QuietList");
  h->messages = new_object(env, "QuietMsg");
  h->text = add_parameter(env, h->list, "TEXT");
  h->integer = add_parameter(env, h->list, "INTEGER");
  h->real = add_parameter(env, h->list, "REAL");
  h->dbl = add_parameter(env, h->list, "DOUBLE");
  h->logical = add_parameter(env, h->list, "LOGICAL");
  h->target = add_parameter(env, h->list, "TARGET");
  jstring text = env->NewStringUTF("a short text value");
  host_put(env, h->list, h->text, "putString", "(Ljava/lang/String;)V", text);
  env->DeleteLocalRef(text);
  host_put(env, h->list, h->integer, "putInt", "(I)V", static_cast<jint>(42));
  // A float passed through variadic arguments travels as a double, and JNI reads it back that way,
  // so a double literal is right for the F descriptor. The jint for the boolean below follows the
  // same promotion rule.
  host_put(env, h->list, h->real, "putFloat", "(F)V", 0.5);
  host_put(env, h->list, h->dbl, "putDouble", "(D)V", 2.5);
  host_put(env, h->list, h->logical, "putBoolean", "(Z)V", static_cast<jint>(JNI_TRUE));
  add_arrays(env, h);

  jclass list_class = env->FindClass(host_class_name("ParameterList").c_str());
  h->get_id = env->GetMethodID(list_class, "get", "(I)Ljava/lang/Object;");
  h->find_id = env->GetMethodID(list_class, "findID", "(Ljava/lang/String;)I");
  if (!h->get_id || !h->find_id) die(env, "no ParameterList methods");
  // A local reference, not a global one, so it is valid only until main pops its frame.
  h->list_class = list_class;
}

}  // namespace bench

int main(int argc, char** argv) {
  long soak_calls = 1000000;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // 13 is the length of the prefix, so --soak_calls=5000 gives 5000.
    if (std::strncmp(argv[i], "--soak_calls=", 13) == 0) {
      soak_calls = std::atol(argv[i] + 13);
    } else {
      // Moves the other arguments down in place and in order; kept is never larger than i, so none
      // is overwritten before it is read. Left in, the soak option would be reported as
      // unrecognized by the benchmark library.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;

  using namespace bench;
  host.env = start_jvm();
  JNIEnv* env = host.env;
  if (env->PushLocalFrame(256) != 0) die(env, "no local frame");
  build_host(&host);
  // Comes after build_host, since it hands over the list and messages made there, and before the
  // benchmarks run.
  activate(host.list, host.messages);

  register_scalar_benchmarks();
  register_array_benchmarks();
  register_message_benchmarks();
  register_soak(soak_calls);

  benchmark::AddCustomContext("target", sizeof(void*) == 4 ? "i386" : "x86_64");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  int32_t status = 0;
  // Deactivated before the pop, because the classes that the activation caches are local
  // references of this frame.
  morv_deact(&status);
  env->PopLocalFrame(nullptr);
  // The JVM is left to the process's exit, as in the tests.
  return 0;
}
