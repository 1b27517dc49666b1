// findpar and the scalar get, put and dynamic-default routines.
#include <cstring>

#include "bench.h"
#include "bench_host.h"

namespace bench {
namespace {

// ---- get0d, get0i, get0l, get0r --------------------------------------

struct Get0d {
  using Fortran = double;
  // The four structs from Get0d to Get0r are the type arguments of register_get0 and bare_get0,
  // which differ between types only in what these members supply.
  static constexpr const char* name = "get0d";
  static constexpr const char* method = "getDouble";
  static constexpr const char* signature = "()D";
  // A function and not a constant, so host is read when a run asks for the code, not when the row
  // is registered.
  static int32_t code() { return host.dbl; }
  static void library(const int32_t* n, Fortran* v, int32_t* s) { morv_get0d_(n, v, s); }
  static Fortran call(jobject o, jmethodID m) { return host.env->CallDoubleMethod(o, m); }
};
struct Get0i {
  using Fortran = int32_t;
  static constexpr const char* name = "get0i";
  static constexpr const char* method = "getInt";
  static constexpr const char* signature = "()I";
  static int32_t code() { return host.integer; }
  static void library(const int32_t* n, Fortran* v, int32_t* s) { morv_get0i_(n, v, s); }
  static Fortran call(jobject o, jmethodID m) { return host.env->CallIntMethod(o, m); }
};
struct Get0l {
  using Fortran = int32_t;
  static constexpr const char* name = "get0l";
  static constexpr const char* method = "getBoolean";
  static constexpr const char* signature = "()Z";
  static int32_t code() { return host.logical; }
  static void library(const int32_t* n, Fortran* v, int32_t* s) { morv_get0l_(n, v, s); }
  // A jboolean is one unsigned byte; the cast widens it to the four-byte integer that the library
  // routine also stores, so JNI_TRUE arrives as 1.
  static Fortran call(jobject o, jmethodID m) { return static_cast<Fortran>(host.env->CallBooleanMethod(o, m)); }
};
struct Get0r {
  using Fortran = float;
  static constexpr const char* name = "get0r";
  static constexpr const char* method = "getFloat";
  static constexpr const char* signature = "()F";
  static int32_t code() { return host.real; }
  static void library(const int32_t* n, Fortran* v, int32_t* s) { morv_get0r_(n, v, s); }
  static Fortran call(jobject o, jmethodID m) { return host.env->CallFloatMethod(o, m); }
};

// As morv_get0x_: fetch, GetMethodID, the getter, the value stored, the
// exception check, the two deletions.
template <class T>
bool bare_get0(int32_t namecode, typename T::Fortran* value) {
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return false;
  // Looked up again on each call, because the library's routine does so too and its cost belongs
  // in the comparison.
  jmethodID getter = host.env->GetMethodID(klass, T::method, T::signature);
  if (!getter) return false;
  *value = T::call(object, getter);
  // The value is stored before this check, so after an exception it means nothing; the false
  // result tells the caller to disregard it.
  const bool good = bare_checkexc();
  // Done whether or not the getter threw: native code that loops without returning to Java would
  // otherwise gather local references.
  bare_release(object, klass);
  return good;
}

// Registers one getter family from T: the library routine, the bare JNI steps, and a floor that
// repeats only the getter call and its exception check.
template <class T>
void register_get0() {
  register_family(
      T::name,
      [] {
        // The library takes its arguments by address, as Fortran passes them, so the code needs a
        // variable of its own.
        const int32_t namecode = T::code();
        typename T::Fortran value{};
        int32_t status = 0;
        T::library(&namecode, &value, &status);
        // Keeps the compiler from dropping the fetched value as unused.
        benchmark::DoNotOptimize(value);
        return status == 0;
      },
      [] {
        typename T::Fortran value{};
        const bool good = bare_get0<T>(T::code(), &value);
        benchmark::DoNotOptimize(value);
        return good;
      },
      [](benchmark::State& state) {
        // Object, class and method ID are found once before the loop, so the floor leaves out the
        // fetch and lookup that the other two ways pay on each call.
        jobject object = parameter(host.env, host.list, T::code());
        jclass klass = host.env->GetObjectClass(object);
        jmethodID getter = host.env->GetMethodID(klass, T::method, T::signature);
        for (auto _ : state) {
          benchmark::DoNotOptimize(T::call(object, getter));
          if (host.env->ExceptionCheck()) return fail_run(state, "floor");
        }
        bare_release(object, klass);
      });
}

// ---- put0d ... def0r ----------------------------------------------------

template <class F>
struct PutRow {
  const char* name;
  const char* method;
  const char* signature;
  // The put and def routines share this shape: name code, value by address, status. That lets one
  // template serve both.
  void (*library)(const int32_t*, const F*, int32_t*);
  void (*call)(jobject, jmethodID, const F*);  // the argument as the library passes it
};

// The value travels through a C variadic call, so its C type must agree with the Java signature in
// the same row; nothing checks this at compile time.
void call_double(jobject o, jmethodID m, const double* v) { host.env->CallVoidMethod(o, m, *v); }
void call_int(jobject o, jmethodID m, const int32_t* v) { host.env->CallVoidMethod(o, m, static_cast<jint>(*v)); }
// Passes only the lowest eight bits as the Java boolean: 1 stays 1, 256 becomes 0 and -1 becomes
// 255. Going through uint32_t makes the mask work on a plain bit pattern for negative values too.
void call_low_byte(jobject o, jmethodID m, const int32_t* v) {
  host.env->CallVoidMethod(o, m, static_cast<jboolean>(static_cast<uint32_t>(*v) & 0xFFu));
}
// A float is promoted to double in a variadic call, which is the form JNI reads for a parameter of
// signature F.
void call_float(jobject o, jmethodID m, const float* v) { host.env->CallVoidMethod(o, m, *v); }

// Follows the steps of bare_get0 with the value going the other way: fetch, method lookup,
// row.call, exception check, release. The row decides which Java method is called and how the
// value is converted for it.
template <class F>
bool bare_put0(const PutRow<F>& row, int32_t namecode, const F* value) {
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return false;
  jmethodID method = host.env->GetMethodID(klass, row.method, row.signature);
  if (!method) return false;
  row.call(object, method, value);
  const bool good = bare_checkexc();
  bare_release(object, klass);
  return good;
}

// Registers one put or def family. The lambdas capture row and value by copy, so they do not
// depend on the caller's temporary row; the strings in it are literals and last for the whole
// program.
template <class F>
void register_put0(const PutRow<F>& row, F value) {
  register_family(
      row.name,
      [row, value] {
        // Each put and def row writes to this one parameter, whatever the type of its value.
        const int32_t namecode = host.target;
        int32_t status = 0;
        row.library(&namecode, &value, &status);
        return status == 0;
      },
      [row, value] { return bare_put0(row, host.target, &value); },
      [row, value](benchmark::State& state) {
        jobject object = parameter(host.env, host.list, host.target);
        jclass klass = host.env->GetObjectClass(object);
        jmethodID method = host.env->GetMethodID(klass, row.method, row.signature);
        for (auto _ : state) {
          // Writes the same value in each iteration, with the method ID already known.
          row.call(object, method, &value);
          if (host.env->ExceptionCheck()) return fail_run(state, "floor");
        }
        bare_release(object, klass);
      });
}

// ---- CHARACTER: get0c, put0c, def0c -----------------------------------

constexpr int kTextLength = 32;
// The additional element holds the terminating null, which the lengths passed on do not count: 15
// letters and 17 blanks make 32.
char text_value[kTextLength + 1] = "a value of text                 ";  // 15 letters, blank-padded

// As morv_get0c_: fetch, GetMethodID, getString, the exception check, the
// null test, GetStringUTFChars, brelExprt, ReleaseStringUTFChars, then
// the string, the class and the object deleted.
bool bare_get0c(int32_t namecode, char* value, int length) {
  JNIEnv* env = host.env;
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return false;
  jmethodID getter = env->GetMethodID(klass, "getString", "()Ljava/lang/String;");
  if (!getter) return false;
  jstring text = static_cast<jstring>(env->CallObjectMethod(object, getter));
  // The exception comes first, since most JNI calls are not allowed while one is pending; a null
  // string without an exception also ends the call, as GetStringUTFChars needs a real one.
  if (!bare_checkexc() || !text) return false;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (!chars) return false;
  // Must come before the release below, after which chars may no longer be read. The length goes
  // along because value is a Fortran character field with no room set aside for a null.
  brelExprt(chars, value, length);
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  bare_release(object, klass);
  return true;
}

// As morv_put0c_ and morv_def0c_: fetch, GetMethodID, brelCreim,
// NewStringUTF, brelFree, the setter, the exception check, then the
// string, the class and the object deleted.
bool bare_put0c(const char* method, const char* signature, int32_t namecode, const char* value, int length) {
  JNIEnv* env = host.env;
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return false;
  jmethodID setter = env->GetMethodID(klass, method, signature);
  if (!setter) return false;
  // NewStringUTF reads up to a null, while value is bounded by length alone, so it is given this
  // copy instead.
  char* copy = brelCreim(value, length);
  if (!copy) return false;
  jstring text = env->NewStringUTF(copy);
  // The Java string has its own contents by now, so the copy can go at once; freeing it before the
  // null test covers both outcomes.
  brelFree(copy);
  if (!text) return false;
  env->CallVoidMethod(object, setter, text);
  // The outcome is kept in a variable so that the references can still be deleted before it is
  // returned.
  const bool good = bare_checkexc();
  env->DeleteLocalRef(text);
  bare_release(object, klass);
  return good;
}

// Registers the three text families apart from the numeric ones, because their library routines
// take a character length as a further argument, by value and after the status.
void register_text() {
  register_family(
      "get0c",
      [] {
        const int32_t namecode = host.text;
        // Exactly 32 characters with no terminating null, so it must not be handled as a C string.
        char value[kTextLength];
        int32_t status = 0;
        morv_get0c_(&namecode, value, &status, kTextLength);
        benchmark::DoNotOptimize(value);
        return status == 0;
      },
      [] {
        char value[kTextLength];
        const bool good = bare_get0c(host.text, value, kTextLength);
        benchmark::DoNotOptimize(value);
        return good;
      },
      [](benchmark::State& state) {
        JNIEnv* env = host.env;
        jobject object = parameter(env, host.list, host.text);
        jclass klass = env->GetObjectClass(object);
        jmethodID getter = env->GetMethodID(klass, "getString", "()Ljava/lang/String;");
        for (auto _ : state) {
          // Each call returns a new local reference, unlike the numeric getters. It is deleted
          // inside the loop so that references do not pile up with the iteration count, and the
          // floor therefore includes that deletion.
          jobject text = env->CallObjectMethod(object, getter);
          if (env->ExceptionCheck()) return fail_run(state, "floor");
          env->DeleteLocalRef(text);
        }
        bare_release(object, klass);
      });

  // The text counterpart of PutRow. It needs no call member, since both setters are passed a Java
  // string; only the method name and signature differ.
  struct TextRow {
    const char* name;
    const char* method;
    const char* signature;
    void (*library)(const int32_t*, const char*, int32_t*, morv_length);
  };
  // The rows live only as long as this loop, so each lambda below captures its own copy.
  for (TextRow row : {TextRow{"put0c", "putString", "(Ljava/lang/String;)V", morv_put0c_},
                      TextRow{"def0c", "setDynamic", "(Ljava/lang/Object;)V", morv_def0c_}}) {
    register_family(
        row.name,
        [row] {
          const int32_t namecode = host.target;
          int32_t status = 0;
          row.library(&namecode, text_value, &status, kTextLength);
          return status == 0;
        },
        [row] { return bare_put0c(row.method, row.signature, host.target, text_value, kTextLength); },
        [row](benchmark::State& state) {
          JNIEnv* env = host.env;
          jobject object = parameter(env, host.list, host.target);
          jclass klass = env->GetObjectClass(object);
          jmethodID setter = env->GetMethodID(klass, row.method, row.signature);
          // Holds the 15 letters without the padding of text_value, and is made once, so the loop
          // times neither the copy nor the making of a string.
          jstring text = env->NewStringUTF("a value of text");
          for (auto _ : state) {
            env->CallVoidMethod(object, setter, text);
            if (env->ExceptionCheck()) return fail_run(state, "floor");
          }
          env->DeleteLocalRef(text);
          bare_release(object, klass);
        });
  }
}

// ---- findpar ------------------------------------------------------------

char name_value[16] = "TEXT           ";

// As morv_findpar_: brelCreim, GetMethodID on the ParameterList class,
// the exception check, NewStringUTF, findID, the exception check, the
// string deleted, the copy released.
bool bare_findpar(jclass list_class, const char* name, int length, int32_t* namecode) {
  JNIEnv* env = host.env;
  char* copy = brelCreim(name, length);
  if (!copy) return false;
  jmethodID find_id = env->GetMethodID(list_class, "findID", "(Ljava/lang/String;)I");
  // GetMethodID reports a missing method by both an exception and a null ID, and both are tested
  // before the ID is used.
  bool good = bare_checkexc() && find_id;
  // Later failures clear good instead of returning, so that each path from here on reaches the
  // brelFree at the end.
  if (good) {
    jstring host_name = env->NewStringUTF(copy);
    good = host_name != nullptr;
    if (good) {
      const jint answer = env->CallIntMethod(host.list, find_id, host_name);
      good = bare_checkexc();
      // Stored only after a call without an exception; otherwise the caller's variable keeps its
      // earlier value, 0 in register_findpar.
      if (good) *namecode = answer;
      env->DeleteLocalRef(host_name);
    }
  }
  brelFree(copy);
  return good;
}

// Registers the name lookup. The library and bare ways count as good only if the code found is
// host.text, so an answer for another parameter fails the run even when the status is 0.
void register_findpar() {
  register_family(
      "findpar",
      [] {
        int32_t namecode = 0, status = 0;
        // The length is 16 - 1 = 15: the 4 letters of TEXT and 11 blanks, without the null.
        morv_findpar_(name_value, &namecode, &status, sizeof name_value - 1);
        return status == 0 && namecode == host.text;
      },
      [] {
        int32_t namecode = 0;
        return bare_findpar(host.list_class, name_value, sizeof name_value - 1, &namecode) &&
               namecode == host.text;
      },
      [](benchmark::State& state) {
        JNIEnv* env = host.env;
        // The floor searches for the unpadded name and uses the method ID already in host, whereas
        // bare_findpar copies the name and looks up findID on each call.
        jstring name = env->NewStringUTF("TEXT");
        for (auto _ : state) {
          benchmark::DoNotOptimize(env->CallIntMethod(host.list, host.find_id, name));
          if (env->ExceptionCheck()) return fail_run(state, "floor");
        }
        env->DeleteLocalRef(name);
      });
}

}  // namespace

// Registers the scalar families. The code here makes no JNI call of its own: the lambdas read host
// when they run.
void register_scalar_benchmarks() {
  register_findpar();
  register_get0<Get0d>();
  register_get0<Get0i>();
  register_get0<Get0l>();
  register_get0<Get0r>();
  register_text();
  // The fields follow PutRow's order, and the last argument is the value written in each
  // iteration.
  register_put0<double>({"put0d", "putDouble", "(D)V", morv_put0d_, call_double}, 2.5);
  register_put0<int32_t>({"put0i", "putInt", "(I)V", morv_put0i_, call_int}, 42);
  register_put0<int32_t>({"put0l", "putBoolean", "(Z)V", morv_put0l_, call_int}, 1);
  register_put0<float>({"put0r", "putFloat", "(F)V", morv_put0r_, call_float}, 0.5f);
  // The def rows all name setDynamic, so the signature alone picks the Java overload: (D)V here,
  // then (I)V, (Z)V and (F)V. It must match the value type and the call function of its row.
  register_put0<double>({"def0d", "setDynamic", "(D)V", morv_def0d_, call_double}, 2.5);
  register_put0<int32_t>({"def0i", "setDynamic", "(I)V", morv_def0i_, call_int}, 42);
  // Uses call_low_byte where put0l uses call_int; the value 1 passes through the mask unchanged.
  register_put0<int32_t>({"def0l", "setDynamic", "(Z)V", morv_def0l_, call_low_byte}, 1);
  register_put0<float>({"def0r", "setDynamic", "(F)V", morv_def0r_, call_float}, 0.5f);
}

}  // namespace bench
