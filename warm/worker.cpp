/*
 * Starting a worker is split across a fork. The parent makes a socket pair and two pipes and
 * builds the argument and environment arrays, and the child applies the request's folder, umask
 * and limits before it executes the launcher. The parent then keeps one end of each channel and
 * records them in the Worker. A failure before or at the fork returns false with errno kept, while
 * one in the child is an exit with 127.
 */
#include "worker.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "descriptors.h"
#include "protocol.h"

namespace morv::warm {
namespace {

// The child's side, between fork and exec: nothing here returns.
[[noreturn]] void become_worker(const RunRequest& request, pid_t server, int link, int output, int report,
                                char* const* argv, char* const* env) {
  // The server's signal state is its own: the VM starts with the default.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGQUIT}) signal(sig, SIG_DFL);
  // The server's end is the VM's: should it be killed, no worker stays.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A server that died before the prctl call sends no death signal, but the child then has another
  // parent.
  if (getppid() != server) _exit(127);
  struct stat here;
  // The path may name another folder by now, so the identity is compared after the move.
  if (chdir(request.cwd.c_str()) != 0 || stat(".", &here) != 0 || place_id(here) != request.cwd_id) _exit(127);
  umask(request.umask);
  for (const Limit& limit : request.limits) {
    const struct rlimit value {limit.soft, limit.hard};
    if (setrlimit(limit.resource, &value) != 0) _exit(127);
  }
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Copies made by dup2 lack close-on-exec, so 0, 1 and 2 outlive the exec while their sources
  // close.
  if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      dup2(output, STDERR_FILENO) < 0) {
    _exit(127);
  }
  fcntl(link, F_SETFD, 0);
  fcntl(report, F_SETFD, 0);
  execve(argv[0], argv, env);
  _exit(127);
}

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace

bool start_worker(const RunRequest& request, Worker& worker) {
  int link[2] = {-1, -1}, output[2] = {-1, -1}, report[2] = {-1, -1};
  // The child's dup2 calls would overwrite a link or report end numbered 0 to 2.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0 || !morv::descriptors::above_standard(link[1]) ||
      !morv::descriptors::above_standard(report[1])) {
    const int error = errno;
    close_all({link[0], link[1], output[0], output[1], report[0], report[1]});
    errno = error;
    return false;
  }
  const pid_t server = getpid();
  std::vector<std::string> strings;
  for (const std::string& variable : request.environment) {
    // Which server a run goes to is no worker's business; the server's own
    // links replace any the caller had.
    if (variable.rfind("MORV_WARM=", 0) == 0 || variable.rfind(std::string(words::kLinkVariable) + "=", 0) == 0 ||
        variable.rfind("MORV_SUPERVISOR=", 0) == 0) {
      continue;
    }
    strings.push_back(variable);
  }
  strings.push_back(std::string(words::kLinkVariable) + "=" + std::to_string(link[1]));
  strings.push_back("MORV_SUPERVISOR=" + std::to_string(server) + " " + std::to_string(report[1]) + " -1");
  // These pointers go into the strings, so they are taken after the last push_back, which could
  // move them.
  std::vector<char*> env;
  for (std::string& variable : strings) env.push_back(variable.data());
  env.push_back(nullptr);
  std::string launcher = request.launcher, mode = "--warm-worker", task = request.task;
  char* argv[] = {launcher.data(), mode.data(), task.data(), nullptr};

  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close_all({link[0], link[1], output[0], output[1], report[0], report[1]});
    errno = error;
    return false;
  }
  if (pid == 0) become_worker(request, server, link[1], output[1], report[1], argv, env.data());
  // While the server held a write end, its reads would never see end of file after the worker's
  // exit.
  close_all({link[1], output[1], report[1]});
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  worker.pid = pid;
  worker.link = link[0];
  worker.output = output[0];
  worker.reports = report[0];
  worker.state = WorkerState::starting;
  worker.start = request;
  worker.start.arguments.clear();
  worker.bits = word_size_of(request.task);
  return true;
}

int word_size_of(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char head[5] = {};
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  // A file under five bytes gives 0; a fifth byte of 2 after the magic gives 64.
  if (got != 5 || std::memcmp(head, "\177ELF", 4) != 0) return 0;
  return head[4] == 1 ? 32 : head[4] == 2 ? 64 : 0;
}

}  // namespace morv::warm
