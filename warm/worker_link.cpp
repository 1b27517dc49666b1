// Native side of org.morv.warm.CallerLink: a warm worker's end of its
// server's socket. For each run it takes the caller's descriptors 0, 1 and
// 2 and environment, and puts its own back after the run, so that the
// runner's code, the task's and the C library's all write, read and start
// programs as the caller's process would.
#include <dlfcn.h>
#include <fcntl.h>
#include <jni.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frames.h"
#include "protocol.h"

extern char** environ;

namespace {

namespace words = morv::warm::words;

constexpr const char* kClass = "org/morv/warm/CallerLink";
constexpr const char* kSupervisorVariable = "MORV_SUPERVISOR";
constexpr int kStreams = 3;

struct Link {
  int socket = -1;
  int own[kStreams] = {-1, -1, -1};  // the worker's own 0, 1, 2, put back after each run
  char** own_environment = nullptr;
  // The glue reads the report pipe's variable at its first run, then drops
  // it: each run gets it until the glue has taken it, and none after.
  std::string supervisor;
  // The run's environment: its texts and the array that environ points to.
  std::vector<std::string> texts;
  std::vector<char*> environment;
  bool running = false;
  // What a run must leave as it found: the current folder and the umask.
  struct stat folder {};
  mode_t umask = 0;
  // Whether a run read its standard input: the Fortran library keeps what
  // it read ahead of the task, which would be the next caller's input, so
  // such a run retires the worker. An inotify watch on the caller's
  // descriptor 0 for the run (-1: none could be made, taken as read).
  int input_events = -1;
  int input_watch = -1;
};
Link worker;

void throw_io(JNIEnv* env, const std::string& message) {
  jclass klass = env->FindClass("java/io/IOException");
  if (klass) {
    env->ThrowNew(klass, message.c_str());
    env->DeleteLocalRef(klass);
  }  // else FindClass left its NoClassDefFoundError pending
}

bool send(JNIEnv* env, const std::vector<std::string>& fields) {
  if (morv::warm::send_message(worker.socket, fields)) return true;
  throw_io(env, std::string("cannot write to the warm server: ") + std::strerror(errno));
  return false;
}

bool name_is(const std::string& entry, const char* name) {
  const size_t length = std::strlen(name);
  return entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '=';
}

void watch_input() {
  if (worker.input_events < 0) worker.input_events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  worker.input_watch =
      worker.input_events < 0 ? -1 : inotify_add_watch(worker.input_events, "/proc/self/fd/0", IN_ACCESS);
}

// Ends the run's watch; true when its standard input was read.
bool input_was_read() {
  if (worker.input_watch < 0) return true;
  bool read_any = false;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(worker.input_events, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->wd == worker.input_watch && (event->mask & IN_ACCESS)) read_any = true;
      at += sizeof(inotify_event) + event->len;
    }
  }
  inotify_rm_watch(worker.input_events, worker.input_watch);
  worker.input_watch = -1;
  // The watch's own end (IN_IGNORED), so that the next run's events are its own.
  while (read(worker.input_events, events, sizeof events) > 0) {
  }
  return read_any;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// MORV_WARM_LINK names the socket's descriptor, which the server passed on
// through exec: not for the programs a task starts.
bool open_link(JNIEnv* env) {
  if (worker.socket >= 0) return true;
  const char* named = std::getenv(words::kLinkVariable);
  char* end = nullptr;
  const long fd = named ? std::strtol(named, &end, 10) : -1;
  struct stat info;
  if (!named || *named == '\0' || *end != '\0' || fd < 3 || fd > 65535 || fstat(static_cast<int>(fd), &info) != 0 ||
      !S_ISSOCK(info.st_mode)) {
    throw_io(env, std::string(words::kLinkVariable) + " does not name a socket: a warm worker is started by the warm "
                  "server, not by hand");
    return false;
  }
  for (int i = 0; i < kStreams; i++) {
    worker.own[i] = fcntl(i, F_DUPFD_CLOEXEC, 3);
    if (worker.own[i] < 0) {
      throw_io(env, std::string("cannot keep the worker's own descriptors: ") + std::strerror(errno));
      return false;
    }
  }
  worker.socket = static_cast<int>(fd);
  fcntl(worker.socket, F_SETFD, FD_CLOEXEC);
  unsetenv(words::kLinkVariable);
  if (const char* supervisor = std::getenv(kSupervisorVariable)) {
    worker.supervisor = std::string(kSupervisorVariable) + "=" + supervisor;
  }
  stat(".", &worker.folder);
  worker.umask = current_umask();
  return true;
}

