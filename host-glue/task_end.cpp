// A task that ends the process, or crashes, while the glue runs it.
//
// STOP: libgfortran's STOP and ERROR STOP, and CALL EXIT, end in exit(),
// which calls the on_exit hooks first. The hook of a run in progress jumps
// back into the run, past the task's frames (all native: a task calls
// exit from its own code, never from inside a host call), so the run ends
// like any other and its caller learns the code, and whether the Fortran
// run time or the task's own C code called exit. exit() has consumed the
// hook by then, so it is registered again for the next run.
//
// Crashes: with the JDK's libjsig preloaded, the JVM keeps its own handlers
// for the fault signals and calls ours for a fault that is not its own
// (its null checks and stack bangs never reach us). Ours notes what
// crashed, makes the crash log (empty, 0600, so that the JVM's log is
// private from its first byte), points standard output at /dev/null, hands
// the signal back to the JVM (our action becomes SIG_DFL) and returns; the
// fault happens again and the JVM writes its crash log (-XX:ErrorFile) and
// aborts. That abort reaches our SIGABRT handler, which prints the one
// line, naming the log only when it is there, keeps the newest logs of the
// folder, and ends the process with the runner's own exit status. A fault
// signal sent to the process (kill) may reach any thread: during a run it
// is passed on to the task's thread, whose crash it is.
//
// Without libjsig only the abort is ours: a fault the JVM reports itself is
// told by the log it wrote for this process, without the signal's name.
//
// The handlers do only what a signal handler may: no allocation, no stdio,
// no dladdr nor unwinder. Every text they use is made, and kept whole
// whatever its length, before the run: the line's start, the task's
// symbols and its code's range (read once per task from its dynamic
// symbol table), and the bounds of the running thread's stack, in which a
// signal that was sent finds the task's innermost frame.
#include "task_end.h"

#include "supervisor_link.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "crash_texts.h"

extern "C" void morv_task_crashed(int sig) {
  // Kept as a call of its own, however it is optimised.
  asm volatile("" : : "r"(sig) : "memory");
}

namespace task_end {
namespace {

// ---- A task's image: what a handler may look up in it ----

struct Symbol {
  std::uintptr_t start;
  std::uintptr_t size;
  const char* name;  // in the task's own string table, mapped while it stays loaded
};

// One per task loaded, made before its first run.
struct TaskImage {
  const void* key = nullptr;  // its link_map
  std::string name;           // the file's base name
  std::uintptr_t base = 0;    // an address less this is one in the file
  std::uintptr_t start = UINTPTR_MAX, end = 0;            // its mapped segments
  std::uintptr_t code_start = UINTPTR_MAX, code_end = 0;  // its code
  std::vector<Symbol> symbols;
};
std::vector<std::unique_ptr<TaskImage>> images;

struct Segments {
  const link_map* map;
  TaskImage* image;
};

int note_segments(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<Segments*>(data);
  if (info->dlpi_addr != search->map->l_addr || !info->dlpi_name ||
      std::strcmp(info->dlpi_name, search->map->l_name) != 0) {
    return 0;
  }
  TaskImage& image = *search->image;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t low = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t high = low + segment.p_memsz;
    image.start = std::min(image.start, low);
    image.end = std::max(image.end, high);
    if (segment.p_flags & PF_X) {
      image.code_start = std::min(image.code_start, low);
      image.code_end = std::max(image.code_end, high);
    }
  }
  return 1;
}

// How many symbols the dynamic symbol table holds: its hash table says.
std::size_t symbol_count(const ElfW(Word)* hash, const std::uint32_t* gnu_hash) {
  if (hash) return hash[1];
  if (!gnu_hash) return 0;
  const std::uint32_t buckets = gnu_hash[0], first = gnu_hash[1], bloom = gnu_hash[2];
  const auto* bucket = reinterpret_cast<const std::uint32_t*>(
      reinterpret_cast<const ElfW(Addr)*>(gnu_hash + 4) + bloom);
  const std::uint32_t* chain = bucket + buckets;
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < buckets; i++) last = std::max(last, bucket[i]);
  if (last < first) return first;
  while (!(chain[last - first] & 1)) last++;
  return last + 1;
}

