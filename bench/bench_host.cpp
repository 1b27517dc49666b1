/*
 * Starts the JVM for the benchmarks and supplies the helpers that create, find and fill parameter
 * objects over JNI. start_jvm has to come first, since the JNI helpers work with the environment
 * it returns. add_parameter puts a new object in the list and yields its namecode, by which
 * parameter fetches the object again; host_put builds on parameter to call a setter. Failed set-up
 * ends the process with status 2, while resident_kib answers -1 instead.
 */
#include "bench_host.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace bench {

JNIEnv* start_jvm() {
  std::string class_path = std::string("-Djava.class.path=") + MORV_BENCH_CLASS_PATH;
  JavaVMOption options[] = {
      {const_cast<char*>(class_path.c_str()), nullptr},
      {const_cast<char*>("-Xss4m"), nullptr},
      {const_cast<char*>("-Xms1g"), nullptr},
      {const_cast<char*>("-Xmx1g"), nullptr},
      {const_cast<char*>("-XX:+AlwaysPreTouch"), nullptr},
  };
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = sizeof options / sizeof options[0];
  // The options point into class_path, which therefore has to outlive the creation call.
  args.options = options;
  // An option that the JVM does not know makes the start fail, so the heap settings cannot be
  // dropped unnoticed.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    std::fprintf(stderr, "the JVM could not be started\n");
    std::exit(2);
  }
  return env;
}

std::string host_class_name(const char* simple_name) {
  return std::string(MORV_HOST_PACKAGE_PREFIX) + simple_name;
}

void die(JNIEnv* env, const std::string& what) {
  if (env && env->ExceptionCheck()) env->ExceptionDescribe();
  std::fprintf(stderr, "benchmark host: %s\n", what.c_str());
  std::exit(2);
}

int32_t add_parameter(JNIEnv* env, jobject list, const char* keyword, const char* klass_name) {
  jclass klass = env->FindClass(host_class_name(klass_name).c_str());
  if (!klass) die(env, std::string("no class ") + klass_name);
  jmethodID ctor = env->GetMethodID(klass, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
  jstring name = env->NewStringUTF(keyword);
  jobject object = env->NewObject(klass, ctor, name, name);
  if (!object) die(env, "no parameter");
  jclass list_class = env->GetObjectClass(list);
  // The number comes from the list itself, so a caller has to keep it to reach the object again.
  const jint namecode = env->CallIntMethod(
      list, env->GetMethodID(list_class, "addObject", "(Ljava/lang/Object;)I"), object);
  if (env->ExceptionCheck()) die(env, "addObject raised");
  for (jobject ref : {static_cast<jobject>(klass), static_cast<jobject>(name), object,
                      static_cast<jobject>(list_class)}) {
    env->DeleteLocalRef(ref);
  }
  return namecode;
}

jobject parameter(JNIEnv* env, jobject list, int32_t namecode) {
  jclass list_class = env->GetObjectClass(list);
  jobject object = env->CallObjectMethod(
      list, env->GetMethodID(list_class, "get", "(I)Ljava/lang/Object;"), static_cast<jint>(namecode));
  if (!object || env->ExceptionCheck()) die(env, "no parameter " + std::to_string(namecode));
  env->DeleteLocalRef(list_class);
  return object;
}

void host_put(JNIEnv* env, jobject list, int32_t namecode, const char* method, const char* signature, ...) {
  jobject object = parameter(env, list, namecode);
  jclass klass = env->GetObjectClass(object);
  jmethodID id = env->GetMethodID(klass, method, signature);
  if (!id) die(env, std::string("no method ") + method);
  va_list args;
  va_start(args, signature);
  env->CallVoidMethodV(object, id, args);
  va_end(args);
  if (env->ExceptionCheck()) die(env, std::string(method) + " raised");
  env->DeleteLocalRef(klass);
  env->DeleteLocalRef(object);
}

long resident_kib() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (!statm) return -1;
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(statm);
  // The kernel counts in pages: with 4096-byte pages, 1000 resident pages give 4000 KiB.
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace bench
