// get1x and put1x of each type at 10, 10^3 and 10^6 elements.
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "bench_host.h"


namespace bench {
namespace {

// Equal to the last entry of kSizes. A larger entry there needs this raised with it, because the
// library and the bare code are given only the start of an array and n, with n taken from kSizes.
constexpr int kMaxElements = 1000000;
constexpr int kElementLength = 8;

// The Fortran side: arrays of each type, large enough for every size.
struct Fortran {
  // Gets write into the first n entries of these arrays and puts read the first n, so a put that
  // follows a get sends the values fetched from the host.
  std::vector<double> doubles = std::vector<double>(kMaxElements);
  std::vector<int32_t> integers = std::vector<int32_t>(kMaxElements);
  // Four bytes per logical here against one byte per jboolean on the host, so Get1l and Put1l
  // convert element by element instead of using memcpy.
  std::vector<int32_t> logicals = std::vector<int32_t>(kMaxElements);
  std::vector<float> reals = std::vector<float>(kMaxElements);
  // One block without terminators, in which element i starts at byte i * 8. The blanks set here
  // remain as the padding behind each text that the constructor writes.
  std::vector<char> texts = std::vector<char>(static_cast<std::size_t>(kMaxElements) * kElementLength, ' ');
  Fortran() {
    for (int i = 0; i < kMaxElements; ++i) {
      doubles[i] = i * 0.5;
      integers[i] = i;
      // True is stored as -1, not 1, which gives 0, -1, -1, 0 and so on. Put1l::copy therefore has
      // to test for nonzero and may not compare with 1.
      logicals[i] = i % 3 == 0 ? 0 : -1;
      reals[i] = i * 0.25f;
      std::memcpy(&texts[static_cast<std::size_t>(i) * kElementLength], "t", 1);
      // The remainder keeps the number to five digits, so with the leading t at most 6 of the 8
      // columns are written. Element 123456 becomes t23456 and two blanks; the terminator is not
      // copied, since it would replace a blank.
      std::memcpy(&texts[static_cast<std::size_t>(i) * kElementLength + 1], std::to_string(i % 100000).c_str(),
                  std::to_string(i % 100000).size());
    }
  }
};
// Null until register_array_benchmarks allocates it. The registered callables go through it when
// they run, so the allocation has to come before the first run.
Fortran* fortran = nullptr;

// ---- get1d, get1i, get1l, get1r ---------------------------------------

struct Get1d {
  using F = double;
  using Host = jdouble;
  using Array = jdoubleArray;
  // bare_get1 and register_get1 reach these members through T, so a further element type needs the
  // same set of names.
  static constexpr const char* name = "get1d";
  static constexpr const char* getter = "getDoubleArray";
  // The descriptor has to match the host method exactly, as GetMethodID looks up name and
  // descriptor together. This one means no arguments and a double array as result.
  static constexpr const char* signature = "()[D";
  static constexpr Type type = D;
  static void library(const int32_t* n, const int32_t* m, F* v, int32_t* c, int32_t* s) { morv_get1d_(n, m, v, c, s); }
  static Host* elements(Array a) { return host.env->GetDoubleArrayElements(a, nullptr); }
  // Mode 0 copies the buffer back if the JVM had handed out a copy, although a get has changed
  // nothing in it, and then frees it. The pointer is dead after this call.
  static void release(Array a, Host* b) { host.env->ReleaseDoubleArrayElements(a, b, 0); }
  static void copy(const Host* from, F* to, std::size_t n) { std::memcpy(to, from, n * sizeof(Host)); }
  static F* values() { return fortran->doubles.data(); }
};
struct Get1i {
  using F = int32_t;
  using Host = jint;
  using Array = jintArray;
  static constexpr const char* name = "get1i";
  static constexpr const char* getter = "getIntArray";
  static constexpr const char* signature = "()[I";
  static constexpr Type type = I;
  static void library(const int32_t* n, const int32_t* m, F* v, int32_t* c, int32_t* s) { morv_get1i_(n, m, v, c, s); }
  static Host* elements(Array a) { return host.env->GetIntArrayElements(a, nullptr); }
  static void release(Array a, Host* b) { host.env->ReleaseIntArrayElements(a, b, 0); }
  static void copy(const Host* from, F* to, std::size_t n) { std::memcpy(to, from, n * sizeof(Host)); }
  static F* values() { return fortran->integers.data(); }
};
struct Get1l {
  using F = int32_t;
  using Host = jboolean;
  using Array = jbooleanArray;
  static constexpr const char* name = "get1l";
  static constexpr const char* getter = "getBooleanArray";
  static constexpr const char* signature = "()[Z";
  static constexpr Type type = L;
  static void library(const int32_t* n, const int32_t* m, F* v, int32_t* c, int32_t* s) { morv_get1l_(n, m, v, c, s); }
  static Host* elements(Array a) { return host.env->GetBooleanArrayElements(a, nullptr); }
  static void release(Array a, Host* b) { host.env->ReleaseBooleanArrayElements(a, b, 0); }
  static void copy(const Host* from, F* to, std::size_t n) {
    // Only the exact value JNI_TRUE becomes 1, so host bytes 1, 0, 1 give the 32-bit values 1, 0,
    // 1. After a get the array thus holds 1 for true where the constructor had put -1.
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i] == JNI_TRUE ? 1 : 0;
  }
  static F* values() { return fortran->logicals.data(); }
};
struct Get1r {
  using F = float;
  using Host = jfloat;
  using Array = jfloatArray;
  static constexpr const char* name = "get1r";
  static constexpr const char* getter = "getFloatArray";
  static constexpr const char* signature = "()[F";
  static constexpr Type type = R;
  static void library(const int32_t* n, const int32_t* m, F* v, int32_t* c, int32_t* s) { morv_get1r_(n, m, v, c, s); }
  static Host* elements(Array a) { return host.env->GetFloatArrayElements(a, nullptr); }
  static void release(Array a, Host* b) { host.env->ReleaseFloatArrayElements(a, b, 0); }
  static void copy(const Host* from, F* to, std::size_t n) { std::memcpy(to, from, n * sizeof(Host)); }
  static F* values() { return fortran->reals.data(); }
};

// The library's common start of every array get: fetch, GetMethodID, the
// getter, its exception check, GetArrayLength into the count, the
// maximum compared; the class and the object are deleted here, before the
// elements are read.
template <class Array>
Array bare_host_values(int32_t namecode, int32_t maximum, int32_t* count, const char* getter,
                       const char* signature) {
  JNIEnv* env = host.env;
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return nullptr;
  // Looked up again on each call and therefore part of the bare time, unlike in the floor, where
  // the id is fetched once before the loop.
  jmethodID method = env->GetMethodID(klass, getter, signature);
  if (!method) return nullptr;
  Array array = static_cast<Array>(env->CallObjectMethod(object, method));
  if (!array || env->ExceptionCheck()) return nullptr;
  *count = env->GetArrayLength(array);
  // The array has its own local reference, so it stays usable after the parameter object and its
  // class are let go.
  bare_release(object, klass);
  // The length is stored before this test, so a caller turned away still learns the real count. An
  // exact fit passes, as when 10 elements meet a maximum of 10.
  if (*count > maximum) return nullptr;
  return array;
}

// As morv_get1d_ and the others: the start above, then one element buffer
// obtained, copied from, given back (mode 0), the exception check, and the
// array deleted.
template <class T>
bool bare_get1(int32_t namecode, int32_t maximum, typename T::F* values, int32_t* count) {
  typename T::Array array =
      bare_host_values<typename T::Array>(namecode, maximum, count, T::getter, T::signature);
  if (!array) return false;
  typename T::Host* buffer = T::elements(array);
  if (!buffer) return false;
  if (*count > 0) T::copy(buffer, values, static_cast<std::size_t>(*count));
  T::release(array, buffer);
  // Kept in a variable so that the array reference is deleted on either outcome.
  const bool good = bare_checkexc();
  host.env->DeleteLocalRef(array);
  return good;
}

// Here size is an index into kSizes, not a count: index 1 with Get1d yields the family get1d/1000.
// The callables run after this function has returned, so they capture namecode and n by value.
template <class T>
void register_get1(int size) {
  const int n = kSizes[size];
  const int32_t namecode = host.arrays[T::type][size];
  register_family(
      std::string(T::name) + "/" + std::to_string(n),
      [namecode, n] {
        int32_t count = 0, status = 0;
        // n is passed as the maximum and compared with the count afterwards, so a call that
        // delivers fewer elements is a failure, not a fast result.
        T::library(&namecode, &n, T::values(), &count, &status);
        return status == 0 && count == n;
      },
      [namecode, n] {
        int32_t count = 0;
        return bare_get1<T>(namecode, n, T::values(), &count) && count == n;
      },
      [namecode](benchmark::State& state) {
        JNIEnv* env = host.env;
        // Object, class and method id are obtained before the loop, which leaves the getter call,
        // one exception check and one deletion per iteration to be timed.
        jobject object = parameter(env, host.list, namecode);
        jclass klass = env->GetObjectClass(object);
        jmethodID getter = env->GetMethodID(klass, T::getter, T::signature);
        for (auto _ : state) {
          jobject array = env->CallObjectMethod(object, getter);
          if (env->ExceptionCheck()) return fail_run(state, "floor");
          // Without this each iteration would leave one more live local reference behind.
          env->DeleteLocalRef(array);
        }
        bare_release(object, klass);
      });
}

// ---- get1c ----------------------------------------------------------------

// As morv_get1c_: the start above, the table of copies, per element
// GetObjectArrayElement, GetStringUTFChars, a malloc copy,
// ReleaseStringUTFChars and the element deleted; brelExprtap; every copy
// and the table freed; the exception check; the array deleted.
bool bare_get1c(int32_t namecode, int32_t maximum, char* values, int element_length, int32_t* count) {
  JNIEnv* env = host.env;
  jobjectArray array =
      bare_host_values<jobjectArray>(namecode, maximum, count, "getStringArray", "()[Ljava/lang/String;");
  if (!array) return false;
  const int32_t n = *count;
  // At least one slot is asked for, since malloc may answer a zero size with null, which the next
  // line would take for lack of memory.
  char** table = static_cast<char**>(std::malloc((n > 0 ? n : 1) * sizeof(char*)));
  if (!table) return false;
  bool good = true;
  for (int32_t i = 0; i < n; ++i) {
    jstring element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    const char* bytes = element ? env->GetStringUTFChars(element, nullptr) : nullptr;
    char* copy = nullptr;
    if (bytes) {
      const std::size_t length = std::strlen(bytes);
      copy = static_cast<char*>(std::malloc(length + 1));
      if (copy) std::memcpy(copy, bytes, length + 1);
      env->ReleaseStringUTFChars(element, bytes);
    }
    // Deleted inside the loop so that one element reference at a time is alive, not a million for
    // the largest size.
    if (element) env->DeleteLocalRef(element);
    // A missing element or a failed allocation does not end the loop. Every slot still gets a
    // value, null if need be, so that the loop that frees them can run over all n; free accepts
    // null.
    good = good && copy;
    table[i] = copy;
  }
  if (good) {
    // A separate copy goes out by address, so n remains the bound for freeing whatever the routine
    // does to it.
    int32_t exported = n;
    brelExprtap(table, values, element_length, 1, &exported);
  }
  for (int32_t i = 0; i < n; ++i) std::free(table[i]);
  std::free(table);
  // The check stands left of && so that it runs, and clears a pending exception, even when good is
  // already false.
  good = bare_checkexc() && good;
  env->DeleteLocalRef(array);
  return good;
}

void register_get1c(int size) {
  const int n = kSizes[size];
  const int32_t namecode = host.arrays[C][size];
  register_family(
      "get1c/" + std::to_string(n),
      [namecode, n] {
        int32_t count = 0, status = 0;
        // The element length goes last and by value while the rest go by address, the usual way
        // for the hidden length of a Fortran character argument.
        morv_get1c_(&namecode, &n, fortran->texts.data(), &count, &status, kElementLength);
        return status == 0 && count == n;
      },
      [namecode, n] {
        int32_t count = 0;
        return bare_get1c(namecode, n, fortran->texts.data(), kElementLength, &count) && count == n;
      },
      [namecode](benchmark::State& state) {
        JNIEnv* env = host.env;
        jobject object = parameter(env, host.list, namecode);
        jclass klass = env->GetObjectClass(object);
        jmethodID getter = env->GetMethodID(klass, "getStringArray", "()[Ljava/lang/String;");
        for (auto _ : state) {
          jobject array = env->CallObjectMethod(object, getter);
          if (env->ExceptionCheck()) return fail_run(state, "floor");
          env->DeleteLocalRef(array);
        }
        bare_release(object, klass);
      });
}

// ---- put1d, put1i, put1l, put1r -------------------------------------------

struct Put1d {
  using F = double;
  using Host = jdouble;
  using Array = jdoubleArray;
  static constexpr const char* name = "put1d";
  // Stands for a double array, an int and an int array, in the order in which bare_value passes
  // the values, the 1 and the sizes.
  static constexpr const char* constructor = "([DI[I)V";
  static void library(const int32_t* n, const int32_t* c, const F* v, int32_t* s) { morv_put1d_(n, c, v, s); }
  static Array create(jsize n) { return host.env->NewDoubleArray(n); }
  static Host* elements(Array a) { return host.env->GetDoubleArrayElements(a, nullptr); }
  // Here mode 0 is essential: where the JVM handed out a copy, the values filled in reach the Java
  // array only through this write-back.
  static void release(Array a, Host* b) { host.env->ReleaseDoubleArrayElements(a, b, 0); }
  static void copy(const F* from, Host* to, std::size_t n) { std::memcpy(to, from, n * sizeof(Host)); }
  static const F* values() { return fortran->doubles.data(); }
};
struct Put1i {
  using F = int32_t;
  using Host = jint;
  using Array = jintArray;
  static constexpr const char* name = "put1i";
  static constexpr const char* constructor = "([II[I)V";
  static void library(const int32_t* n, const int32_t* c, const F* v, int32_t* s) { morv_put1i_(n, c, v, s); }
  static Array create(jsize n) { return host.env->NewIntArray(n); }
  static Host* elements(Array a) { return host.env->GetIntArrayElements(a, nullptr); }
  static void release(Array a, Host* b) { host.env->ReleaseIntArrayElements(a, b, 0); }
  static void copy(const F* from, Host* to, std::size_t n) { std::memcpy(to, from, n * sizeof(Host)); }
  static const F* values() { return fortran->integers.data(); }
};
struct Put1l {
  using F = int32_t;
  using Host = jboolean;
  using Array = jbooleanArray;
  static constexpr const char* name = "put1l";
  static constexpr const char* constructor = "([ZI[I)V";
  static void library(const int32_t* n, const int32_t* c, const F* v, int32_t* s) { morv_put1l_(n, c, v, s); }
  static Array create(jsize n) { return host.env->NewBooleanArray(n); }
  static Host* elements(Array a) { return host.env->GetBooleanArrayElements(a, nullptr); }
  static void release(Array a, Host* b) { host.env->ReleaseBooleanArrayElements(a, b, 0); }
  static void copy(const F* from, Host* to, std::size_t n) {
    // Any nonzero value is true, so -1 becomes JNI_TRUE. A plain narrowing to one byte would turn
    // 256 into 0 and make a true value false.
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i] != 0 ? JNI_TRUE : JNI_FALSE;
  }
  static const F* values() { return fortran->logicals.data(); }
};
struct Put1r {
  using F = float;
  using Host = jfloat;
  using Array = jfloatArray;
  static constexpr const char* name = "put1r";
  static constexpr const char* constructor = "([FI[I)V";
  static void library(const int32_t* n, const int32_t* c, const F* v, int32_t* s) { morv_put1r_(n, c, v, s); }
  static Array create(jsize n) { return host.env->NewFloatArray(n); }
  static Host* elements(Array a) { return host.env->GetFloatArrayElements(a, nullptr); }
  static void release(Array a, Host* b) { host.env->ReleaseFloatArrayElements(a, b, 0); }
  static void copy(const F* from, Host* to, std::size_t n) { std::memcpy(to, from, n * sizeof(Host)); }
  static const F* values() { return fortran->reals.data(); }
};
// The dimension-size array is an int array made the same way.
using DimsArray = Put1i;

