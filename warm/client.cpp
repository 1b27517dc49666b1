#include "client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exit_codes.h"
#include "frames.h"
#include "place.h"
#include "protocol.h"
#include "request.h"
#include "vm_end.h"

namespace morv::warm {
namespace {

constexpr int kStartBoundMs = 10000;  // a server's start, and a stopped one's end
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void warn_cold(const std::string& reason) {
  std::fprintf(stderr, "morv-run: warning: cannot run warm: %s; the run goes cold\n", reason.c_str());
}

// The mode MORV_WARM asks for: fresh or keep; "" for a cold run.
std::string warm_mode() {
  const char* value = std::getenv("MORV_WARM");
  if (!value) return "";
  const std::string mode = value;
  if (mode == words::kFresh || mode == "1") return words::kFresh;
  if (mode == words::kKeep) return words::kKeep;
  if (!mode.empty() && mode != "0" && mode != "off" && mode != "cold") {
    std::fprintf(stderr,
                 "morv-run: warning: MORV_WARM=%s is not fresh, 1, keep, 0, off or cold; the run goes cold\n",
                 value);
  }
  return "";
}

int connect_to(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A server of this user's only: another's is never told a run.
bool own_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// The server beside LAUNCHER, detached from this process (its own session,
// not its child), with this run's environment; "" once it listens, else
// what went wrong.
std::string start_server(const Place& place, const char* launcher) {
  std::string server = launcher;
  server = server.substr(0, server.rfind('/') + 1) + "morv-warm-server";
  if (access(server.c_str(), X_OK) != 0) return "no " + server + " (" + std::strerror(errno) + ")";
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return std::string("cannot start the warm server: ") + std::strerror(errno);
  const pid_t child = fork();
  if (child < 0) {
    close(ready[0]);
    close(ready[1]);
    return std::string("cannot start the warm server: ") + std::strerror(errno);
  }
  if (child == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : kSignals) signal(sig, SIG_DFL);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(place.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (nothing < 0 || log < 0 || dup2(nothing, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
    fchmod(1, 0600);
    // Nothing of the caller's but the pipe that says it listens.
    constexpr int ready_fd = 3;
    if (ready[1] == ready_fd ? fcntl(ready_fd, F_SETFD, 0) < 0 : dup2(ready[1], ready_fd) < 0) _exit(127);
    close_range(ready_fd + 1, ~0U, 0);
    const std::string ready_text = std::to_string(ready_fd);
    execl(server.c_str(), server.c_str(), place.socket.c_str(), ready_text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  pollfd watch{ready[0], POLLIN, 0};
  int polled;
  while ((polled = poll(&watch, 1, kStartBoundMs)) < 0 && errno == EINTR) {
  }
  char byte = 0;
  const bool listening = polled == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (listening) return "";
  if (polled == 0) return "the warm server did not start within 10 s (see " + place.log + ")";
  return "the warm server did not start (see " + place.log + ")";
}

// A connection to this user's server, starting one when none answers;
// -1 with REASON when there is none to be had.
int connect_or_start(const Place& place, const char* launcher, std::string& reason) {
  int fd = connect_to(place.socket);
  if (fd < 0 && errno != ENOENT && errno != ECONNREFUSED) {
    reason = "cannot connect to " + place.socket + ": " + std::strerror(errno);
    return -1;
  }
  if (fd < 0) {
    // One client at a time starts a server; the others then find it.
    const int lock = open(place.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
      reason = "cannot lock " + place.lock + ": " + std::strerror(errno);
      if (lock >= 0) close(lock);
      return -1;
    }
    fd = connect_to(place.socket);
    if (fd < 0) {
      // A stale socket: its server is gone.
      if (errno == ECONNREFUSED) unlink(place.socket.c_str());
      reason = start_server(place, launcher);
      if (reason.empty()) {
        fd = connect_to(place.socket);
        if (fd < 0) reason = "cannot connect to " + place.socket + ": " + std::strerror(errno);
      }
    }
    close(lock);
    if (fd < 0) return -1;
  }
  if (!own_user(fd)) {
    close(fd);
    reason = place.socket + " is not a server of your own user's";
    return -1;
  }
  return fd;
}

// Ends the server at FD: stop, then its end (bounded).
void stop_at(int fd) {
  if (!send_message(fd, {words::kStop, words::kVersion})) return;
  const timeval bound{kStartBoundMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  Message message;
  while (receive_message(fd, message)) close_descriptors(message);
}

// Signals that end a run, taken through a descriptor while the run is the
// server's; put back as they were when the run goes cold.
class HeldSignals {
 public:
  HeldSignals() {
    sigemptyset(&held_);
    for (int sig : kSignals) sigaddset(&held_, sig);
    sigprocmask(SIG_BLOCK, &held_, &before_);
    fd_ = signalfd(-1, &held_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~HeldSignals() {
    if (fd_ >= 0) close(fd_);
    // One that came meanwhile acts now, as in a cold run that had it.
    sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  int fd() const { return fd_; }

 private:
  sigset_t held_, before_;
  int fd_ = -1;
};

enum class Outcome { cold, other_version };

// Hands the run to the server at FD and waits for its end; returns only
// when the run is to go cold.
Outcome run_at(int fd, const RunRequest& request) {
  HeldSignals signals;
  const int standard[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  if (signals.fd() < 0 || !send_message(fd, request_fields(request), standard, 3)) return Outcome::cold;
  bool begun = false;
  for (;;) {
    pollfd watch[2] = {{fd, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    if (poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[1].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signals.fd(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        send_message(fd, {words::kSignal, std::to_string(info.ssi_signo)});
      }
    }
    if (!watch[0].revents) continue;
    Message message;
    if (!receive_message(fd, message)) break;
    close_descriptors(message);
    const std::vector<std::string>& fields = message.fields;
    if (fields[0] == words::kCold && !begun) {
      if (fields.size() == 3 && fields[2] == words::kOtherVersion) return Outcome::other_version;
      if (fields.size() == 3 && fields[1] == "1") warn_cold(fields[2]);
      return Outcome::cold;
    }
    if (fields[0] == words::kBegun) {
      begun = true;
    } else if (fields[0] == words::kEnd && fields.size() == 3) {
      const bool by_signal = fields[1] == words::kSignal;
      morv::vm_end::end_as({by_signal, std::atoi(fields[2].c_str())});
    }
  }
  if (!begun) return Outcome::cold;
  std::fprintf(stderr,
               "morv-run: the warm server ended during the run; the run's end is not known (see the warm "
               "server's log, or run again with MORV_WARM unset)\n");
  std::exit(MORV_EXIT_STOPPED);
}

bool standard_open() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) < 0) return false;
  }
  return true;
}

}  // namespace

void run_or_return(const char* launcher, const char* task, char* const* arguments) {
  const std::string mode = warm_mode();
  // A closed standard descriptor is the cold run's to deal with.
  if (mode.empty() || !standard_open()) return;
  RunRequest request;
  if (!this_process_request(request)) return;
  request.version = words::kVersion;
  request.mode = mode;
  request.launcher = launcher;
  request.task = task[0] == '/' ? task : request.cwd + "/" + task;
  struct stat info;
  if (stat(request.task.c_str(), &info) != 0) return;
  request.task_id = file_id(info);
  for (char* const* argument = arguments; *argument; argument++) request.arguments.emplace_back(*argument);

  const Place place = find_place(true);
  if (!place.fault.empty()) {
    warn_cold(place.fault);
    return;
  }
  for (int attempt = 0; attempt < 2; attempt++) {
    std::string reason;
    const int fd = connect_or_start(place, launcher, reason);
    if (fd < 0) {
      warn_cold(reason);
      return;
    }
    const Outcome outcome = run_at(fd, request);
    if (outcome == Outcome::other_version) stop_at(fd);
    close(fd);
    if (outcome == Outcome::cold) return;
  }
}

int print_status() {
  const Place place = find_place(false);
  const int fd = place.fault.empty() ? connect_to(place.socket) : -1;
  if (fd < 0 || !own_user(fd)) {
    if (fd >= 0) close(fd);
    std::printf("no warm server is running (socket %s)\n", place.socket.c_str());
    return 0;
  }
  Message message;
  const bool answered = send_message(fd, {words::kStatus, words::kVersion}) && receive_message(fd, message) &&
                        message.fields.size() == 2 && message.fields[0] == words::kText;
  close(fd);
  close_descriptors(message);
  if (!answered) {
    std::fprintf(stderr, "morv-run: the warm server at %s did not answer; end it with morv-run --warm-stop\n",
                 place.socket.c_str());
    return 1;
  }
  std::fwrite(message.fields[1].data(), 1, message.fields[1].size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int stop_server() {
  const Place place = find_place(false);
  const int fd = place.fault.empty() ? connect_to(place.socket) : -1;
  if (fd < 0) return 0;
  if (own_user(fd)) stop_at(fd);
  close(fd);
  return 0;
}

}  // namespace morv::warm