// ready CRASH_LOG KEEP_LOGS
void ready(JNIEnv* env, jclass, jstring crash_log, jint keep_logs) {
  if (!open_link(env)) return;
  const char* chars = crash_log ? env->GetStringUTFChars(crash_log, nullptr) : "";
  if (!chars) return;  // OutOfMemoryError pending
  const std::string log(chars);
  if (crash_log) env->ReleaseStringUTFChars(crash_log, chars);
  send(env, {words::kReady, log, std::to_string(keep_logs)});
}

// "run ARGC ARG... ENVC ENV..." with three descriptors; false for anything else.
bool read_run(const morv::warm::Message& message, std::vector<std::string>* arguments,
              std::vector<std::string>* environment) {
  const std::vector<std::string>& fields = message.fields;
  if (fields[0] != words::kRun || message.descriptors.size() != kStreams) return false;
  size_t at = 1;
  for (std::vector<std::string>* list : {arguments, environment}) {
    if (at >= fields.size()) return false;
    char* end = nullptr;
    const unsigned long count = std::strtoul(fields[at].c_str(), &end, 10);
    if (fields[at].empty() || *end != '\0' || count > fields.size() - at - 1) return false;
    list->assign(fields.begin() + static_cast<long>(at) + 1, fields.begin() + static_cast<long>(at + 1 + count));
    at += 1 + count;
  }
  return at == fields.size();
}

jobjectArray to_java(JNIEnv* env, const std::vector<std::string>& arguments) {
  jclass bytes_class = env->FindClass("[B");
  if (!bytes_class) return nullptr;
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(arguments.size()), bytes_class, nullptr);
  env->DeleteLocalRef(bytes_class);
  for (size_t i = 0; array && i < arguments.size(); i++) {
    const jsize length = static_cast<jsize>(arguments[i].size());
    jbyteArray bytes = env->NewByteArray(length);
    if (!bytes) {
      env->DeleteLocalRef(array);
      return nullptr;  // OutOfMemoryError pending
    }
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(arguments[i].data()));
    env->SetObjectArrayElement(array, static_cast<jsize>(i), bytes);
    env->DeleteLocalRef(bytes);
  }
  return array;
}

// The caller's environment for the run: the server's variables are the
// worker's own, not the run's.
void take_environment(std::vector<std::string> given) {
  worker.texts.clear();
  for (std::string& entry : given) {
    if (name_is(entry, words::kLinkVariable) || name_is(entry, kSupervisorVariable)) continue;
    worker.texts.push_back(std::move(entry));
  }
  if (!worker.supervisor.empty()) worker.texts.push_back(worker.supervisor);
  worker.environment.clear();
  for (std::string& text : worker.texts) worker.environment.push_back(text.data());
  worker.environment.push_back(nullptr);
  worker.own_environment = environ;
  environ = worker.environment.data();
}

// The next run's arguments, as bytes; null at the end of the link.
jobjectArray next(JNIEnv* env, jclass) {
  if (worker.socket < 0) {
    throw_io(env, "the warm link is not open: call ready first");
    return nullptr;
  }
  if (worker.running) {
    throw_io(env, "a run is under way: call done first");
    return nullptr;
  }
  morv::warm::Message message;
  if (!morv::warm::receive_message(worker.socket, message)) {
    if (errno != 0) std::fprintf(stderr, "morv-run: the warm link broke: %s\n", std::strerror(errno));
    return nullptr;
  }
  std::vector<std::string> arguments, environment;
  if (!read_run(message, &arguments, &environment)) {
    std::fprintf(stderr, "morv-run: the warm server sent %s, not a run\n", message.fields[0].c_str());
    morv::warm::close_descriptors(message);
    return nullptr;
  }
  jobjectArray array = to_java(env, arguments);
  if (!array) {
    morv::warm::close_descriptors(message);
    return nullptr;
  }
  for (int i = 0; i < kStreams; i++) {
    while (dup2(message.descriptors[i], i) < 0 && errno == EINTR) {
    }
  }
  morv::warm::close_descriptors(message);
  watch_input();
  take_environment(std::move(environment));
  worker.running = true;
  return array;
}

