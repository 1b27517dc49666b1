// morv-warm-server: a user's warm server, which keeps Java VMs ("workers")
// with a task loaded and hands them the single runs morv-run sends. Started
// by morv-run (warm/client.cpp), detached, with its standard output and
// error on the log in its folder:
//
//   morv-warm-server SOCKET READY_FD
//
// It writes a byte to READY_FD once it listens on SOCKET. One thread, one
// poll loop; signals come through a signalfd. Receives from a caller are
// bounded (a slow one cannot hold the others).
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "descriptors.h"
#include "frames.h"
#include "key.h"
#include "place.h"
#include "protocol.h"
#include "request.h"
#include "vm_end.h"
#include "worker.h"

namespace morv::warm {
namespace {

constexpr long long kReadyBoundMs = 60000;   // a worker's start
constexpr long long kKillAfterMs = 5000;     // a worker told to end
constexpr int kReceiveBoundSeconds = 5;      // one message's bytes
constexpr size_t kBeforeReadyBound = 64 << 10;

long long now_ms() {
  timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<long long>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

void log_line(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::fputs("morv-warm-server: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputs("\n", stderr);
  va_end(arguments);
}

int positive_setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end || value <= 0 || value > 1000000000) {
    log_line("%s=%s is not a positive whole number; using %d", name, text, fallback);
    return fallback;
  }
  return static_cast<int>(value);
}

void bound_receives(int fd) {
  const timeval bound{kReceiveBoundSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

// Whether the peer's group and supplementary groups are this process's.
bool same_groups(int fd, gid_t gid) {
  if (gid != getgid()) return false;
  std::vector<gid_t> theirs(NGROUPS_MAX + 1);
  socklen_t size = static_cast<socklen_t>(theirs.size() * sizeof(gid_t));
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, theirs.data(), &size) != 0) return false;
  theirs.resize(size / sizeof(gid_t));
  std::vector<gid_t> ours(NGROUPS_MAX + 1);
  const int count = getgroups(static_cast<int>(ours.size()), ours.data());
  if (count < 0) return false;
  ours.resize(static_cast<size_t>(count));
  std::sort(theirs.begin(), theirs.end());
  std::sort(ours.begin(), ours.end());
  theirs.erase(std::unique(theirs.begin(), theirs.end()), theirs.end());
  ours.erase(std::unique(ours.begin(), ours.end()), ours.end());
  return theirs == ours;
}

const char* state_word(WorkerState state) {
  switch (state) {
    case WorkerState::starting: return "starting";
    case WorkerState::ready: return "ready";
    case WorkerState::running: return "running";
    case WorkerState::ending: return "ending";
  }
  return "";
}

// A connection from morv-run.
struct Caller {
  int fd = -1;
  bool same_groups = false;
  int worker = -1;                // the worker of its run, once it has one
  int descriptors[3] = {-1, -1, -1};  // its 0, 1, 2 until the run has them; then 2 only, for its lines
  RunRequest request;             // its run's arguments and environment
  bool sent = false;              // the run was handed to the worker
  bool begun = false;
};

class Server {
 public:
  Server(std::string socket, int listener, int signals)
      : socket_(std::move(socket)), listener_(listener), signals_(signals) {
    max_workers_ = positive_setting("MORV_WARM_WORKERS", 4);
    idle_ms_ = 1000LL * positive_setting("MORV_WARM_IDLE", 600);
    struct stat info;
    if (stat(socket_.c_str(), &info) == 0) socket_id_ = place_id(info);
  }

  [[noreturn]] void serve();

 private:
  // Callers.
  void accept_caller();
  void from_caller(int fd);
  void run(Caller& caller, Message& message);
  void signal(Caller& caller, const Message& message);
  void caller_gone(int fd);
  void cold(Caller& caller, bool tell, const std::string& reason);
  void ended(Caller& caller, const morv::vm_end::Ending& ending);
  void release(Caller& caller);
  std::string status_text() const;

  // Workers.
  int new_worker(const RunRequest& request, const std::string& key);
  bool room_for_one();
  void hand_run(int id, Caller& caller);
  void from_worker(int id);
  void worker_output(Worker& worker);
  void end_worker(Worker& worker);
  void reap();
  void worker_gone(int id, int status);
  void deadlines();
  int live_workers() const;

  [[noreturn]] void end_server();

