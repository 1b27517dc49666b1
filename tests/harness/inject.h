// Failure injection against the real JVM: a chosen JNI function, or a
// malloc made by one of the project's libraries, fails on its n-th call
// counted from when the plan was armed, as the JVM or the C runtime would
// fail (a null result, with the exception pending that the JVM leaves).
#ifndef MORV_TEST_INJECT_H
#define MORV_TEST_INJECT_H

#include <jni.h>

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

// Disarms every plan and zeroes every count.
void reset();

}  // namespace inject

#endif
