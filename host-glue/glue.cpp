// Native side of TaskGlue: loads the report service, libmorv.so and a task,
// and runs the task between morv_activ and morv_deact in one native call.
//
// The JVM loads this library with RTLD_LOCAL, and libmorv.so takes the
// report service from the process without naming it. So the service is
// loaded first, with RTLD_GLOBAL, then libmorv.so, also RTLD_GLOBAL so that a
// task resolves its morv_ routines there; nothing here links against either.
#include <dlfcn.h>
#include <jni.h>

#include <cstring>
#include <string>

#include "morv.h"
#include "task_end.h"
#include "user_environment.h"

#ifndef MORV_HOST_PACKAGE_PREFIX
#error "MORV_HOST_PACKAGE_PREFIX must name the host package"
#endif
// The glue's own classes: a fixed package, whatever the host's.
#define MORV_GLUE_PACKAGE_PREFIX "org/morv/glue/"

namespace {

decltype(&morv_activ) activate = nullptr;
decltype(&morv_deact) deactivate = nullptr;
// The console service's own calls; another report service may lack them.
using HoldReports = void (*)(int32_t);
using ShowHeldReports = void (*)();
using ReportsDropped = int32_t (*)();
using EachReportFn = void (*)(void*, const char*, const char*, int32_t, int32_t);
using EachReport = void (*)(EachReportFn, void*);
HoldReports hold_reports_of_service = nullptr;
ShowHeldReports show_held_reports = nullptr;
ReportsDropped reports_dropped = nullptr;
EachReport each_report = nullptr;

// Local frame of one run: the library caches classes as local references
// of this call, and deletes every other reference it takes.
constexpr jint kRunFrameCapacity = 64;

std::string text_of(JNIEnv* env, jstring string) {
  if (!string) return std::string();
  const char* chars = env->GetStringUTFChars(string, nullptr);
  if (!chars) return std::string();
  std::string result(chars);
  env->ReleaseStringUTFChars(string, chars);
  return result;
}

void throw_new(JNIEnv* env, const char* class_name, const std::string& message) {
  jclass klass = env->FindClass(class_name);
  if (klass) {
    env->ThrowNew(klass, message.c_str());
    env->DeleteLocalRef(klass);
  }  // else FindClass left its NoClassDefFoundError pending
}

void throw_load_failure(JNIEnv* env, const std::string& message) {
  throw_new(env, MORV_GLUE_PACKAGE_PREFIX "GlueLoadException", message);
}

void throw_stopped(JNIEnv* env, int exit_code, bool by_exit) {
  jclass klass = env->FindClass(MORV_GLUE_PACKAGE_PREFIX "TaskStoppedException");
  if (!klass) return;
  jmethodID make = env->GetMethodID(klass, "<init>", "(IZ)V");
  if (make) {
    auto stopped = static_cast<jthrowable>(
        env->NewObject(klass, make, static_cast<jint>(exit_code), by_exit ? JNI_TRUE : JNI_FALSE));
    if (stopped) {
      env->Throw(stopped);
      env->DeleteLocalRef(stopped);
    }
  }
  env->DeleteLocalRef(klass);
}

// dlerror's text, less the file name it often starts with.
std::string last_dl_error(const std::string& path = std::string()) {
  const char* error = dlerror();
  std::string text = error ? error : "unknown error";
  const std::string prefix = path + ": ";
  if (!path.empty() && text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  return text;
}

void open_libraries(JNIEnv* env, jclass, jstring service_path, jstring library_path,
                    jboolean hold_reports) {
  if (activate) {
    if (hold_reports_of_service) hold_reports_of_service(hold_reports ? 1 : 0);
    return;
  }
  const std::string service = text_of(env, service_path);
  const std::string library = text_of(env, library_path);
  void* reports = dlopen(service.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!reports) {
    throw_load_failure(env, "cannot load the report service " + service + ": " + last_dl_error(service));
    return;
  }
  hold_reports_of_service = reinterpret_cast<HoldReports>(dlsym(reports, "morv_console_hold_reports"));
  show_held_reports = reinterpret_cast<ShowHeldReports>(dlsym(reports, "morv_console_show_held_reports"));
  reports_dropped = reinterpret_cast<ReportsDropped>(dlsym(reports, "morv_console_reports_dropped"));
  each_report = reinterpret_cast<EachReport>(dlsym(reports, "morv_console_each_report"));
  if (hold_reports_of_service) hold_reports_of_service(hold_reports ? 1 : 0);
  void* morv = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!morv) {
    throw_load_failure(env, "cannot load the morv library " + library + ": " + last_dl_error(library));
    return;
  }
  auto activ = reinterpret_cast<decltype(&morv_activ)>(dlsym(morv, "morv_activ"));
  auto deact = reinterpret_cast<decltype(&morv_deact)>(dlsym(morv, "morv_deact"));
  if (!activ || !deact) {
    throw_load_failure(env, library + " lacks morv_activ or morv_deact");
    return;
  }
  task_end::catch_stop();
  activate = activ;
  deactivate = deact;
}

void report_crashes(JNIEnv* env, jclass, jstring program, jstring crash_log, jstring remove_on_crash,
                    jint exit_status, jint keep_logs) {
  task_end::report_crashes(text_of(env, program), text_of(env, crash_log),
                           text_of(env, remove_on_crash), exit_status, keep_logs);
}

// A service that cannot tell keeps every report, as far as the caller knows.
jboolean reports_kept(JNIEnv*, jclass) {
  return reports_dropped && reports_dropped() != 0 ? JNI_FALSE : JNI_TRUE;
}

void watch_threads(JNIEnv*, jclass) { task_end::watch_threads(); }

jboolean left_thread_running(JNIEnv*, jclass) {
  return task_end::left_thread_running() ? JNI_TRUE : JNI_FALSE;
}

// Where the reports of a run go: TaskGlue.Reports.report(byte[], int, byte[], boolean).
struct ReportSink {
  JNIEnv* env;
  jobject sink;
  jmethodID report;
  bool failed;
};

// The bytes as the service kept them: Java decodes them, as no JNI string
// call takes bytes unchecked.
jbyteArray bytes_of(JNIEnv* env, const char* text) {
  const jsize length = static_cast<jsize>(std::strlen(text));
  jbyteArray bytes = env->NewByteArray(length);
  if (bytes) env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
  return bytes;
}

void hand_report(void* context, const char* identifier, const char* text, int32_t status,
                 int32_t shown) {
  auto* to = static_cast<ReportSink*>(context);
  if (to->failed) return;  // an exception is pending: no call but its own
  JNIEnv* env = to->env;
  jbyteArray name = bytes_of(env, identifier);
  jbyteArray expanded = name ? bytes_of(env, text) : nullptr;
  if (expanded) {
    env->CallVoidMethod(to->sink, to->report, name, static_cast<jint>(status), expanded,
                        shown ? JNI_TRUE : JNI_FALSE);
  }
  if (expanded) env->DeleteLocalRef(expanded);
  if (name) env->DeleteLocalRef(name);
  to->failed = env->ExceptionCheck();
}

// The run's reports to the sink, once the activation has ended. An
// exception the run left pending is set aside for the calls, then raised again.
void hand_reports(JNIEnv* env, jobject sink) {
  if (!sink || !each_report) return;
  jthrowable pending = env->ExceptionOccurred();
  if (pending) env->ExceptionClear();
  jclass klass = env->GetObjectClass(sink);
  jmethodID report = klass ? env->GetMethodID(klass, "report", "([BI[BZ)V") : nullptr;
  if (klass) env->DeleteLocalRef(klass);
  if (report) {
    ReportSink to{env, sink, report, false};
    each_report(&hand_report, &to);
  }
  if (pending) {
    // The run's own exception is the one the caller sees.
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

// The entry's symbols come from Java (TaskGlue.entrySymbols, the one place
// of the naming rule), tried in their order; tried names them for a message.
task_end::Entry find_entry(JNIEnv* env, void* task, jobjectArray symbols, std::string* tried) {
  const jsize count = symbols ? env->GetArrayLength(symbols) : 0;
  for (jsize i = 0; i < count; i++) {
    auto name = static_cast<jstring>(env->GetObjectArrayElement(symbols, i));
    const std::string symbol = text_of(env, name);
    env->DeleteLocalRef(name);
    *tried += (i == 0 ? "" : " or ") + symbol;
    if (void* found = dlsym(task, symbol.c_str())) return reinterpret_cast<task_end::Entry>(found);
  }
  return nullptr;
}

jint run_task(JNIEnv* env, jclass glue, jstring task_path, jstring entry_name, jobjectArray symbols,
              jobject parameters, jobject messages, jobject reports) {
  if (!activate) {
    throw_load_failure(env, "the morv library is not loaded");
    return 0;
  }
  const std::string path = text_of(env, task_path);
  const std::string entry = text_of(env, entry_name);
  // The task stays loaded: its Fortran runtime may hold state until exit.
  void* task = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!task) {
    throw_load_failure(env, "cannot load task " + path + ": " + last_dl_error(path));
    return 0;
  }
  std::string tried;
  task_end::Entry run = find_entry(env, task, symbols, &tried);
  if (!run) {
    throw_load_failure(env, path + " has no entry " + entry + " (no symbol " + tried + ")");
    return 0;
  }

  // The processes the task starts see the user's environment, not the VM's.
  user_environment::restore();
  if (env->PushLocalFrame(kRunFrameCapacity) != JNI_OK) return 0;  // OutOfMemoryError pending
  int32_t status = 0;
  activate(env, glue, parameters, messages, &status);
  // A failed activation leaves nothing to run the task against.
  int stop_code = 0;
  const task_end::Ending ending =
      status == 0 ? task_end::run_guarded(run, path, entry, &status, &stop_code) : task_end::Ending::kReturned;
  const bool stopped = ending != task_end::Ending::kReturned;
  // A task that ended the process did not end its activation either; its
  // held reports belong to a failed run.
  if (stopped && show_held_reports) show_held_reports();
  deactivate(&status);
  env->PopLocalFrame(nullptr);
  hand_reports(env, reports);
  if (stopped && !env->ExceptionCheck()) throw_stopped(env, stop_code, ending == task_end::Ending::kExited);
  return status;
}

}  // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) return JNI_ERR;
  jclass glue = env->FindClass(MORV_GLUE_PACKAGE_PREFIX "TaskGlue");
  if (!glue) return JNI_ERR;
  const JNINativeMethod methods[] = {
      {const_cast<char*>("openLibraries"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Z)V"),
       reinterpret_cast<void*>(&open_libraries)},
      {const_cast<char*>("runTask"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;L" MORV_HOST_PACKAGE_PREFIX
                         "ParameterList;L" MORV_HOST_PACKAGE_PREFIX "Msg;L" MORV_GLUE_PACKAGE_PREFIX
                         "TaskGlue$Reports;)I"),
       reinterpret_cast<void*>(&run_task)},
      {const_cast<char*>("reportsKeptNative"), const_cast<char*>("()Z"),
       reinterpret_cast<void*>(&reports_kept)},
      {const_cast<char*>("reportCrashesNative"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V"),
       reinterpret_cast<void*>(&report_crashes)},
      {const_cast<char*>("watchThreadsNative"), const_cast<char*>("()V"),
       reinterpret_cast<void*>(&watch_threads)},
      {const_cast<char*>("leftThreadRunningNative"), const_cast<char*>("()Z"),
       reinterpret_cast<void*>(&left_thread_running)},
  };
  const jint registered = env->RegisterNatives(glue, methods, sizeof methods / sizeof methods[0]);
  env->DeleteLocalRef(glue);
  return registered == JNI_OK ? JNI_VERSION_1_8 : JNI_ERR;
}