  std::string socket_, socket_id_;
  int listener_, signals_;
  int max_workers_ = 4;
  long long idle_ms_ = 600000;
  long long idle_since_ = now_ms();
  std::map<int, Worker> workers_;
  int next_worker_ = 1;
  std::map<int, Caller> callers_;
};

void Server::accept_caller() {
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
    log_line("refused a connection of user %ld (process %ld): this server serves user %ld only",
             static_cast<long>(peer.uid), static_cast<long>(peer.pid), static_cast<long>(getuid()));
    close(fd);
    return;
  }
  bound_receives(fd);
  Caller caller;
  caller.fd = fd;
  caller.same_groups = same_groups(fd, peer.gid);
  callers_[fd] = caller;
}

void Server::from_caller(int fd) {
  Caller& caller = callers_[fd];
  Message message;
  if (!receive_message(fd, message)) {
    caller_gone(fd);
    return;
  }
  const std::string& word = message.fields[0];
  if (word == words::kRun) {
    run(caller, message);
  } else if (word == words::kSignal) {
    signal(caller, message);
  } else if (word == words::kStatus) {
    send_message(fd, {words::kText, status_text()});
  } else if (word == words::kStop) {
    send_message(fd, {words::kStopped, std::to_string(getpid())});
    log_line("ends: asked to stop");
    end_server();
  } else {
    log_line("a caller sent '%s', which is no message of this server's", word.c_str());
  }
  close_descriptors(message);
}

void Server::run(Caller& caller, Message& message) {
  if (caller.worker >= 0 || caller.descriptors[0] >= 0) return;  // one run a connection
  RunRequest request;
  if (message.fields.size() > 1 && message.fields[1] != words::kVersion) {
    cold(caller, false, words::kOtherVersion);
    return;
  }
  if (!parse_request(message.fields, request) || message.descriptors.size() != 3 ||
      (request.mode != words::kFresh && request.mode != words::kKeep)) {
    log_line("a run's request is malformed");
    cold(caller, false, "malformed request");
    return;
  }
  if (!caller.same_groups) {
    cold(caller, false, "another group");
    return;
  }
  struct stat launcher;
  if (stat(request.launcher.c_str(), &launcher) != 0) {
    cold(caller, false, "no launcher");
    return;
  }
  for (int i = 0; i < 3; i++) caller.descriptors[i] = message.descriptors[i];
  message.descriptors.clear();
  const std::string key = key_of(request, file_id(launcher));

  // A rebuilt or replaced task file: its old workers serve no one now.
  for (auto& [id, worker] : workers_) {
    if (worker.state == WorkerState::ready && worker.start.task == request.task &&
        worker.start.task_id != request.task_id) {
      end_worker(worker);
    }
  }
  int chosen = -1;
  for (auto& [id, worker] : workers_) {
    if (worker.key != key || worker.caller >= 0) continue;
    if (worker.state == WorkerState::ready) {
      chosen = id;
      break;
    }
    if (worker.state == WorkerState::starting && chosen < 0) chosen = id;
  }
  if (chosen < 0) chosen = new_worker(request, key);
  if (chosen < 0) {
    cold(caller, false, "no worker");
    return;
  }
  Worker& worker = workers_[chosen];
  worker.caller = caller.fd;
  worker.signal_passed = false;
  caller.worker = chosen;
  caller.request = std::move(request);
  // Otherwise the run waits for its worker's ready.
  if (worker.state == WorkerState::ready) hand_run(chosen, caller);
}

void Server::signal(Caller& caller, const Message& message) {
  if (message.fields.size() != 2) return;
  const int sig = std::atoi(message.fields[1].c_str());
  if (sig <= 0 || sig >= NSIG) return;
  if (caller.worker < 0) return;
  Worker& worker = workers_[caller.worker];
  if (!caller.sent) {
    // Not yet started: nothing to end but the wait.
    worker.caller = -1;
    ended(caller, {true, sig});
    return;
  }
  worker.signal_passed = true;
  kill(worker.pid, sig);
}

void Server::caller_gone(int fd) {
  Caller& caller = callers_[fd];
  if (caller.worker >= 0) {
    Worker& worker = workers_[caller.worker];
    worker.caller = -1;
    if (caller.sent) {
      // morv-run was killed: its run ends with it.
      kill(worker.pid, SIGKILL);
      end_worker(worker);
    }
  }
  for (int& descriptor : caller.descriptors) {
    if (descriptor >= 0) close(descriptor);
  }
  close(fd);
  callers_.erase(fd);
}

void Server::release(Caller& caller) {
  for (int& descriptor : caller.descriptors) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
  }
  caller.worker = -1;
  caller.sent = false;
  caller.begun = false;
}

