// One real JVM per test process, started with -Xcheck:jni and the host
// classes on its class path.
#ifndef MORV_TEST_JVM_H
#define MORV_TEST_JVM_H

#include <jni.h>

#include <string>
#include <vector>

namespace jvm {

JNIEnv* env();
JavaVM* vm();

// A host class by simple name (under the build's package prefix), or a
// full JNI class name when it holds a '/'. Cached as a global reference.
jclass host_class(const std::string& name);

// The text of a Java string; "<null>" for a null reference.
std::string text(jstring string);
std::vector<std::string> texts(jobjectArray strings);

// The pending exception's class name and message, cleared; "" if none.
std::string take_exception();

// The JNI local references the calling thread holds, in all its frames,
// counted by a JVMTI walk of the heap's roots: a routine that keeps one
// leaves the count higher. The checked JNI does not warn of that here.
int local_refs();

}  // namespace jvm

#endif