std::string put_array_signature() { return "(L" + host_class_name("ArrayParameterValue") + ";)V"; }

// As morv1_creIntArray and its siblings: New...Array, one element buffer
// filled and given back (mode 0), the exception check.
template <class T>
typename T::Array bare_elements(int32_t n, const typename T::F* values) {
  typename T::Array array = T::create(n);
  if (!array) return nullptr;
  typename T::Host* buffer = T::elements(array);
  if (!buffer) return nullptr;
  if (n > 0) T::copy(values, buffer, static_cast<std::size_t>(n));
  T::release(array, buffer);
  if (!bare_checkexc()) return nullptr;
  return array;
}

// As morv1_creArrPValX: the values array, the dimension sizes, FindClass,
// GetMethodID of the constructor, NewObject; the class, the sizes and the
// values deleted.
jobject bare_value(jarray values, int32_t count, const char* constructor_signature) {
  JNIEnv* env = host.env;
  // A null from bare_elements or bare_string_array is passed on here as null, and bare_put_value
  // finally turns it into false. That lets the calls be nested without checks between them.
  if (!values) return nullptr;
  // The count's own address serves as a one-element source: for count 1000 the sizes array holds
  // the single entry 1000.
  jintArray sizes = bare_elements<DimsArray>(1, &count);
  if (!sizes) return nullptr;
  jclass klass = env->FindClass(host_class_name("ArrayParameterValue").c_str());
  if (!klass) return nullptr;
  jmethodID constructor = env->GetMethodID(klass, "<init>", constructor_signature);
  if (!constructor) return nullptr;
  // The 1 matches the length of sizes. NewObject is variadic, so each argument must already have
  // the type that the constructor's descriptor demands.
  jobject value = env->NewObject(klass, constructor, values, static_cast<jint>(1), sizes);
  // DeleteLocalRef is allowed while an exception is pending, so these three run even when the
  // constructor threw and value is null.
  env->DeleteLocalRef(klass);
  env->DeleteLocalRef(sizes);
  env->DeleteLocalRef(values);
  return value;
}