void Server::cold(Caller& caller, bool tell, const std::string& reason) {
  send_message(caller.fd, {words::kCold, tell ? "1" : "0", reason});
  release(caller);
}

void Server::ended(Caller& caller, const morv::vm_end::Ending& ending) {
  send_message(caller.fd,
               {words::kEnd, ending.by_signal ? words::kSignal : words::kExit, std::to_string(ending.number)});
  release(caller);
}

std::string Server::status_text() const {
  std::string text = "server pid " + std::to_string(getpid()) + ", socket " + socket_ + ", ends after " +
                     std::to_string(idle_ms_ / 1000) + " s idle (MORV_WARM_IDLE)\n";
  text += "workers: " + std::to_string(live_workers()) + " of at most " + std::to_string(max_workers_) +
          " (MORV_WARM_WORKERS)\n";
  for (const auto& [id, worker] : workers_) {
    if (worker.state == WorkerState::ending) continue;
    text += "  pid " + std::to_string(worker.pid) + "  " + state_word(worker.state) + "  " + worker.start.mode + "  " +
            std::to_string(worker.bits) + "-bit  " + std::to_string(worker.runs) + " runs  " + worker.start.task +
            " in " + worker.start.cwd + "\n";
  }
  return text;
}

int Server::live_workers() const {
  int count = 0;
  for (const auto& [id, worker] : workers_) count += worker.state != WorkerState::ending;
  return count;
}

// Room for one worker more: the least recently used idle one ends for it.
bool Server::room_for_one() {
  if (live_workers() < max_workers_) return true;
  Worker* oldest = nullptr;
  for (auto& [id, worker] : workers_) {
    if (worker.state == WorkerState::ready && worker.caller < 0 && (!oldest || worker.used_ms < oldest->used_ms)) {
      oldest = &worker;
    }
  }
  if (!oldest) return false;
  end_worker(*oldest);
  return true;
}

int Server::new_worker(const RunRequest& request, const std::string& key) {
  if (!room_for_one()) return -1;
  Worker worker;
  if (!start_worker(request, worker)) {
    log_line("cannot start a worker for %s: %s", request.task.c_str(), std::strerror(errno));
    return -1;
  }
  bound_receives(worker.link);
  worker.key = key;
  worker.deadline_ms = now_ms() + kReadyBoundMs;
  const int id = next_worker_++;
  workers_[id] = std::move(worker);
  return id;
}

void Server::hand_run(int id, Caller& caller) {
  Worker& worker = workers_[id];
  // What a cold run's launcher and VM would have said first.
  if (!worker.before_ready.empty()) morv::descriptors::write_all(caller.descriptors[2], worker.before_ready);
  const RunRequest& request = caller.request;
  std::vector<std::string> fields{words::kRun, std::to_string(request.arguments.size())};
  fields.insert(fields.end(), request.arguments.begin(), request.arguments.end());
  fields.push_back(std::to_string(request.environment.size()));
  fields.insert(fields.end(), request.environment.begin(), request.environment.end());
  if (!send_message(worker.link, fields, caller.descriptors, 3)) {
    log_line("cannot hand a run to worker %ld: %s", static_cast<long>(worker.pid), std::strerror(errno));
    worker.caller = -1;
    end_worker(worker);
    cold(caller, false, "worker lost");
    return;
  }
  // The worker has its own now; the caller's standard error stays for the
  // lines of a run that ends with its VM.
  for (int i = 0; i < 2; i++) {
    close(caller.descriptors[i]);
    caller.descriptors[i] = -1;
  }
  caller.sent = true;
  worker.state = WorkerState::running;
}

void Server::from_worker(int id) {
  Worker& worker = workers_[id];
  Message message;
  if (!receive_message(worker.link, message)) {
    // Its VM is ending: its wait status tells the rest.
    close(worker.link);
    worker.link = -1;
    if (worker.state != WorkerState::ending) end_worker(worker);
    return;
  }
  close_descriptors(message);
  const std::vector<std::string>& fields = message.fields;
  Caller* caller = worker.caller >= 0 ? &callers_[worker.caller] : nullptr;
  if (fields[0] == words::kReady && fields.size() == 3 && worker.state == WorkerState::starting) {
    // What it wrote before it said ready is in its pipe by now.
    if (worker.output >= 0) worker_output(worker);
    worker.crash_log = fields[1];
    worker.keep_logs = std::atoi(fields[2].c_str());
    worker.state = WorkerState::ready;
    worker.deadline_ms = 0;
    worker.used_ms = now_ms();
    if (caller) hand_run(id, *caller);
  } else if (fields[0] == words::kBegun && caller && caller->sent) {
    caller->begun = true;
    send_message(caller->fd, {words::kBegun, std::to_string(worker.pid)});
  } else if (fields[0] == words::kDone && fields.size() == 3 && worker.state == WorkerState::running) {
    const int status = std::atoi(fields[1].c_str());
    if (caller) ended(*caller, {false, status});
    worker.caller = -1;
    worker.runs++;
    worker.used_ms = now_ms();
    const bool fresh = worker.start.mode == words::kFresh;
    if (fresh || fields[2] == words::kRetire) {
      end_worker(worker);
      // The next run of that key finds its worker started.
      if (fresh) new_worker(RunRequest(worker.start), std::string(worker.key));
    } else {
      worker.state = WorkerState::ready;
    }
  } else {
    log_line("worker %ld sent '%s' out of turn", static_cast<long>(worker.pid), fields[0].c_str());
  }
}