void begun(JNIEnv* env, jclass) { send(env, {words::kBegun}); }

// The worker's own descriptors and environment back, the caller's let go;
// a run that did not leave the process as it found it retires the worker.
void done(JNIEnv* env, jclass, jint status, jboolean retire) {
  if (!worker.running) {
    throw_io(env, "no run is under way");
    return;
  }
  worker.running = false;
  // What the task's C code left in the C library's buffers is the caller's.
  std::fflush(stdout);
  std::fflush(stderr);
  const bool supervisor_taken = !worker.supervisor.empty() && std::getenv(kSupervisorVariable) == nullptr;
  environ = worker.own_environment;
  if (supervisor_taken) {
    worker.supervisor.clear();
    unsetenv(kSupervisorVariable);
  }
  worker.texts.clear();
  worker.environment.clear();
  const bool input_read = input_was_read();
  for (int i = 0; i < kStreams; i++) {
    while (dup2(worker.own[i], i) < 0 && errno == EINTR) {
    }
  }
  struct stat folder;
  const bool unchanged = stat(".", &folder) == 0 && folder.st_dev == worker.folder.st_dev &&
                         folder.st_ino == worker.folder.st_ino && current_umask() == worker.umask;
  send(env, {words::kDone, std::to_string(status),
             retire || !unchanged || input_read ? words::kRetire : words::kKeep});
}

// The task's shared object, loaded now as the glue loads it, so that a
// run finds it there. Stays loaded, as the glue keeps it; a failure is the
// run's to tell.
void preload(JNIEnv* env, jclass, jstring task_path) {
  const char* chars = env->GetStringUTFChars(task_path, nullptr);
  if (!chars) return;  // OutOfMemoryError pending
  dlopen(chars, RTLD_NOW | RTLD_LOCAL);
  env->ReleaseStringUTFChars(task_path, chars);
}

// Standard output and error to /dev/null while the worker warms up, so
// that nothing of it reaches the server's first caller; put back after.
void quiet(JNIEnv*, jclass, jboolean on) {
  static int kept[2] = {-1, -1};
  for (int i = 0; i < 2; i++) {
    const int fd = i + 1;
    if (on && kept[i] < 0) {
      kept[i] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, fd);
        close(null);
      }
    } else if (!on && kept[i] >= 0) {
      dup2(kept[i], fd);
      close(kept[i]);
      kept[i] = -1;
    }
  }
}

}  // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) return JNI_ERR;
  jclass klass = env->FindClass(kClass);
  if (!klass) return JNI_ERR;
  const JNINativeMethod methods[] = {
      {const_cast<char*>("ready"), const_cast<char*>("(Ljava/lang/String;I)V"), reinterpret_cast<void*>(&ready)},
      {const_cast<char*>("next"), const_cast<char*>("()[[B"), reinterpret_cast<void*>(&next)},
      {const_cast<char*>("begun"), const_cast<char*>("()V"), reinterpret_cast<void*>(&begun)},
      {const_cast<char*>("done"), const_cast<char*>("(IZ)V"), reinterpret_cast<void*>(&done)},
      {const_cast<char*>("preload"), const_cast<char*>("(Ljava/lang/String;)V"), reinterpret_cast<void*>(&preload)},
      {const_cast<char*>("quiet"), const_cast<char*>("(Z)V"), reinterpret_cast<void*>(&quiet)},
  };
  const jint registered = env->RegisterNatives(klass, methods, sizeof methods / sizeof methods[0]);
  env->DeleteLocalRef(klass);
  return registered == JNI_OK ? JNI_VERSION_1_8 : JNI_ERR;
}