// The library's end of every array put: putArray with the value, the
// exception check, the value deleted.
bool bare_put_value(jobject object, jmethodID put_array, jobject value) {
  if (!value) return false;
  host.env->CallVoidMethod(object, put_array, value);
  const bool good = bare_checkexc();
  host.env->DeleteLocalRef(value);
  return good;
}

// As morv_put1d_ and the others: fetch, GetMethodID of putArray, the value
// built as above, handed over; the class and the object deleted.
template <class T>
bool bare_put1(const std::string& put_signature, int32_t namecode, int32_t count, const typename T::F* values) {
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return false;
  jmethodID put_array = host.env->GetMethodID(klass, "putArray", put_signature.c_str());
  if (!put_array) return false;
  // The innermost call runs first: elements, then value, then hand-over. Since a failure arrives
  // as false and not as an early return, object and class are released either way.
  const bool good = bare_put_value(
      object, put_array, bare_value(bare_elements<T>(count, values), count, T::constructor));
  bare_release(object, klass);
  return good;
}

// All put families, whatever the type or size, aim at the single parameter host.array_target, so
// it holds the value of the latest put.
template <class T>
void register_put1(int size) {
  const int n = kSizes[size];
  const std::string put_signature = put_array_signature();
  register_family(
      std::string(T::name) + "/" + std::to_string(n),
      [n] {
        const int32_t namecode = host.array_target;
        int32_t status = 0;
        T::library(&namecode, &n, T::values(), &status);
        return status == 0;
      },
      [n, put_signature] { return bare_put1<T>(put_signature, host.array_target, n, T::values()); },
      [n, put_signature](benchmark::State& state) {
        JNIEnv* env = host.env;
        jobject object = parameter(env, host.list, host.array_target);
        jclass klass = env->GetObjectClass(object);
        jmethodID put_array = env->GetMethodID(klass, "putArray", put_signature.c_str());
        // Built once, so the loop hands over the same value object each time and the floor
        // excludes the cost of making arrays.
        jobject value = bare_value(bare_elements<T>(n, T::values()), n, T::constructor);
        for (auto _ : state) {
          env->CallVoidMethod(object, put_array, value);
          if (env->ExceptionCheck()) return fail_run(state, "floor");
        }
        env->DeleteLocalRef(value);
        bare_release(object, klass);
      });
}