void Server::worker_output(Worker& worker) {
  char bytes[8192];
  for (;;) {
    const ssize_t got = read(worker.output, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0 || errno != EAGAIN) {
        close(worker.output);
        worker.output = -1;
      }
      return;
    }
    if (worker.state == WorkerState::starting) {
      const size_t room = kBeforeReadyBound - std::min(kBeforeReadyBound, worker.before_ready.size());
      worker.before_ready.append(bytes, std::min(room, static_cast<size_t>(got)));
    } else {
      morv::descriptors::write_all(STDERR_FILENO, std::string(bytes, static_cast<size_t>(got)));
    }
  }
}

// Closing its socket ends a worker; SIGKILL follows should it not.
void Server::end_worker(Worker& worker) {
  if (worker.link >= 0) {
    close(worker.link);
    worker.link = -1;
  }
  if (worker.state != WorkerState::ending) {
    worker.state = WorkerState::ending;
    worker.deadline_ms = now_ms() + kKillAfterMs;
  }
}

void Server::reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (auto& [id, worker] : workers_) {
      if (worker.pid == pid) {
        worker_gone(id, status);
        break;
      }
    }
  }
}

void Server::worker_gone(int id, int status) {
  Worker& worker = workers_[id];
  // What it said before it ended comes first (a done, say).
  while (worker.link >= 0) {
    pollfd link{worker.link, POLLIN, 0};
    if (poll(&link, 1, 0) != 1) break;
    from_worker(id);
  }
  if (worker.reports >= 0) worker.records.read_from(worker.reports);
  if (worker.output >= 0) worker_output(worker);
  const bool served = worker.caller >= 0 && callers_[worker.caller].sent;
  if (worker.caller >= 0) {
    Caller& caller = callers_[worker.caller];
    if (caller.begun || worker.signal_passed) {
      const morv::vm_end::CrashLog log{worker.crash_log.c_str(), worker.keep_logs};
      ended(caller, morv::vm_end::decide(worker.records, status, worker.signal_passed, log, worker.pid,
                                         caller.descriptors[2]));
    } else {
      // Nothing has happened yet: a cold run does it all.
      cold(caller, false, "worker ended");
    }
  }
  if (worker.state == WorkerState::starting) {
    log_line("worker %ld for %s ended before it was ready; what it wrote:\n%s", static_cast<long>(worker.pid),
             worker.start.task.c_str(), worker.before_ready.c_str());
  }
  for (int fd : {worker.link, worker.output, worker.reports}) {
    if (fd >= 0) close(fd);
  }
  const RunRequest start = worker.start;
  const std::string key = worker.key;
  workers_.erase(id);
  if (served && start.mode == words::kFresh) new_worker(start, key);
}

void Server::deadlines() {
  const long long now = now_ms();
  for (auto& [id, worker] : workers_) {
    if (worker.deadline_ms == 0 || now < worker.deadline_ms) continue;
    if (worker.state == WorkerState::starting) {
      log_line("worker %ld for %s was not ready within %lld s", static_cast<long>(worker.pid),
               worker.start.task.c_str(), kReadyBoundMs / 1000);
      kill(worker.pid, SIGKILL);
      end_worker(worker);
    } else if (worker.state == WorkerState::ending) {
      kill(worker.pid, SIGKILL);
      worker.deadline_ms = 0;
    }
  }
}

