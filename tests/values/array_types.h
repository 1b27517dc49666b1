// The five Fortran array types as one table for the array tests: how each
// routine is called, and how a value looks in Fortran and on the host.
#ifndef MORV_TEST_ARRAY_TYPES_H
#define MORV_TEST_ARRAY_TYPES_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "activation.h"
#include "bridge_test.h"

namespace arrays {

constexpr int kTextLength = 8;  // element length of the table's CHARACTER arrays

struct Text {  // one CHARACTER*8 element
  char c[kTextLength];
};

inline Text text(const std::string& s) {
  Text t;
  std::memset(t.c, ' ', kTextLength);
  std::memcpy(t.c, s.data(), std::min<std::size_t>(s.size(), kTextLength));
  return t;
}

template <class E>
bool same(const E& a, const E& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline void PrintTo(const Text& t, std::ostream* os) { *os << '"' << std::string(t.c, kTextLength) << '"'; }

// A caller's array of n elements between guard bytes, every byte 0x5A at
// first, so that any write outside the elements meant is seen.
template <class E>
class Guarded {
 public:
  static constexpr std::size_t kGuard = 64;
  explicit Guarded(std::size_t n) : n_(n), bytes_(2 * kGuard + n * sizeof(E), kFill) {}
  E* data() { return reinterpret_cast<E*>(bytes_.data() + kGuard); }
  E& operator[](std::size_t i) { return data()[i]; }
  std::size_t size() const { return n_; }
  // The guards and the elements from i on still hold the fill.
  bool untouched_from(std::size_t i) const {
    const std::size_t first = kGuard + i * sizeof(E);
    const std::size_t last = kGuard + n_ * sizeof(E);
    auto filled = [](unsigned char b) { return b == kFill; };
    return std::all_of(bytes_.begin(), bytes_.begin() + kGuard, filled) &&
           std::all_of(bytes_.begin() + first, bytes_.begin() + last, filled) &&
           std::all_of(bytes_.begin() + last, bytes_.end(), filled);
  }
  bool untouched() const { return untouched_from(0); }

 private:
  static constexpr unsigned char kFill = 0x5A;
  std::size_t n_;
  std::vector<unsigned char> bytes_;
};

// Reads a host primitive array whole.
template <class H, class A>
std::vector<H> host_region(JNIEnv* env, jobject array, void (JNIEnv::*get)(A, jsize, jsize, H*)) {
  const jsize n = env->GetArrayLength(static_cast<jarray>(array));
  std::vector<H> out(static_cast<std::size_t>(n));
  if (n > 0) (env->*get)(static_cast<A>(array), 0, n, out.data());
  return out;
}

struct DoubleType {
  static constexpr const char* value_not_created = "MRV1_CREARRPVALD_1";
  using Element = double;
  static constexpr const char* name = "D";
  static constexpr const char* getter = "getDoubleArray";
  static constexpr const char* getter_signature = "()[D";
  static constexpr const char* host_signature = "[D";
  static constexpr bool numeric = true;
  static constexpr inject::Jni new_array = inject::Jni::NewDoubleArray;
  static constexpr inject::Jni elements = inject::Jni::GetDoubleArrayElements;
  static constexpr inject::Jni release = inject::Jni::ReleaseDoubleArrayElements;
  static inline const Report missing_get{"MRV_GET1D_2", "MORV1_GET1D: Can't find parameter getDoubleArray() method."};
  static inline const Report no_buffer{"MRV_GET1D_3", "MORV1_GET1D: Can't get array elements"};
  static constexpr const char* too_many = "MRV_GET1D_1";
  static inline const Report missing_put{"MRV_PUT1D_2", "MORV1_PUT1D: Can't find parameter putArray() method."};
  static inline const Report not_created{"MRV1_CREDOUBLEARRAY_2", "morv1_creDoubleArray: Failed create array"};
  static inline const Report builder_no_buffer{"MRV1_CREDOUBLEARRAY_1", "morv1_creDoubleArray: Failed to get array elements"};
  static void get1(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_get1d_(c, m, v, n, s); }
  static void getv(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_getvd_(c, m, v, n, s); }
  static void put1(const int32_t* c, const int32_t* n, const Element* v, int32_t* s) { morv_put1d_(c, n, v, s); }
  static Element input(int seed) { return seed * 1.5 - 3; }
  static Element written(int seed) { return input(seed); }
  static jobject host(JNIEnv* env, const std::vector<int>& seeds) {
    std::vector<jdouble> v;
    for (int s : seeds) v.push_back(input(s));
    jdoubleArray a = env->NewDoubleArray(static_cast<jsize>(v.size()));
    env->SetDoubleArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    return a;
  }
  static std::vector<Element> from_host(JNIEnv* env, jobject a) {
    return host_region<jdouble, jdoubleArray>(env, a, &JNIEnv::GetDoubleArrayRegion);
  }
};

struct IntegerType {
  static constexpr const char* value_not_created = "MRV1_CREARRPVALI_1";
  using Element = int32_t;
  static constexpr const char* name = "I";
  static constexpr const char* getter = "getIntArray";
  static constexpr const char* getter_signature = "()[I";
  static constexpr const char* host_signature = "[I";
  static constexpr bool numeric = true;
  static constexpr inject::Jni new_array = inject::Jni::NewIntArray;
  static constexpr inject::Jni elements = inject::Jni::GetIntArrayElements;
  static constexpr inject::Jni release = inject::Jni::ReleaseIntArrayElements;
  static inline const Report missing_get{"MRV_GET1I_2", "MORV1_GET1I: Can't find parameter getIntArray() method."};
  static inline const Report no_buffer{"MRV_GET1I_3", "MORV1_GET1I: Can't get array elements"};
  static constexpr const char* too_many = "MRV_GET1I_1";
  static inline const Report missing_put{"MRV_PUT1I_2", "MORV1_PUT1I: Can't find parameter putArray() method."};
  static inline const Report not_created{"MRV1_CREINTARRAY_2", "morv1_creIntArray: Failed create array"};
  static inline const Report builder_no_buffer{"MRV1_CREINTARRAY_1", "morv1_creIntArray: Failed to get array elements"};
  static void get1(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_get1i_(c, m, v, n, s); }
  static void getv(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_getvi_(c, m, v, n, s); }
  static void put1(const int32_t* c, const int32_t* n, const Element* v, int32_t* s) { morv_put1i_(c, n, v, s); }
  static Element input(int seed) { return seed * 7 - 100; }
  static Element written(int seed) { return input(seed); }
  static jobject host(JNIEnv* env, const std::vector<int>& seeds) {
    std::vector<jint> v;
    for (int s : seeds) v.push_back(input(s));
    jintArray a = env->NewIntArray(static_cast<jsize>(v.size()));
    env->SetIntArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    return a;
  }
  static std::vector<Element> from_host(JNIEnv* env, jobject a) {
    return host_region<jint, jintArray>(env, a, &JNIEnv::GetIntArrayRegion);
  }
};

struct LogicalType {
  static constexpr const char* value_not_created = "MRV1_CREARRPVALB_1";
  using Element = int32_t;
  static constexpr const char* name = "L";
  static constexpr const char* getter = "getBooleanArray";
  static constexpr const char* getter_signature = "()[Z";
  static constexpr const char* host_signature = "[Z";
  static constexpr bool numeric = true;
  static constexpr inject::Jni new_array = inject::Jni::NewBooleanArray;
  static constexpr inject::Jni elements = inject::Jni::GetBooleanArrayElements;
  static constexpr inject::Jni release = inject::Jni::ReleaseBooleanArrayElements;
  static inline const Report missing_get{"MRV_GET1L_2", "MORV1_GET1L: Can't find parameter getBooleanArray() method."};
  static inline const Report no_buffer{"MRV_GET1L_3", "MORV1_GET1L: Can't get array elements"};
  static constexpr const char* too_many = "MRV_GET1L_1";
  static inline const Report missing_put{"MRV_PUT1L_2", "MORV1_PUT1L: Can't find parameter putArray() method."};
  static inline const Report not_created{"MRV1_CREBOOLEANARRAY_2", "morv1_creBooleanArray: Failed create array"};
  static inline const Report builder_no_buffer{"MRV1_CREBOOLEANARRAY_1", "morv1_creBooleanArray: Failed to get array elements"};
  static void get1(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_get1l_(c, m, v, n, s); }
  static void getv(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_getvl_(c, m, v, n, s); }
  static void put1(const int32_t* c, const int32_t* n, const Element* v, int32_t* s) { morv_put1l_(c, n, v, s); }
  // 0, 1 and 2 in Fortran: false, true, true on the host; read back as 0, 1, 1.
  static Element input(int seed) { return seed % 3; }
  static Element written(int seed) { return seed % 3 != 0 ? 1 : 0; }
  static jobject host(JNIEnv* env, const std::vector<int>& seeds) {
    std::vector<jboolean> v;
    for (int s : seeds) v.push_back(written(s) ? JNI_TRUE : JNI_FALSE);
    jbooleanArray a = env->NewBooleanArray(static_cast<jsize>(v.size()));
    env->SetBooleanArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    return a;
  }
  static std::vector<Element> from_host(JNIEnv* env, jobject a) {
    std::vector<jboolean> v = host_region<jboolean, jbooleanArray>(env, a, &JNIEnv::GetBooleanArrayRegion);
    return std::vector<Element>(v.begin(), v.end());
  }
};

struct RealType {
  static constexpr const char* value_not_created = "MRV1_CREARRPVALF_1";
  using Element = float;
  static constexpr const char* name = "R";
  static constexpr const char* getter = "getFloatArray";
  static constexpr const char* getter_signature = "()[F";
  static constexpr const char* host_signature = "[F";
  static constexpr bool numeric = true;
  static constexpr inject::Jni new_array = inject::Jni::NewFloatArray;
  static constexpr inject::Jni elements = inject::Jni::GetFloatArrayElements;
  static constexpr inject::Jni release = inject::Jni::ReleaseFloatArrayElements;
  static inline const Report missing_get{"MRV_GET1R_2", "MORV1_GET1R: Can't find parameter getFloatArray() method."};
  static inline const Report no_buffer{"MRV_GET1R_3", "MORV1_GET1R: Can't get array elements"};
  static constexpr const char* too_many = "MRV_GET1R_1";
  static inline const Report missing_put{"MRV_PUT1R_2", "MORV1_PUT1R: Can't find parameter putArray() method."};
  static inline const Report not_created{"MRV1_CREFLOATARRAY_2", "morv1_creFloatArray: Failed create array"};
  static inline const Report builder_no_buffer{"MRV1_CREFLOATARRAY_1", "morv1_creFloatArray: Failed to get array elements"};
  static void get1(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_get1r_(c, m, v, n, s); }
  static void getv(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) { morv_getvr_(c, m, v, n, s); }
  static void put1(const int32_t* c, const int32_t* n, const Element* v, int32_t* s) { morv_put1r_(c, n, v, s); }
  // Not exact as a double of fewer digits: a widening on the way would show.
  // Made from bits, finite and mostly not short decimals: float arithmetic
  // here would round differently on 32-bit x86 from one call to the next.
  static Element input(int seed) {
    const uint32_t bits = 0x3F800000u + static_cast<uint32_t>(seed) * 37u;
    Element value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  static Element written(int seed) { return input(seed); }
  static jobject host(JNIEnv* env, const std::vector<int>& seeds) {
    std::vector<jfloat> v;
    for (int s : seeds) v.push_back(input(s));
    jfloatArray a = env->NewFloatArray(static_cast<jsize>(v.size()));
    env->SetFloatArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    return a;
  }
  static std::vector<Element> from_host(JNIEnv* env, jobject a) {
    return host_region<jfloat, jfloatArray>(env, a, &JNIEnv::GetFloatArrayRegion);
  }
};

struct CharacterType {
  static constexpr const char* value_not_created = "MRV1_CREARRPValC_1";
  using Element = Text;
  static constexpr const char* name = "C";
  static constexpr const char* getter = "getStringArray";
  static constexpr const char* getter_signature = "()[Ljava/lang/String;";
  static constexpr const char* host_signature = "[Ljava/lang/String;";
  static constexpr bool numeric = false;
  static constexpr inject::Jni new_array = inject::Jni::NewObjectArray;
  static inline const Report missing_get{"MRV_GET1C_4", "MORV1_GET1C: Can't find parameter getStringArray() method."};
  static constexpr const char* too_many = "MRV_GET1C_1";
  static inline const Report missing_put{"MRV_PUT1C_2", "MORV1_PUT1C: Can't find parameter putArray() method."};
  static inline const Report not_created{"MRV1_CRESTRINARRAY_2", "morv1_creStringArray: Failed create array"};
  static void get1(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) {
    morv_get1c_(c, m, v->c, n, s, kTextLength);
  }
  static void getv(const int32_t* c, const int32_t* m, Element* v, int32_t* n, int32_t* s) {
    morv_getvc_(c, m, v->c, n, s, kTextLength);
  }
  static void put1(const int32_t* c, const int32_t* n, const Element* v, int32_t* s) {
    morv_put1c_(c, n, v->c, s, kTextLength);
  }
  static std::string host_text(int seed) { return "E" + std::to_string(seed); }
  static Element input(int seed) { return text(host_text(seed)); }
  static Element written(int seed) { return input(seed); }
  static jobject host(JNIEnv* env, const std::vector<int>& seeds) {
    jobjectArray a = env->NewObjectArray(static_cast<jsize>(seeds.size()), jvm::host_class("java/lang/String"), nullptr);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      jstring s = env->NewStringUTF(host_text(seeds[i]).c_str());
      env->SetObjectArrayElement(a, static_cast<jsize>(i), s);
      env->DeleteLocalRef(s);
    }
    return a;
  }
  static std::vector<Element> from_host(JNIEnv* env, jobject a) {
    std::vector<Element> out;
    const jsize n = env->GetArrayLength(static_cast<jarray>(a));
    for (jsize i = 0; i < n; ++i) {
      jstring s = static_cast<jstring>(env->GetObjectArrayElement(static_cast<jobjectArray>(a), i));
      out.push_back(text(jvm::text(s)));
      env->DeleteLocalRef(s);
    }
    return out;
  }
};

using FiveTypes = ::testing::Types<CharacterType, DoubleType, IntegerType, LogicalType, RealType>;

struct TypeNames {
  template <class T>
  static std::string GetName(int) { return T::name; }
};

inline std::vector<int> seeds(int n, int from = 0) {
  std::vector<int> s;
  for (int i = 0; i < n; ++i) s.push_back(from + i);
  return s;
}

// Host-side helpers shared by the array tests.
class ArrayTest : public BridgeTest {
 protected:
  // Activates, and fills the exception class caches at once: they hold
  // local references of their own, by design, which local_refs() would
  // otherwise count against the first routine to fail.
  void activate_filled(std::initializer_list<Param> params) {
    activate(params);
    int32_t status = 0;
    morv1_getClass("ParameterNullException", &ParameterNullException, &status);
    morv1_getClass("ParameterAbortException", &ParameterAbortException, &status);
    inject::reset();
  }
  long local_refs() { return jvm::local_refs(); }

  // Gives the parameter a host array as its value, through the host's putArray.
  void set_host_array(int32_t namecode, jobject values, const char* host_signature) {
    JNIEnv* e = env();
    jclass value_class = jvm::host_class("ArrayParameterValue");
    const std::string signature = std::string("(") + host_signature + "I[I)V";
    jmethodID ctor = e->GetMethodID(value_class, "<init>", signature.c_str());
    const jint n = e->GetArrayLength(static_cast<jarray>(values));
    jintArray dims = e->NewIntArray(1);
    e->SetIntArrayRegion(dims, 0, 1, &n);
    jobject value = e->NewObject(value_class, ctor, values, 1, dims);
    ASSERT_NE(value, nullptr) << jvm::take_exception();
    host_put(namecode, "putArray", "(L" MORV_HOST_PACKAGE_PREFIX "ArrayParameterValue;)V", value);
    e->DeleteLocalRef(value);
    e->DeleteLocalRef(dims);
    clear_parameter_calls(namecode);
    clear_list_calls();
  }

  void clear_list_calls() {
    jclass klass = env()->GetObjectClass(list_);
    env()->CallVoidMethod(list_, env()->GetMethodID(klass, "clearCalls", "()V"));
    if (env()->ExceptionCheck()) ADD_FAILURE() << jvm::take_exception();
    env()->DeleteLocalRef(klass);
  }

  template <class T>
  void set_host_values(int32_t namecode, const std::vector<int>& s) {
    jobject values = T::host(env(), s);
    set_host_array(namecode, values, T::host_signature);
    env()->DeleteLocalRef(values);
  }

  // What an ArrayParameter was last handed by putArray.
  jobject last_value(int32_t namecode) {
    jobject parameter = host_parameter(namecode);
    jclass klass = env()->GetObjectClass(parameter);
    jmethodID get_last = env()->GetMethodID(klass, "getLast", "()L" MORV_HOST_PACKAGE_PREFIX "ArrayParameterValue;");
    jobject value = get_last ? env()->CallObjectMethod(parameter, get_last) : nullptr;
    if (env()->ExceptionCheck()) ADD_FAILURE() << jvm::take_exception();
    env()->DeleteLocalRef(klass);
    env()->DeleteLocalRef(parameter);
    return value;
  }

  // The shape and values of an ArrayParameterValue, by its accessors.
  // A value that never reached the host fails the test; JNI on null would end the JVM.
  jint ndims_of(jobject value) {
    if (!value) {
      ADD_FAILURE() << "no ArrayParameterValue stored";
      return -1;
    }
    jclass klass = env()->GetObjectClass(value);
    jint n = env()->CallIntMethod(value, env()->GetMethodID(klass, "getNdims", "()I"));
    if (env()->ExceptionCheck()) ADD_FAILURE() << jvm::take_exception();
    env()->DeleteLocalRef(klass);
    return n;
  }
  std::vector<jint> dims_of(jobject value) {
    if (!value) {
      ADD_FAILURE() << "no ArrayParameterValue stored";
      return {};
    }
    jobject dims = call(value, "getDims", "()[I");
    std::vector<jint> out = host_region<jint, jintArray>(env(), dims, &JNIEnv::GetIntArrayRegion);
    env()->DeleteLocalRef(dims);
    return out;
  }
  jobject values_of(jobject value) { return call(value, "getValues", "()Ljava/lang/Object;"); }

  template <class T>
  std::vector<typename T::Element> stored(int32_t namecode) {
    jobject value = stored_value(namecode);
    if (!value) return {};
    std::vector<typename T::Element> out = T::from_host(env(), value);
    env()->DeleteLocalRef(value);
    return out;
  }

  jobject call(jobject object, const char* name, const char* signature) {
    jclass klass = env()->GetObjectClass(object);
    jobject result = env()->CallObjectMethod(object, env()->GetMethodID(klass, name, signature));
    if (env()->ExceptionCheck()) ADD_FAILURE() << jvm::take_exception();
    env()->DeleteLocalRef(klass);
    return result;
  }
};

template <class E>
std::string hex_of(const E& e) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&e);
  std::string out;
  char two[3];
  for (std::size_t i = sizeof e; i-- > 0;) {
    std::snprintf(two, sizeof two, "%02X", b[i]);
    out += two;
  }
  return out;
}

template <class E>
::testing::AssertionResult elements_are(const E* got, const std::vector<E>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!same(got[i], expected[i])) {
      return ::testing::AssertionFailure() << "element " << i << " differs: got "
                                           << ::testing::PrintToString(got[i]) << " (" << hex_of(got[i])
                                           << "), expected " << ::testing::PrintToString(expected[i]) << " ("
                                           << hex_of(expected[i]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}
// The host's elements: a value that never reached it fails, not crashes.
template <class E>
::testing::AssertionResult elements_are(const std::vector<E>& got, const std::vector<E>& expected) {
  if (got.size() != expected.size()) {
    return ::testing::AssertionFailure() << got.size() << " elements, expected " << expected.size();
  }
  return elements_are(got.data(), expected);
}

template <class T>
std::vector<typename T::Element> written(const std::vector<int>& s) {
  std::vector<typename T::Element> out;
  for (int x : s) out.push_back(T::written(x));
  return out;
}

}  // namespace arrays

#endif
