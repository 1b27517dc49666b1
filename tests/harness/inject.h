// Failure injection against the real JVM: a chosen JNI function, or a
// malloc made by one of the project's libraries, fails on its n-th call
// counted from when the plan was armed, as the JVM or the C runtime would
// fail (a null result, with the exception pending that the JVM leaves).
// Also the ledger of what libmorv takes from the JVM and must give back.
#ifndef MORV_TEST_INJECT_H
#define MORV_TEST_INJECT_H

#include <jni.h>

#include <string>

namespace inject {

enum class Jni {
  FindClass, GetMethodID, GetObjectClass, NewStringUTF, GetStringUTFChars, NewObjectV,
  NewObjectArray, NewDoubleArray, NewIntArray, NewBooleanArray, NewFloatArray,
  GetDoubleArrayElements, GetIntArrayElements, GetBooleanArrayElements, GetFloatArrayElements,
  GetObjectArrayElement, GetArrayLength, CallObjectMethodV, CallIntMethodV, CallVoidMethodV,
  DeleteLocalRef,
  // Functions without a failure result of their own "fail" by doing their
  // work and then leaving an exception pending, as a host callback might.
  SetObjectArrayElement, ReleaseDoubleArrayElements, ReleaseIntArrayElements,
  ReleaseBooleanArrayElements, ReleaseFloatArrayElements,
  count
};

enum class Module { morv, brel };

// Installs the intercepting function table once; done by the JVM start-up.
void install(JavaVM* vm, JNIEnv* test_env);

// The n-th call (1 = the next one) of the function fails. 0 disarms it.
void fail_jni(Jni function, int nth = 1);
// From the n-th call on, every call fails.
void fail_jni_from(Jni function, int nth = 1);
// The n-th malloc made from inside the named library returns null.
void fail_malloc(Module module, int nth = 1);
void fail_malloc_from(Module module, int nth = 1);

// Calls made through the table since the last reset, by the test thread.
int calls(Jni function);
// Calls of malloc made from inside the named library, and of free for
// the blocks they obtained, since the last reset (only while counting).
void count_malloc(bool on);
int mallocs(Module module);
long outstanding_blocks(Module module);

// Disarms every plan and zeroes every count (the ledger below stays).
void reset();

// What libmorv's own calls take from the JVM and must release: the
// characters of a string, the elements of each primitive array type. Calls
// are told apart by their return address, so the JVM's and the test's own
// do not count. Kept across reset(): a test fails on what a routine kept.
enum class Held {
  StringUTFChars, DoubleArrayElements, IntArrayElements, BooleanArrayElements, FloatArrayElements,
  count
};
// Buffers taken since the ledger was last emptied.
int taken(Held kind);
// Everything unpaired, as "GetStringUTFChars: 1 not released" lines (a
// release of a buffer that libmorv did not take, or with the function of
// another type, too); "" when every take has had its release.
std::string unpaired();
// Empties the ledger, once a test has said what it held.
void forget_held();

}  // namespace inject

#endif
