// bin/morv-run: runs a Fortran task with the morv of the task's word size.
// Each word size installed in this prefix has its own launcher,
// lib/<triplet>/morv/morv-run, beside its libmorv.so; this picks the one
// whose library has the task's ELF class and execs it with the same
// arguments (its --help tells how), after offering a single run to the
// warm server. Exit status 3: the task's word size is not installed here.
// No shell and no Java VM on this path: it runs before every task.
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "command_line.h"

extern char** environ;

namespace {

const char* const program = "morv-run";

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string parent(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// 32 or 64 for an ELF file (byte 5, its class), else 0. The same reading as
// the runner's (org.morv.embedding.TaskFile.wordSize). Not blocking: a FIFO
// named as the task is the runner's to refuse.
int elf_bits(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  unsigned char header[5];
  std::size_t got = 0;
  while (got < sizeof header) {
    ssize_t n = read(fd, header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  close(fd);
  if (got < sizeof header || std::memcmp(header, "\177ELF", 4) != 0) return 0;
  return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}

// The prefix this file is installed in: bin/.. as configured, from its own
// file with every link resolved.
std::string install_prefix() {
  std::string self = real_path("/proc/self/exe");
  if (self.empty()) {
    std::fprintf(stderr, "%s: cannot tell where it is installed (/proc/self/exe: %s); mount /proc\n", program,
                 std::strerror(errno));
    std::exit(3);
  }
  std::string bin = parent(self);
  if (std::strcmp(MORV_BIN_TO_PREFIX, "..") == 0) return parent(bin);
  std::string prefix = real_path(bin + "/" MORV_BIN_TO_PREFIX);
  return prefix.empty() ? parent(bin) : prefix;
}

// What LAUNCHER tells under MORV_DESCRIBE_LAUNCHER=1 (it costs a shell, not
// a Java VM): its first line, or nothing when it fails.
bool describe(const std::string& launcher, std::string& first_line) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    dup2(out[1], 1);
    setenv("MORV_DESCRIBE_LAUNCHER", "1", 1);
    execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string told;
  char buffer[512];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    told.append(buffer, n);
  }
  close(out[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  first_line = told.substr(0, told.find('\n'));
  return true;
}

// The file a command names as the shell's command -v finds it: a path as it
// is, a name on PATH.
std::string command_path(const std::string& command) {
  auto runnable = [](const std::string& path) {
    struct stat file;
    return stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && executable(path);
  };
  if (command.empty()) return {};
  if (command.find('/') != std::string::npos) return runnable(command) ? command : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string::size_type from = 0;
  for (;;) {
    std::string::size_type colon = folders.find(':', from);
    std::string folder = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + command;
    if (runnable(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

// Whether the java that LAUNCHER would run is there and not of the other
// word size (MORV_JAVA naming one for both, say); a wrapper script's word
// size is not known.
bool java_there(const std::string& launcher, int bits) {
  std::string described;
  if (!describe(launcher, described)) return false;
  if (described.compare(0, 5, "java=") == 0) described.erase(0, 5);
  std::string found = command_path(described);
  if (found.empty()) return false;
  int found_bits = elf_bits(real_path(found));
  return found_bits == 0 || found_bits == bits;
}

std::vector<std::string> installed_launchers(const std::string& prefix) {
  std::vector<std::string> found;
  for (const char* pattern : {"/lib*/*/morv/morv-run", "/lib*/morv/morv-run"}) {
    glob_t matches;
    if (glob((prefix + pattern).c_str(), 0, nullptr, &matches) == 0) {
      for (std::size_t i = 0; i < matches.gl_pathc; ++i) found.emplace_back(matches.gl_pathv[i]);
    }
    globfree(&matches);
  }
  return found;
}

std::string bits_name(int bits) { return std::to_string(bits) + "-bit"; }

// The launcher that runs the task (or, without one, the command line).
std::string choose_launcher(const std::string& prefix, const morv::dispatch::Scan& scan) {
  int want = scan.task ? elf_bits(scan.task) : 0;
  // Debian's multiarch directory of that word size, where the install puts it.
  std::string direct;
  if (want == 32) direct = prefix + "/lib/" MORV_TRIPLET_32 "/morv/morv-run";
  if (want == 64) direct = prefix + "/lib/" MORV_TRIPLET_64 "/morv/morv-run";
  if (!direct.empty() && executable(direct)) {
    // An option that runs no task does with either word size's Java VM.
    if (!scan.taskless || java_there(direct, want)) return direct;
    want = 0;
  }
  // Without a task of an installed word size, any launcher will do: one
  // whose java is there (a node may have one word size's JDK only), else
  // the first, which tells the user.
  std::string installed, first;
  for (const std::string& candidate : installed_launchers(prefix)) {
    if (!executable(candidate)) continue;
    int have = elf_bits(parent(parent(candidate)) + "/libmorv.so");
    if (have) installed += (installed.empty() ? "" : " and ") + bits_name(have);
    if (!want) {
      if (first.empty()) first = candidate;
      if (candidate != direct && java_there(candidate, have)) return candidate;
    } else if (have == want) {
      return candidate;
    }
  }
  if (!direct.empty() && executable(direct)) return direct;
  if (!first.empty()) return first;
  if (installed.empty()) {
    std::fprintf(stderr,
                 "%s: no morv is installed in %s (no lib/<triplet>/morv/morv-run); install morv there again\n",
                 program, prefix.c_str());
  } else {
    std::fprintf(stderr,
                 "%s: %s is a %s task, and %s has morv for %s tasks only; install morv's %s build into %s\n",
                 program, scan.task, bits_name(want).c_str(), prefix.c_str(), installed.c_str(),
                 bits_name(want).c_str(), prefix.c_str());
  }
  std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  char** arguments = argc > 0 ? argv + 1 : argv;
  if (morv::dispatch::Answer answer = morv::dispatch::own_answer(arguments)) return answer();
  morv::dispatch::Scan scan = morv::dispatch::scan(arguments);
  std::string launcher = choose_launcher(install_prefix(), scan);
  if (morv::dispatch::single_run(scan)) morv::warm::run_or_return(launcher.c_str(), scan.task, arguments);
  std::vector<char*> launcher_argv;
  launcher_argv.push_back(launcher.data());
  for (char** at = arguments; *at; ++at) launcher_argv.push_back(*at);
  launcher_argv.push_back(nullptr);
  execv(launcher.c_str(), launcher_argv.data());
  int failure = errno;
  std::fprintf(stderr, "%s: cannot run %s: %s; install morv there again\n", program, launcher.c_str(),
               std::strerror(failure));
  return failure == ENOENT ? 127 : 126;
}
