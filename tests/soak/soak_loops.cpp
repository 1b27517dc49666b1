/*
 * Builds a small Java host of three parameters and a message object over JNI, then calls one
 * library routine over and over against it. make_host runs first and hands back two local
 * references, which the caller has to activate before run is called, since run passes only
 * namecodes and buffers to the morv routines. The values stored by make_host are the ones run
 * compares against, so the two must change together. A mismatch only clears a flag, while a
 * nonzero status ends the loop.
 */
#include "soak_loops.h"

#include <cstring>
#include <vector>

#include "morv.h"

namespace soak {
namespace {

// Clears any pending exception, because most JNI calls are not allowed while one is pending. It
// returns false so that make_host can report and leave in one statement.
bool failed(JNIEnv* env, std::string* error, const char* what) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
  *error = what;
  return false;
}

// The keyword is passed for both constructor strings. Null means that a lookup or the construction
// failed, possibly with an exception still pending for failed() to clear.
jobject new_parameter(JNIEnv* env, const std::string& klass_name, const char* keyword) {
  jclass klass = env->FindClass(klass_name.c_str());
  if (!klass) return nullptr;
  jmethodID ctor = env->GetMethodID(klass, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
  jstring name = env->NewStringUTF(keyword);
  jobject parameter = ctor && name ? env->NewObject(klass, ctor, name, name) : nullptr;
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(klass);
  return parameter;
}

}  // namespace

bool make_host(JNIEnv* env, const char* prefix, jobject* list, jobject* messages,
               std::string* error) {
  const std::string p = prefix;
  jclass list_class = env->FindClass((p + "QuietList").c_str());
  jclass msg_class = env->FindClass((p + "QuietMsg").c_str());
  if (!list_class || !msg_class) return failed(env, error, "no QuietList or QuietMsg class");
  *list = env->NewObject(list_class, env->GetMethodID(list_class, "<init>", "()V"));
  *messages = env->NewObject(msg_class, env->GetMethodID(msg_class, "<init>", "()V"));
  jmethodID add = env->GetMethodID(list_class, "addObject", "(Ljava/lang/Object;)I");
  env->DeleteLocalRef(list_class);
  env->DeleteLocalRef(msg_class);
  if (!*list || !*messages || !add) return failed(env, error, "no list or messages");

  jobject integer = new_parameter(env, p + "QuietParameter", "INTEGER");
  jobject fresh = new_parameter(env, p + "FreshTextParameter", "FRESHTEXT");
  jobject integers = new_parameter(env, p + "QuietParameter", "INTEGERS");
  if (!integer || !fresh || !integers) return failed(env, error, "no parameters");
  // The order of addition has to match Namecode: INTEGER is 1, FRESHTEXT 2 and INTEGERS 3.
  for (jobject parameter : {integer, fresh, integers}) {
    env->CallIntMethod(*list, add, parameter);
    if (env->ExceptionCheck()) return failed(env, error, "addObject raised");
  }

  jclass parameter_class = env->GetObjectClass(integer);
  env->CallVoidMethod(integer, env->GetMethodID(parameter_class, "putInt", "(I)V"), kIntegerValue);
  if (env->ExceptionCheck()) return failed(env, error, "putInt raised");

  // The array value: 1, 2, ..., kArrayLength.
  std::vector<jint> values(kArrayLength);
  for (int i = 0; i < kArrayLength; ++i) values[i] = i + 1;
  jintArray host_values = env->NewIntArray(kArrayLength);
  // One dimension, so dims holds the single extent 1000 and the constructor gets a rank of 1.
  jintArray dims = env->NewIntArray(1);
  const jint length = kArrayLength;
  env->SetIntArrayRegion(host_values, 0, kArrayLength, values.data());
  env->SetIntArrayRegion(dims, 0, 1, &length);
  jclass value_class = env->FindClass((p + "ArrayParameterValue").c_str());
  jobject value = env->NewObject(value_class, env->GetMethodID(value_class, "<init>", "([II[I)V"),
                                 host_values, 1, dims);
  if (!value) return failed(env, error, "no ArrayParameterValue");
  env->CallVoidMethod(integers,
                      env->GetMethodID(parameter_class, "putArray", ("(L" + p + "ArrayParameterValue;)V").c_str()),
                      value);
  if (env->ExceptionCheck()) return failed(env, error, "putArray raised");
  // The caller's frame outlives this function, so the helper references are dropped here and only
  // the list and the messages stay.
  for (jobject ref : {static_cast<jobject>(parameter_class), static_cast<jobject>(value_class), value,
                      static_cast<jobject>(host_values), static_cast<jobject>(dims), integer, fresh,
                      integers}) {
    env->DeleteLocalRef(ref);
  }
  return true;
}

// The test suite uses these as test name suffixes, so they must be distinct and hold only letters,
// digits and underscores.
const char* name_of(Loop loop) {
  switch (loop) {
    case Loop::get0i: return "get0i";
    case Loop::get0c: return "get0c_fresh_1KiB";
    case Loop::get1i: return "get1i_1000";
    case Loop::put1i: return "put1i_1000";
    case Loop::write: return "write";
    case Loop::getkey: return "getkey";
  }
  return "?";
}

Outcome run(Loop loop, long calls) {
  Outcome outcome;
  const int32_t integer = kInteger, fresh = kFreshText, integers = kIntegers;
  std::vector<int32_t> array(kArrayLength);
  for (int i = 0; i < kArrayLength; ++i) array[i] = i + 1;
  std::vector<int32_t> read(kArrayLength);
  char text[1024];
  char line[] = "A soak line of message output, with trailing blanks      ";

  for (long i = 0; i < calls; ++i) {
    int32_t status = 0;
    switch (loop) {
      case Loop::get0i: {
        int32_t value = 0;
        morv_get0i_(&integer, &value, &status);
        if (value != kIntegerValue) outcome.values_right = false;
        break;
      }
      case Loop::get0c:
        morv_get0c_(&fresh, text, &status, sizeof text);
        // The buffer has no terminator. A digit in the last of the 1024 characters shows that the
        // value filled it, as blank padding would fail here.
        if (text[2] != 'c' || text[1023] < '0' || text[1023] > '9') outcome.values_right = false;
        break;
      case Loop::get1i: {
        const int32_t maximum = kArrayLength;
        int32_t count = 0;
        morv_get1i_(&integers, &maximum, read.data(), &count, &status);
        if (count != kArrayLength || read[kArrayLength - 1] != kArrayLength) outcome.values_right = false;
        break;
      }
      case Loop::put1i: {
        const int32_t count = kArrayLength;
        morv_put1i_(&integers, &count, array.data(), &status);
        break;
      }
      case Loop::write:
        // The length leaves out the terminating NUL but keeps the trailing blanks.
        morv_write_(line, &status, sizeof line - 1);
        break;
      case Loop::getkey: {
        // Through morv1_getkey: the keyword's characters and its copy.
        char keyword[8];
        morv_getkey_(&integer, keyword, &status, sizeof keyword);
        // Seven letters and one padding blank fill all 8 characters, so no NUL is compared.
        if (std::memcmp(keyword, "INTEGER ", sizeof keyword) != 0) outcome.values_right = false;
        break;
      }
    }
    // Counted before the status check, so a failure on the fifth call gives calls = 5.
    ++outcome.calls;
    if (status != 0) {
      outcome.status = status;
      break;
    }
  }
  return outcome;
}

}  // namespace soak