// The symbols a dladdr would name: defined, not thread-local, not absolute.
void read_symbols(const link_map* map, TaskImage* image) {
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const ElfW(Word)* hash = nullptr;
  const std::uint32_t* gnu_hash = nullptr;
  // The loader has relocated these addresses, on most systems.
  auto address = [map](ElfW(Addr) at) { return at < map->l_addr ? at + map->l_addr : at; };
  for (const ElfW(Dyn)* dyn = map->l_ld; dyn && dyn->d_tag != DT_NULL; dyn++) {
    switch (dyn->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(dyn->d_un.d_ptr)); break;
      case DT_STRTAB: names = reinterpret_cast<const char*>(address(dyn->d_un.d_ptr)); break;
      case DT_HASH: hash = reinterpret_cast<const ElfW(Word)*>(address(dyn->d_un.d_ptr)); break;
      case DT_GNU_HASH: gnu_hash = reinterpret_cast<const std::uint32_t*>(address(dyn->d_un.d_ptr)); break;
      default: break;
    }
  }
  if (!symbols || !names) return;
  const std::size_t count = symbol_count(hash, gnu_hash);
  for (std::size_t i = 0; i < count; i++) {
    const ElfW(Sym)& symbol = symbols[i];
    if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx == SHN_ABS || symbol.st_value == 0 ||
        (symbol.st_info & 0xf) == STT_TLS || !names[symbol.st_name]) {
      continue;
    }
    image->symbols.push_back({map->l_addr + symbol.st_value, symbol.st_size, names + symbol.st_name});
  }
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The image of the task whose entry this is; made on its first run.
const TaskImage* image_of(const void* entry, const std::string& task) {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(entry, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return nullptr;
  for (const auto& image : images) {
    if (image->key == map) return image.get();
  }
  auto image = std::make_unique<TaskImage>();
  image->key = map;
  image->name = base_name(task.c_str());
  image->base = map->l_addr;
  Segments search{map, image.get()};
  dl_iterate_phdr(note_segments, &search);
  read_symbols(map, image.get());
  images.push_back(std::move(image));
  return images.back().get();
}

// ---- The run in progress ----

// The status lives here, not in a caller's frame, because a STOP jumps
// past the frames that would hold it.
struct Run {
  volatile sig_atomic_t active = 0;
  pthread_t thread{};
  sigjmp_buf stopped{};
  volatile int stop_code = 0;
  volatile bool fortran_stop = false;
  std::int32_t status = 0;
  std::string task;
  std::string entry;
  const TaskImage* image = nullptr;
  // The running thread's stack, for a handler that looks for the task's frame.
  std::uintptr_t stack_low = 0, stack_high = 0;
  pthread_t stack_thread{};
};
Run current;

bool exit_hook_registered = false;

// Whether libgfortran's STOP, ERROR STOP or EXIT called exit, rather than
// the task's own code: its routines are on the stack, inside the task's
// frames. Not a signal handler: the unwinder may be used.
bool fortran_called_exit() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int i = 1; i < count; i++) {
    Dl_info info;
    if (!dladdr(static_cast<char*>(frames[i]) - 1, &info)) continue;
    if (info.dli_sname && std::strncmp(info.dli_sname, "_gfortran_", 10) == 0) return true;
    if (info.dli_fname && std::strcmp(info.dli_fname, current.task.c_str()) == 0) return false;
  }
  return false;
}

void on_process_exit(int code, void*) {
  if (!current.active || !pthread_equal(pthread_self(), current.thread)) return;
  current.stop_code = code;
  current.fortran_stop = fortran_called_exit();
  siglongjmp(current.stopped, 1);
}

