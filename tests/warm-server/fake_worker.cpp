// A stand-in for the launcher's warm worker (LAUNCHER --warm-worker TASK):
// it speaks the worker's side of warm/protocol.h without a Java VM, so that
// the server's side of each way a run ends can be made on demand. The
// run's ENTRY (its second argument) says what the run does:
//   SAY      prints "run N in P: X=<the run's X>" and a line of its input; done 0
//   STATUS5  done 5
//   RETIRE   prints as SAY; done 0 retire
//   UNDEREXIT, SEGV  a begun task that ends the process: _exit(0), SIGSEGV;
//            its older results file is its third argument's (as -o names one)
//   WAIT     prints "waiting" and waits for a signal (default actions)
//   LINGER   done 0 retire, and then stays, its socket's end or not
// Before ready it writes "fake worker starting" on its standard error.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frames.h"
#include "protocol.h"

using namespace morv::warm;

namespace {

int report_fd() {
  const char* link = std::getenv("MORV_SUPERVISOR");
  long pid = 0;
  int fd = -1, signals = 0;
  if (!link || std::sscanf(link, "%ld %d %d", &pid, &fd, &signals) != 3 || pid != getppid()) return -1;
  return fd;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// The glue's begin record, as it writes it before a task's entry.
void begins(int reports, const std::string& task, const std::string& entry, const std::string& results) {
  const std::string record = "begin " + hex(task) + " " + hex(entry) + " " + hex(results) + "\n";
  if (write(reports, record.data(), record.size()) < 0) std::perror("fake worker: report");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--warm-worker") != 0) return 2;
  const char* link_text = std::getenv(words::kLinkVariable);
  if (!link_text) return 2;
  const int link = std::atoi(link_text);
  const int reports = report_fd();
  std::fprintf(stderr, "fake worker starting\n");
  if (!send_message(link, {words::kReady, "", "0"})) return 3;
  const int own[3] = {dup(0), dup(1), dup(2)};
  for (int runs = 1;; runs++) {
    Message run;
    if (!receive_message(link, run)) return 0;
    if (run.fields[0] != words::kRun || run.descriptors.size() != 3) return 4;
    for (int i = 0; i < 3; i++) dup2(run.descriptors[i], i);
    close_descriptors(run);
    const size_t argc_run = std::stoul(run.fields[1]);
    const std::string task = argc_run > 0 ? run.fields[2] : "", entry = argc_run > 1 ? run.fields[3] : "";
    const std::string results = argc_run > 2 ? run.fields[4] : "";
    std::string x = "(unset)";
    for (size_t i = 3 + argc_run; i < run.fields.size(); i++) {
      if (run.fields[i].rfind("X=", 0) == 0) x = run.fields[i].substr(2);
    }
    send_message(link, {words::kBegun});
    int status = 0;
    bool retire = false;
    if (entry == "SAY" || entry == "RETIRE") {
      char line[256] = "";
      if (!std::fgets(line, sizeof line, stdin)) line[0] = '\0';
      clearerr(stdin);
      std::printf("run %d in %ld: X=%s, read %s\n", runs, static_cast<long>(getpid()), x.c_str(), line);
      retire = entry == "RETIRE";
    } else if (entry == "STATUS5") {
      status = 5;
    } else if (entry == "UNDEREXIT") {
      begins(reports, task, entry, results);
      _exit(0);
    } else if (entry == "SEGV") {
      begins(reports, task, entry, results);
      signal(SIGSEGV, SIG_DFL);
      raise(SIGSEGV);
    } else if (entry == "WAIT") {
      begins(reports, task, entry, results);
      std::printf("waiting\n");
      std::fflush(stdout);
      for (;;) pause();
    }
    std::fflush(stdout);
    for (int i = 0; i < 3; i++) dup2(own[i], i);
    if (entry == "LINGER") {
      send_message(link, {words::kDone, "0", words::kRetire});
      for (;;) pause();
    }
    send_message(link, {words::kDone, std::to_string(status), retire ? words::kRetire : words::kKeep});
  }
}
