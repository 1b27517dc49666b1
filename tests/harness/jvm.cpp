#include "jvm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jvmti.h>
#include <map>

#include "inject.h"

#ifndef MORV_TEST_CLASS_PATH
#error "MORV_TEST_CLASS_PATH must name the host and test jars"
#endif
#ifndef MORV_HOST_PACKAGE_PREFIX
#error "MORV_HOST_PACKAGE_PREFIX must be defined"
#endif

namespace jvm {
namespace {

JavaVM* the_vm = nullptr;
JNIEnv* the_env = nullptr;

class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string class_path = std::string("-Djava.class.path=") + MORV_TEST_CLASS_PATH;
    JavaVMOption options[] = {
        {const_cast<char*>(class_path.c_str()), nullptr},
        {const_cast<char*>("-Xcheck:jni"), nullptr},
        {const_cast<char*>("-Xss4m"), nullptr},
    };
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = sizeof options / sizeof options[0];
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    if (JNI_CreateJavaVM(&the_vm, reinterpret_cast<void**>(&the_env), &args) != JNI_OK) {
      std::fprintf(stderr, "the JVM could not be started\n");
      std::abort();
    }
    inject::install(the_vm, the_env);
  }
  // The JVM is left to the process's exit: DestroyJavaVM from the main
  // thread would wait for it to stop being a Java thread.
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

}  // namespace

JNIEnv* env() { return the_env; }
JavaVM* vm() { return the_vm; }

jclass host_class(const std::string& name) {
  static std::map<std::string, jclass> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  const std::string full =
      name.find('/') == std::string::npos ? MORV_HOST_PACKAGE_PREFIX + name : name;
  jclass local = the_env->FindClass(full.c_str());
  if (!local) {
    std::string what = take_exception();
    ADD_FAILURE() << "no class " << full << ": " << what;
    return nullptr;
  }
  jclass global = static_cast<jclass>(the_env->NewGlobalRef(local));
  the_env->DeleteLocalRef(local);
  cache[name] = global;
  return global;
}

std::string text(jstring string) {
  if (!string) return "<null>";
  const char* chars = the_env->GetStringUTFChars(string, nullptr);
  std::string result(chars);
  the_env->ReleaseStringUTFChars(string, chars);
  return result;
}

std::vector<std::string> texts(jobjectArray strings) {
  std::vector<std::string> result;
  if (!strings) return result;
  const jsize length = the_env->GetArrayLength(strings);
  for (jsize i = 0; i < length; ++i) {
    jstring element = static_cast<jstring>(the_env->GetObjectArrayElement(strings, i));
    result.push_back(text(element));
    if (element) the_env->DeleteLocalRef(element);
  }
  return result;
}

std::string take_exception() {
  jthrowable pending = the_env->ExceptionOccurred();
  if (!pending) return "";
  the_env->ExceptionClear();
  jclass klass = the_env->GetObjectClass(pending);
  jclass class_class = the_env->FindClass("java/lang/Class");
  jmethodID get_name = the_env->GetMethodID(class_class, "getName", "()Ljava/lang/String;");
  jstring name = static_cast<jstring>(the_env->CallObjectMethod(klass, get_name));
  jmethodID to_string = the_env->GetMethodID(klass, "toString", "()Ljava/lang/String;");
  jstring description = static_cast<jstring>(the_env->CallObjectMethod(pending, to_string));
  the_env->ExceptionClear();
  std::string result = text(name) + ": " + text(description);
  for (jobject ref : {static_cast<jobject>(pending), static_cast<jobject>(klass),
                      static_cast<jobject>(class_class), static_cast<jobject>(name),
                      static_cast<jobject>(description)}) {
    if (ref) the_env->DeleteLocalRef(ref);
  }
  return result;
}

namespace {

constexpr jlong kTestThreadTag = 0x6D6F7276;  // marks the test thread's roots

jint JNICALL count_test_thread_local(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* info,
                                     jlong, jlong, jlong, jlong*, jlong*, jint, void* count) {
  if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL && info && info->jni_local.thread_tag == kTestThreadTag) {
    ++*static_cast<int*>(count);
  }
  return 0;  // roots only: no object's references are followed
}

jvmtiEnv* root_walker() {
  static jvmtiEnv* jvmti = [] {
    jvmtiEnv* e = nullptr;
    if (the_vm->GetEnv(reinterpret_cast<void**>(&e), JVMTI_VERSION_1_2) != JNI_OK || !e) std::abort();
    jvmtiCapabilities capabilities{};
    capabilities.can_tag_objects = 1;
    if (e->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE) std::abort();
    jthread thread = nullptr;
    if (e->GetCurrentThread(&thread) != JVMTI_ERROR_NONE) std::abort();
    if (e->SetTag(thread, kTestThreadTag) != JVMTI_ERROR_NONE) std::abort();
    the_env->DeleteLocalRef(thread);
    return e;
  }();
  return jvmti;
}

}  // namespace

int local_refs() {
  jvmtiEnv* jvmti = root_walker();
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = count_test_thread_local;
  int count = 0;
  if (jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) {
    ADD_FAILURE() << "the heap's roots could not be walked";
  }
  return count;
}

}  // namespace jvm