void register_exit_hook() {
  exit_hook_registered = on_exit(on_process_exit, nullptr) == 0;
}

void note_stack() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (current.stack_high && pthread_equal(current.stack_thread, pthread_self()) &&
      here >= current.stack_low && here < current.stack_high) {
    return;
  }
  current.stack_low = current.stack_high = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
    current.stack_low = reinterpret_cast<std::uintptr_t>(low);
    current.stack_high = current.stack_low + size;
    current.stack_thread = pthread_self();
  }
  pthread_attr_destroy(&attributes);
}

// ---- Where a fault signal sent to the process goes ----

// The kernel gives a signal that kill() sent to the process to its first
// thread that does not block it, the process's first thread tried first,
// then the threads in the order they began. The first thread of a Java VM
// the launcher started does nothing but wait for the VM, and the next one
// runs the tasks: once the first blocks the fault signals, a task's
// kill(getpid(), SIGSEGV) is its own thread's crash, within its own
// frames. Its mask is changed from a handler of its own, through the
// context that the handler's return restores.
//
// The handler's signal is SIGURG: ignored by default, should it come
// late, used by neither the VM nor a task, and passed by gdb in silence.
constexpr int kBlockSignal = SIGURG;
volatile sig_atomic_t first_thread_blocks = 0;

void block_faults_here(int, siginfo_t*, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  sigaddset(&uc->uc_sigmask, SIGSEGV);
  sigaddset(&uc->uc_sigmask, SIGBUS);
  sigaddset(&uc->uc_sigmask, SIGFPE);
  sigaddset(&uc->uc_sigmask, SIGILL);
  sigaddset(&uc->uc_sigmask, SIGABRT);
  first_thread_blocks = 1;
}