// The callers' connections close with this process: a stop's caller that
// sees its end sees the workers gone.
void Server::end_server() {
  close(listener_);
  for (auto& [id, worker] : workers_) {
    kill(worker.pid, SIGKILL);
    waitpid(worker.pid, nullptr, 0);
  }
  // Only the socket it made: another server may have taken the name since.
  struct stat info;
  if (stat(socket_.c_str(), &info) == 0 && place_id(info) == socket_id_) unlink(socket_.c_str());
  std::exit(0);
}

void Server::serve() {
  for (;;) {
    // What each entry of the poll is.
    enum Kind { kListener, kSignals, kCaller, kLink, kOutput, kReports };
    std::vector<pollfd> watched;
    std::vector<std::pair<Kind, int>> of;
    auto watch = [&](int fd, Kind kind, int id) {
      if (fd < 0) return;
      watched.push_back({fd, POLLIN, 0});
      of.emplace_back(kind, id);
    };
    watch(listener_, kListener, 0);
    for (auto& [fd, caller] : callers_) watch(fd, kCaller, fd);
    bool running = false;
    long long next = -1;
    for (auto& [id, worker] : workers_) {
      watch(worker.link, kLink, id);
      watch(worker.output, kOutput, id);
      watch(worker.reports, kReports, id);
      running = running || worker.state == WorkerState::running;
      if (worker.deadline_ms > 0 && (next < 0 || worker.deadline_ms < next)) next = worker.deadline_ms;
    }
    // Last: a worker's messages and records are read before its end.
    watch(signals_, kSignals, 0);
    const long long now = now_ms();
    if (!callers_.empty() || running) {
      idle_since_ = now;
    } else {
      // A caller that connected meanwhile is no idle end's.
      pollfd waiting{listener_, POLLIN, 0};
      if (now - idle_since_ >= idle_ms_ && poll(&waiting, 1, 0) == 0) {
        log_line("ends: idle for %lld s", idle_ms_ / 1000);
        end_server();
      }
      if (next < 0 || idle_since_ + idle_ms_ < next) next = idle_since_ + idle_ms_;
    }
    const int timeout = next < 0 ? -1 : static_cast<int>(std::max(0LL, std::min(next - now, 1LL << 30)));
    const int ready = poll(watched.data(), watched.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      log_line("ends: poll failed: %s", std::strerror(errno));
      end_server();
    }
    for (size_t i = 0; ready > 0 && i < watched.size(); i++) {
      if (!watched[i].revents) continue;
      const auto [kind, id] = of[i];
      // An earlier entry's work may have ended what this one was.
      if ((kind == kLink || kind == kOutput || kind == kReports) && !workers_.count(id)) continue;
      if (kind == kCaller && !callers_.count(id)) continue;
      switch (kind) {
        case kListener: accept_caller(); break;
        case kSignals: {
          signalfd_siginfo info;
          while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGCHLD) continue;
            log_line("ends: %s", sigdescr_np(static_cast<int>(info.ssi_signo)));
            end_server();
          }
          reap();
          break;
        }
        case kCaller: from_caller(id); break;
        case kLink:
          if (workers_[id].link == watched[i].fd) from_worker(id);
          break;
        case kOutput:
          if (workers_[id].output == watched[i].fd) worker_output(workers_[id]);
          break;
        case kReports: {
          Worker& worker = workers_[id];
          if (worker.reports == watched[i].fd && !worker.records.read_from(worker.reports)) {
            close(worker.reports);
            worker.reports = -1;
          }
          break;
        }
      }
    }
    deadlines();
  }
}

}  // namespace
}  // namespace morv::warm

int main(int argc, char** argv) {
  using namespace morv::warm;
  if (argc != 3) {
    std::fprintf(stderr, "morv-run: morv-warm-server is started by morv-run: morv-warm-server SOCKET READY_FD\n");
    return 2;
  }
  const std::string socket_path = argv[1];
  const int ready_fd = std::atoi(argv[2]);
  umask(077);
  if (chdir("/") != 0) return 1;
  std::string folder = socket_path.substr(0, socket_path.rfind('/'));
  std::string fault = folder_fault(folder);
  if (fault.empty()) fault = socket_fault(socket_path);
  if (!fault.empty()) {
    log_line("cannot serve: %s", fault.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  sigset_t handled;
  sigemptyset(&handled);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT}) sigaddset(&handled, sig);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (signals < 0 || listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    log_line("cannot listen on %s: %s", socket_path.c_str(), std::strerror(errno));
    return 1;
  }
  log_line("serves on %s (pid %ld)", socket_path.c_str(), static_cast<long>(getpid()));
  Server server(socket_path, listener, signals);
  const char byte = '1';
  while (write(ready_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  close(ready_fd);
  server.serve();
}