// ---- put1c ----------------------------------------------------------------

// As morv1_creStringArray: FindClass of String, the one-blank string,
// NewObjectArray, per element NewStringUTF, SetObjectArrayElement and the
// element deleted; the exception check; the blank and the class deleted.
jobjectArray bare_string_array(int32_t n, const char* first, int32_t stride) {
  JNIEnv* env = host.env;
  jclass string_class = env->FindClass("java/lang/String");
  if (!string_class) return nullptr;
  jstring blank = env->NewStringUTF(" ");
  if (!blank) return nullptr;
  jobjectArray array = env->NewObjectArray(n, string_class, blank);
  if (!array) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // NewStringUTF reads up to a zero byte, so each slot needs its own terminator. The slots lie
    // stride bytes apart: with stride 9, text 2 starts at byte 18.
    jstring element = env->NewStringUTF(first + static_cast<std::ptrdiff_t>(i) * stride);
    if (!element) return nullptr;
    env->SetObjectArrayElement(array, i, element);
    env->DeleteLocalRef(element);
  }
  const bool good = bare_checkexc();
  env->DeleteLocalRef(blank);
  env->DeleteLocalRef(string_class);
  return good ? array : nullptr;
}

// As morv_put1c_: fetch, GetMethodID of putArray, the conversion buffer
// from malloc, brelImprta, the value built from the buffer as above and
// handed over, brelFree, the class and the object deleted.
bool bare_put1c(const std::string& put_signature, int32_t namecode, int32_t count, const char* values,
                int element_length) {
  jobject object;
  jclass klass;
  if (!bare_fetch(namecode, &object, &klass)) return false;
  jmethodID put_array = host.env->GetMethodID(klass, "putArray", put_signature.c_str());
  if (!put_array) return false;
  // One byte more than the text, for the terminator that NewStringUTF needs: 8 columns give slots
  // of 9 bytes.
  const int32_t stride = element_length + 1;
  char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(stride) * (count > 0 ? count : 1)));
  if (!buffer) return false;
  int32_t slots = count;
  brelImprta(values, element_length, buffer, stride, 1, &slots);
  const bool good = bare_put_value(object, put_array,
                                   bare_value(bare_string_array(count, buffer, stride), count,
                                                    "([Ljava/lang/String;I[I)V"));
  brelFree(buffer);
  bare_release(object, klass);
  return good;
}