// Once per process, from a thread that is not the first one.
void block_faults_in_first_thread() {
  static bool tried = false;
  if (tried) return;
  tried = true;
  const pid_t process = getpid();
  if (static_cast<pid_t>(syscall(SYS_gettid)) == process) return;
  const int sig = kBlockSignal;
  struct sigaction action {}, before {};
  action.sa_sigaction = block_faults_here;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(sig, &action, &before) != 0) return;
  if (before.sa_handler == SIG_DFL &&
      syscall(SYS_tgkill, process, process, sig) == 0) {
    // A first thread that blocks it is no thread waiting for the VM, and
    // stays as it was: the signal is ignored once the action is restored.
    for (int waited = 0; !first_thread_blocks && waited < 200; waited++) {
      const struct timespec pause = {0, 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  sigaction(sig, &before, nullptr);
}

// ---- What a run leaves behind: standard output and error, threads ----

// Descriptors 1 and 2 as they were before the run, and a copy of each
// made for the run, to put back one that the task closed or replaced. The
// copies end with the run: a process that serves one caller after another
// (a warm worker) holds no caller's output past its run.
struct Stream {
  int fd;
  std::FILE* file;
  int saved = -1;
  struct stat before {};
};
Stream streams[] = {{STDOUT_FILENO, stdout}, {STDERR_FILENO, stderr}};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void note_streams() {
  for (Stream& stream : streams) {
    stream.saved = fstat(stream.fd, &stream.before) == 0 ? fcntl(stream.fd, F_DUPFD_CLOEXEC, 10) : -1;
  }
}

// A task's closing or redirection of its output costs it only its own
// later output, not the runner's results nor the next run's.
void restore_streams() {
  for (Stream& stream : streams) {
    struct stat now;
    if (stream.saved < 0) continue;
    if (!(fstat(stream.fd, &now) == 0 && same_file(now, stream.before)) && dup2(stream.saved, stream.fd) >= 0) {
      clearerr(stream.file);
    }
    close(stream.saved);
    stream.saved = -1;
  }
}

// The process's threads, to tell one that a run started and left running.
// Listing them costs some 15 us, so they are listed only when their number
// changed: the link count of /proc/self/task, one fstat, tells it.
struct Threads {
  int folder = -1;
  std::vector<long> known;  // as last listed
  long count = -1;          // how many there were then
  bool left = false;        // the last run left one of its own running
  bool watched = false;     // asked for by watch_threads
};
Threads threads;

long thread_count() {
  struct stat info;
  if (threads.folder < 0 || fstat(threads.folder, &info) != 0) return -1;
  return static_cast<long>(info.st_nlink) - 2;
}

alignas(8) char thread_entries[8192];

// The ids of the process's threads now; false when they cannot be listed.
bool list_threads(std::vector<long>* ids) {
  if (threads.folder < 0) {
    threads.folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (threads.folder < 0) return false;
  }
  if (lseek(threads.folder, 0, SEEK_SET) != 0) return false;
  ids->clear();
  for (;;) {
    const long got = syscall(SYS_getdents64, threads.folder, thread_entries, sizeof thread_entries);
    if (got < 0) return false;
    if (got == 0) return true;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(thread_entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids->push_back(std::atol(entry->d_name));
    }
  }
}

// A thread is the task's when it has the running thread's name: a thread
// takes its creator's name, and the Java VM names its own.
bool named(long id, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", id);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  if (text[got - 1] == '\n') text[got - 1] = '\0';
  return std::strcmp(text, name) == 0;
}

void note_threads_after_run() {
  threads.left = false;
  const long count = thread_count();
  if (count == threads.count) return;
  std::vector<long> now;
  if (!list_threads(&now)) return;
  threads.count = count;
  char own[17] = "";
  bool own_known = false;
  for (long id : now) {
    if (std::find(threads.known.begin(), threads.known.end(), id) != threads.known.end()) continue;
    if (!own_known) {
      own_known = prctl(PR_GET_NAME, own, 0, 0, 0) == 0;
      if (!own_known) break;
    }
    if (id != static_cast<long>(syscall(SYS_gettid)) && named(id, own)) threads.left = true;
  }
  threads.known.swap(now);
}

// ---- Crashes ----

struct CrashSettings {
  bool enabled = false;
  std::string program;
  std::string crash_log;  // with the process id in; empty: no log is kept
  std::string log_folder;
  // The crash log's name around its process id, from the name given: the
  // folder's older logs are those names with other ids. No "%p": none.
  std::string log_name_start;
  std::string log_name_end;
  bool log_names_known = false;
  std::string remove_on_crash;
  int keep_logs = 0;  // 0: the folder is not ours to tidy
  int exit_status = 1;
  int null_fd = -1;
  bool chained = false;
  std::time_t since = 0;
  // The line's start, made before the run: for a crash of the task, and
  // for one of the Java VM's own threads.
  std::string task_start;
  std::string vm_start;
  // A fault of another thread during a run: often memory the task wrote
  // over, so the line names the task too.
  std::string during_run;
  std::vector<char> line;  // the one line, made in the handler
  std::size_t used = 0;
  volatile sig_atomic_t reported = 0;
};
CrashSettings crash;

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The line's fixed words and a frame's description fit in this beside the
// texts it holds.
constexpr std::size_t kLineSlack = 2048;

void prepare_line() {
  crash.task_start = crash.program + crash_texts::kTask + base_name(current.task.c_str()) +
                     crash_texts::kEntry + current.entry + ", crashed";
  crash.vm_start = crash.program + ": the Java VM crashed";
  crash.during_run = std::string(" in another thread, while task ") + base_name(current.task.c_str()) +
                     crash_texts::kEntry + current.entry + ", ran";
  const std::size_t size = kLineSlack + crash.task_start.size() + crash.vm_start.size() + crash.during_run.size() +
                           2 * crash.crash_log.size() + crash.log_folder.size() +
                           (current.image ? std::strlen(current.image->name.c_str()) : 0) + 4096;
  if (crash.line.size() < size) crash.line.resize(size);
}

// The line's parts, as a handler may add them.
void put(const char* text) {
  if (crash.line.empty()) return;
  while (*text && crash.used + 1 < crash.line.size()) crash.line[crash.used++] = *text++;
  crash.line[crash.used] = '\0';
}

void put_hex(std::uintptr_t value) {
  char digits[2 * sizeof value + 3];
  char* at = digits + sizeof digits;
  *--at = '\0';
  do {
    *--at = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value);
  *--at = 'x';
  *--at = '0';
  put(at);
}

// A register of the thread the signal interrupted, from its context.
std::uintptr_t saved_register(void* context, int reg) {
  auto* uc = static_cast<ucontext_t*>(context);
  return uc ? static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[reg]) : 0;
}

std::uintptr_t program_counter(void* context) {
#if defined(__x86_64__)
  return saved_register(context, REG_RIP);
#elif defined(__i386__)
  return saved_register(context, REG_EIP);
#else
  return 0;
#endif
}

std::uintptr_t stack_pointer(void* context) {
#if defined(__x86_64__)
  return saved_register(context, REG_RSP);
#elif defined(__i386__)
  return saved_register(context, REG_UESP);
#else
  return 0;
#endif
}

bool in_task_code(std::uintptr_t at) {
  const TaskImage* image = current.image;
  return image && at >= image->code_start && at < image->code_end;
}

// The innermost return address into the task's code on the running
// thread's stack, above sp: where a signal the task sent itself (abort,
// raise, kill), or a fault in a routine it called, came from.
std::uintptr_t task_frame_on_stack(std::uintptr_t sp) {
  if (!current.image || !current.stack_high) return 0;
  if (sp < current.stack_low || sp >= current.stack_high) {
    sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (sp < current.stack_low || sp >= current.stack_high) return 0;
  }
  sp &= ~static_cast<std::uintptr_t>(sizeof(std::uintptr_t) - 1);
  for (std::uintptr_t at = sp; at + sizeof(std::uintptr_t) <= current.stack_high; at += sizeof(std::uintptr_t)) {
    const std::uintptr_t word = *reinterpret_cast<const std::uintptr_t*>(at);
    if (in_task_code(word)) return word;
  }
  return 0;
}

// " in name_+0x1d (task.so+0x113d)", as the JVM names a native frame, from
// the task's own symbols. A return address is looked up one byte back:
// after a call that does not return it is already the next routine's
// first byte.
void put_frame(std::uintptr_t pc, bool return_address) {
  const TaskImage* image = current.image;
  const std::uintptr_t lookup = return_address ? pc - 1 : pc;
  if (!pc || !image || lookup < image->start || lookup >= image->end) return;
  const Symbol* found = nullptr;
  for (const Symbol& symbol : image->symbols) {
    const bool holds = lookup >= symbol.start &&
                       (lookup < symbol.start + symbol.size || (symbol.size == 0 && lookup == symbol.start));
    if (holds && (!found || symbol.start > found->start)) found = &symbol;
  }
  put(" in ");
  if (found) {
    put(found->name);
    put("+");
    put_hex(pc - found->start);
    put(" (");
  }
  put(image->name.c_str());
  put("+");
  put_hex(pc - image->base);
  if (found) put(")");
}

void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

bool on_task_thread() { return current.active && pthread_equal(pthread_self(), current.thread); }

// The line's start: what crashed, and where. A frame is named only
// in the task's own code.
void begin_line(int sig, const char* how, std::uintptr_t pc, bool return_address) {
  crash.used = 0;
  const bool task_thread = on_task_thread();
  put(task_thread ? crash.task_start.c_str() : crash.vm_start.c_str());
  if (sig) {
    put(" with ");
    put(crash_texts::signal_text(sig) ? crash_texts::signal_text(sig) : "a signal");
  }
  put(how);
  put_frame(pc, return_address);
  if (!task_thread && current.active) put(crash.during_run.c_str());
}

// The one place where the crash path ends the process.
[[noreturn]] void end_process() {
  put("\n");
  write_all(STDERR_FILENO, crash.line.data());
  supervisor_link::crash_reported();
  _exit(crash.exit_status);
}

// A crash log of the folder's: named as this process's is, with the
// digits of any process id in place of %p, and nothing else of the folder.
bool is_crash_log_name(const char* name) {
  if (!crash.log_names_known) return false;
  const std::string& start = crash.log_name_start;
  const std::string& end = crash.log_name_end;
  if (std::strncmp(name, start.c_str(), start.size()) != 0) return false;
  const char* at = name + start.size();
  if (*at < '0' || *at > '9') return false;
  while (*at >= '0' && *at <= '9') at++;
  return std::strcmp(at, end.c_str()) == 0;
}

// Removes the oldest crash logs of the folder until keep_logs are left,
// never the one just written. Raw system calls only: the crash may have
// happened inside malloc. Only in a folder of this user's own that no one
// else may write (nor its group), and not through a link, as the launcher
// chose it: a folder another user could reach is not ours to tidy.
void keep_newest_logs() {
  if (crash.keep_logs <= 0 || crash.log_folder.empty()) return;
  const int folder = open(crash.log_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  struct stat looked;
  if (fstat(folder, &looked) != 0 || looked.st_uid != geteuid() || (looked.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(folder);
    return;
  }
  const char* own = base_name(crash.crash_log.c_str());
  alignas(8) static char entries[16384];
  for (int round = 0; round < 100000; round++) {
    int count = 0;
    char oldest[NAME_MAX + 1] = "";
    struct timespec oldest_time {};
    if (lseek(folder, 0, SEEK_SET) != 0) break;
    for (;;) {
      const ssize_t got = getdents64(folder, entries, sizeof entries);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        if (!is_crash_log_name(entry->d_name)) continue;
        struct stat info;
        if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
          continue;
        }
        count++;
        if (std::strcmp(entry->d_name, own) == 0) continue;
        const struct timespec time = info.st_mtim;
        if (!oldest[0] || time.tv_sec < oldest_time.tv_sec ||
            (time.tv_sec == oldest_time.tv_sec && time.tv_nsec < oldest_time.tv_nsec)) {
          std::size_t i = 0;
          for (; entry->d_name[i] && i < NAME_MAX; i++) oldest[i] = entry->d_name[i];
          oldest[i] = '\0';
          oldest_time = time;
        }
      }
    }
    if (count <= crash.keep_logs || !oldest[0] || unlinkat(folder, oldest, 0) != 0) break;
  }
  close(folder);
}

// After the JVM's report: the line, with the log when it is there.
[[noreturn]] void finish_with_log() {
  struct stat info;
  if (!crash.crash_log.empty() && stat(crash.crash_log.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > 0) {
    chmod(crash.crash_log.c_str(), 0600);
    put(crash_texts::kLogIs);
    put(crash.crash_log.c_str());
    keep_newest_logs();
  } else if (crash.keep_logs == 0 && !crash.crash_log.empty() && stat(crash.crash_log.c_str(), &info) == 0 &&
             !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    put("; the Java VM's crash log went to ");
    put(crash.crash_log.c_str());
  } else {
    if (crash.keep_logs > 0 && lstat(crash.crash_log.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0) {
      unlink(crash.crash_log.c_str());  // made by report_crash, never written
    }
    put(crash_texts::kNoLogWritten);
  }
  end_process();
}

// A log the JVM wrote for this process since the crashes were first watched.
bool jvm_wrote_log() {
  struct stat info;
  return !crash.crash_log.empty() && stat(crash.crash_log.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         info.st_size > 0 && info.st_mtime >= crash.since;
}

// The crash folder, which the launcher checked but left to be made when a
// crash needs it: each missing folder down to it made 0700, and the folder
// then this user's, not a link, that no one else may write. Raw system
// calls on a static copy of its path: the crash may have happened inside
// malloc.
bool make_log_folder() {
  if (crash.keep_logs <= 0) return true;  // a log the options named: the JVM's to open
  struct stat info;
  if (lstat(crash.log_folder.c_str(), &info) != 0) {
    alignas(8) static char path[PATH_MAX];
    const std::size_t length = crash.log_folder.size();
    if (length == 0 || length >= sizeof path) return false;
    std::memcpy(path, crash.log_folder.c_str(), length + 1);
    for (std::size_t at = 1; at <= length; at++) {
      if (path[at] != '/' && path[at] != '\0') continue;
      const char kept = path[at];
      path[at] = '\0';
      if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
      path[at] = kept;
    }
    if (lstat(crash.log_folder.c_str(), &info) != 0) return false;
  }
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Once per process: what crashed, a results file that must not look like
// this run's removed, and the crash log made ready for the JVM. Without a
// place for the log the process ends here, before the JVM can fall back to
// the current folder or /tmp.
void report_crash(int sig, std::uintptr_t pc, bool return_address) {
  crash.reported = 1;
  begin_line(sig, "", pc, return_address);
  if (!crash.remove_on_crash.empty()) unlink(crash.remove_on_crash.c_str());
  if (crash.crash_log.empty()) {
    put(crash_texts::kNoLogKept);
    end_process();
  }
  if (!make_log_folder() || access(crash.log_folder.c_str(), W_OK | X_OK) != 0) {
    put("; no crash log was written: cannot write in ");
    put(crash.log_folder.c_str());
    end_process();
  }
  // A log the options put elsewhere (a device, a link) is the JVM's to open.
  const int log = open(crash.crash_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log >= 0) {
    close(log);
  } else if (crash.keep_logs > 0) {
    put("; no crash log was written: cannot write ");
    put(crash.crash_log.c_str());
    end_process();
  }
  if (crash.null_fd >= 0) dup2(crash.null_fd, STDOUT_FILENO);
}

void hand_back(int sig) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
}

// A signal that kill() sent to the process during a run, taken by another
// thread: the task's thread gets it instead, and crashes with it.
bool passed_to_task(int sig, const siginfo_t* info) {
  if (crash.reported || !current.active || on_task_thread() || !info) return false;
  const bool sent = sig == SIGABRT ? info->si_code == SI_USER : info->si_code <= 0;
  return sent && pthread_kill(current.thread, sig) == 0;
}

void on_fault(int sig, siginfo_t* info, void* context) {
  const bool sent = info && info->si_code <= 0;
  if (passed_to_task(sig, info)) return;
  if (!crash.reported) {
    morv_task_crashed(sig);
    const std::uintptr_t pc = program_counter(context);
    // A fault outside the task's code (a routine it called) is named by
    // the task's frame that called it.
    if (!sent && in_task_code(pc)) report_crash(sig, pc, false);
    else if (on_task_thread()) report_crash(sig, task_frame_on_stack(stack_pointer(context)), true);
    else report_crash(sig, 0, false);
  }
  hand_back(sig);
  // A fault happens again on return; a signal that was sent does not.
  if (sent) raise(sig);
}

void on_abort(int sig, siginfo_t* info, void* context) {
  // The JVM's own abort, once its crash log is written.
  if (crash.reported) finish_with_log();
  if (passed_to_task(sig, info)) return;
  if (!on_task_thread()) {
    hand_back(sig);
    raise(sig);
    return;
  }
  morv_task_crashed(sig);
  if (jvm_wrote_log()) {
    // Without libjsig the JVM met the task's fault first and reported it.
    crash.reported = 1;
    begin_line(0, " (the Java VM caught the signal first; its crash log says which)", 0, false);
    if (!crash.remove_on_crash.empty()) unlink(crash.remove_on_crash.c_str());
    finish_with_log();
  }
  report_crash(sig, task_frame_on_stack(stack_pointer(context)), true);
  // Let the JVM write its crash log for this thread: an illegal
  // instruction here is a fault it does not own. Without libjsig the
  // JVM's SIGILL handler is the process's own, and stays.
  if (crash.chained) hand_back(SIGILL);
  __builtin_trap();
}

bool jvm_chains_signals() { return dlsym(RTLD_DEFAULT, "JVM_get_signal_action") != nullptr; }

void install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// -XX:ErrorFile's own form: %p is the process id, %% a percent sign.
std::string with_process_id(const std::string& pattern) {
  std::string path;
  for (std::size_t i = 0; i < pattern.size(); i++) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'p') {
      path += std::to_string(getpid());
      i++;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      path += '%';
      i++;
    } else {
      path += pattern[i];
    }
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void catch_stop() {
  if (exit_hook_registered) return;
  // The first backtrace loads the unwinder: not in the exit hook, which
  // may run where the loader's lock is held.
  void* frame;
  backtrace(&frame, 1);
  register_exit_hook();
}

Ending run_guarded(Entry entry, const std::string& task, const std::string& entry_name,
                   std::int32_t* status, int* stop_code) {
  supervisor_link::run_begins(task, entry_name, crash.remove_on_crash);
  // What a handler needs, made before the run: once per task and entry.
  if (!current.image || current.task != task || current.entry != entry_name) {
    current.task = task;
    current.entry = entry_name;
    current.image = image_of(reinterpret_cast<const void*>(entry), task);
    prepare_line();
  }
  note_stack();
  note_streams();
  if (threads.watched && threads.folder < 0 && list_threads(&threads.known)) threads.count = thread_count();
  block_faults_in_first_thread();
  current.status = *status;
  current.thread = pthread_self();
  Ending ending = Ending::kReturned;
  // The run begins.
  if (sigsetjmp(current.stopped, 1) == 0) {
    current.active = 1;
    entry(&current.status);
  } else {
    ending = current.fortran_stop ? Ending::kStopped : Ending::kExited;
    *stop_code = current.stop_code;
    register_exit_hook();
  }
  current.active = 0;
  // The run has ended.
  restore_streams();
  if (threads.watched) note_threads_after_run();
  supervisor_link::run_ends();
  *status = current.status;
  return ending;
}

void watch_threads() { threads.watched = true; }

bool left_thread_running() { return threads.left; }

void report_crashes(const std::string& program, const std::string& crash_log,
                    const std::string& remove_on_crash, int exit_status, int keep_logs) {
  crash.program = program;
  crash.crash_log = crash_log.empty() ? std::string() : with_process_id(crash_log);
  crash.log_folder = crash.crash_log.empty() ? std::string() : folder_of(crash.crash_log);
  const std::string name = crash_log.substr(crash_log.rfind('/') + 1);
  const std::size_t id = name.find("%p");
  crash.log_names_known = id != std::string::npos && name.find('%', id + 2) == std::string::npos &&
                          name.rfind('%', id) == id;
  crash.log_name_start = crash.log_names_known ? name.substr(0, id) : std::string();
  crash.log_name_end = crash.log_names_known ? name.substr(id + 2) : std::string();
  crash.remove_on_crash = remove_on_crash;
  crash.keep_logs = keep_logs;
  crash.exit_status = exit_status;
  prepare_line();
  if (crash.enabled) return;
  crash.enabled = true;
  crash.since = std::time(nullptr);
  crash.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  install(SIGABRT, on_abort);
  // Without libjsig our handler would replace the JVM's own.
  crash.chained = jvm_chains_signals();
  if (crash.chained) {
    for (int sig : kFaultSignals) install(sig, on_fault);
  }
}

}  // namespace task_end