void register_put1c(int size) {
  const int n = kSizes[size];
  const std::string put_signature = put_array_signature();
  register_family(
      "put1c/" + std::to_string(n),
      [n] {
        const int32_t namecode = host.array_target;
        int32_t status = 0;
        morv_put1c_(&namecode, &n, fortran->texts.data(), &status, kElementLength);
        return status == 0;
      },
      [n, put_signature] {
        return bare_put1c(put_signature, host.array_target, n, fortran->texts.data(), kElementLength);
      },
      [n, put_signature](benchmark::State& state) {
        JNIEnv* env = host.env;
        jobject object = parameter(env, host.list, host.array_target);
        jclass klass = env->GetObjectClass(object);
        jmethodID put_array = env->GetMethodID(klass, "putArray", put_signature.c_str());
        std::vector<char> buffer(static_cast<std::size_t>(n) * (kElementLength + 1));
        int32_t slots = n;
        // Done before the loop, so neither the conversion nor the creation of the strings counts
        // in the floor.
        brelImprta(fortran->texts.data(), kElementLength, buffer.data(), kElementLength + 1, 1, &slots);
        jobject value = bare_value(bare_string_array(n, buffer.data(), kElementLength + 1), n,
                                         "([Ljava/lang/String;I[I)V");
        for (auto _ : state) {
          env->CallVoidMethod(object, put_array, value);
          if (env->ExceptionCheck()) return fail_run(state, "floor");
        }
        env->DeleteLocalRef(value);
        bare_release(object, klass);
      });
}

}  // namespace

// Must run after build_host, because the get registrations copy namecodes out of host.arrays at
// once. Ten families for each of three sizes make 30, and register_family adds four benchmarks for
// each, so 120 in all.
void register_array_benchmarks() {
  fortran = new Fortran;
  for (int size = 0; size < kSizeCount; ++size) {
    register_get1c(size);
    register_get1<Get1d>(size);
    register_get1<Get1i>(size);
    register_get1<Get1l>(size);
    register_get1<Get1r>(size);
    register_put1c(size);
    register_put1<Put1d>(size);
    register_put1<Put1i>(size);
    register_put1<Put1l>(size);
    register_put1<Put1r>(size);
  }
}

}  // namespace bench
