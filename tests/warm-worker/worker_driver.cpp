// A warm worker driven as the warm server drives it, without the server:
// a socketpair and a report pipe, the launcher started with --warm-worker,
// and runs sent with this driver's own descriptors, each compared with the
// same run made cold by the launcher. What a caller sees must be the same;
// only the task's SAVE data lives on from run to run.
//
// worker_driver LAUNCHER ROWS_TASK SPAWNS_TASK AREA_TASK ENDS_TASK FOLDER
// (ROWS: tests/tasks/batch.f; SPAWNS: tests/tasks/spawns.c; AREA:
// tests/tasks/area.f; ENDS: tests/tasks/process_ends.c.) The runs are
// made in a temporary folder of the driver's own in FOLDER, removed when
// every check holds. Every wait is bounded and says what it waited for;
// the workers' own logs are printed at the end, so that a JNI warning in
// one fails the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frames.h"
#include "protocol.h"

extern char** environ;

namespace {

namespace warm = morv::warm;
namespace words = morv::warm::words;

constexpr int kWaitMs = 60000;  // a Java VM's start on a loaded machine, far more than it needs
int failures = 0;
std::string launcher;

void fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  failures++;
}

void check(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int open_file(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  return fd;
}

// Waits for readable data on fd, at most kWaitMs; false (and said) past it.
bool wait_readable(int fd, const std::string& what) {
  pollfd wanted{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&wanted, 1, kWaitMs)) < 0 && errno == EINTR) {
  }
  if (ready == 1) return true;
  fail("no " + what + " within " + std::to_string(kWaitMs / 1000) + " s");
  return false;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> all;
  for (char** entry = environ; *entry; entry++) all.emplace_back(*entry);
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// An exit status as a shell tells it.
int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

struct Worker {
  pid_t pid = -1;
  int socket = -1;
  int reports = -1;  // the report pipe's read end
};

// As the server starts one: the socket's end and the report pipe named in
// the environment, the launcher exec'd with --warm-worker.
Worker start_worker(const std::string& task, const std::string& log) {
  int pair[2], pipe_ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe2(pipe_ends, O_CLOEXEC) != 0) {
    std::perror("socketpair");
    std::exit(2);
  }
  Worker worker;
  worker.socket = pair[0];
  worker.reports = pipe_ends[0];
  std::vector<std::string> env = environment_with(
      {std::string(words::kLinkVariable) + "=" + std::to_string(pair[1]),
       "MORV_SUPERVISOR=" + std::to_string(getpid()) + " " + std::to_string(pipe_ends[1]) + " -1"});
  worker.pid = fork();
  if (worker.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    fcntl(pair[1], F_SETFD, 0);
    fcntl(pipe_ends[1], F_SETFD, 0);
    std::vector<std::string> argv = {launcher, "--warm-worker", task};
    execve(launcher.c_str(), pointers(argv).data(), pointers(env).data());
    _exit(127);
  }
  close(pair[1]);
  close(pipe_ends[1]);
  return worker;
}

bool receive(int socket, warm::Message& message, const std::string& what) {
  if (!wait_readable(socket, what)) return false;
  if (warm::receive_message(socket, message)) return true;
  fail("the link ended where " + what + " was due");
  return false;
}

// The worker ends at its link's end, with status 0, within the bound.
void end_worker(Worker& worker, const std::string& name) {
  close(worker.socket);
  for (int waited = 0; waited < kWaitMs; waited += 50) {
    int ended;
    if (waitpid(worker.pid, &ended, WNOHANG) == worker.pid) {
      check(status_of(ended) == 0, name + ": the worker ended with " + std::to_string(status_of(ended)) +
                                       " at its link's end, not 0");
      return;
    }
    usleep(50000);
  }
  fail(name + ": the worker did not end within " + std::to_string(kWaitMs / 1000) + " s of its link's end");
  kill(worker.pid, SIGKILL);
  waitpid(worker.pid, nullptr, 0);
}

struct Seen {
  std::string out, err;
  int status = -1;
  std::string retire;  // the worker's word after the run; "" for a cold run
};

struct Run {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;  // the run's own variables
  std::string input;             // its standard input
};

// Standard input from a file with the run's input; output and error to files.
struct Files {
  int in, out, err;
  std::string out_path, err_path;
  Files(const std::string& stem, const std::string& input) : out_path(stem + ".out"), err_path(stem + ".err") {
    write_file(stem + ".in", input);
    in = open_file(stem + ".in", O_RDONLY);
    out = open_file(out_path, O_WRONLY | O_CREAT | O_TRUNC);
    err = open_file(err_path, O_WRONLY | O_CREAT | O_TRUNC);
  }
  Seen seen(int status, const std::string& retire) {
    close(in);
    close(out);
    close(err);
    return {read_file(out_path), read_file(err_path), status, retire};
  }
};

Seen cold(const Run& run) {
  Files files("cold-" + run.name, run.input);
  std::vector<std::string> env = environment_with(run.env);
  std::vector<std::string> argv = {launcher};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(files.in, 0);
    dup2(files.out, 1);
    dup2(files.err, 2);
    execve(launcher.c_str(), pointers(argv).data(), pointers(env).data());
    _exit(127);
  }
  int ended = 0;
  while (waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
  }
  return files.seen(status_of(ended), "");
}

// The run message as the server sends it, with the given descriptors.
bool send_run(Worker& worker, const Run& run, const int descriptors[3]) {
  std::vector<std::string> fields = {words::kRun, std::to_string(run.args.size())};
  fields.insert(fields.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env = environment_with(run.env);
  fields.push_back(std::to_string(env.size()));
  fields.insert(fields.end(), env.begin(), env.end());
  if (warm::send_message(worker.socket, fields, descriptors, 3)) return true;
  fail(run.name + ": cannot send the run: " + std::strerror(errno));
  return false;
}

// begun, then done N keep|retire.
Seen finish(Worker& worker, const Run& run, Files& files) {
  warm::Message message;
  if (!receive(worker.socket, message, run.name + ": the worker's begun")) return files.seen(-1, "");
  check(message.fields == std::vector<std::string>{words::kBegun}, run.name + ": the worker said " +
                                                                        message.fields[0] + ", not begun");
  if (!receive(worker.socket, message, run.name + ": the worker's done")) return files.seen(-1, "");
  if (message.fields.size() != 3 || message.fields[0] != words::kDone) {
    fail(run.name + ": the worker said " + message.fields[0] + ", not done N keep|retire");
    return files.seen(-1, "");
  }
  return files.seen(std::atoi(message.fields[1].c_str()), message.fields[2]);
}

Seen warm_run(Worker& worker, const Run& run) {
  Files files("warm-" + run.name, run.input);
  const int descriptors[3] = {files.in, files.out, files.err};
  if (!send_run(worker, run, descriptors)) return files.seen(-1, "");
  return finish(worker, run, files);
}

// What the caller sees, warm and cold alike; out_warm is what the warm
// run's standard output must be where SAVE data makes it differ.
void compare(const Run& run, const Seen& warm, const Seen& cold, const std::string& out_warm,
             const std::string& retire) {
  check(warm.out == out_warm, run.name + ": standard output\n--- warm\n" + warm.out + "--- expected\n" + out_warm);
  check(warm.err == cold.err, run.name + ": standard error\n--- warm\n" + warm.err + "--- cold\n" + cold.err);
  check(warm.status == cold.status, run.name + ": exit status " + std::to_string(warm.status) + " warm, " +
                                        std::to_string(cold.status) + " cold");
  check(warm.retire == retire, run.name + ": the worker said " + warm.retire + ", not " + retire);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The report pipe's records so far: the glue's begin and end of each run.
std::string records(Worker& worker) {
  std::string text;
  char buffer[4096];
  fcntl(worker.reports, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = read(worker.reports, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

int count_of(const std::string& text, const std::string& word) {
  int count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) count++;
  return count;
}

struct Case {
  Run run;
  const char* runs_then;  // ROWS's count of runs in this worker ("" for none)
  const char* retire;
};

void rows_worker(const std::string& task) {
  Worker worker = start_worker(task, "rows-worker.log");
  warm::Message message;
  if (!receive(worker.socket, message, "ready from the worker of ROWS")) return;
  check(message.fields.size() == 3 && message.fields[0] == words::kReady,
        "the worker's first word is " + message.fields[0] + ", not ready CRASH_LOG KEEP");
  // What a worker writes before ready, the server hands to every caller.
  const std::string before_ready = read_file("rows-worker.log");
  check(before_ready.empty(), "the worker wrote before ready:\n" + before_ready);
  // In keep mode's order: the count of runs lives on in the worker, all
  // else is as cold. -f - reads the values from the caller's standard input.
  const std::vector<Case> cases = {
      {{"first", {task, "ROWS", "N=2"}, {}, ""}, "", "keep"},
      {{"second", {task, "ROWS", "N=3", "TEXT=again"}, {}, ""}, "RUNS=2", "keep"},
      // A run that read its standard input retires the worker: what the
      // Fortran library read ahead would be the next caller's.
      {{"values_from_input", {"-f", "-", task, "ROWS"}, {}, "N=5\nTEXT=piped\n"}, "RUNS=3", "retire"},
      {{"input_not_kept", {"-f", "-", task, "ROWS"}, {}, "N=7\n"}, "RUNS=4", "retire"},
      {{"failed", {task, "ROWS", "N=-1"}, {}, ""}, "", "keep"},
      {{"unreadable", {task, "ROWS", "N="}, {}, ""}, "", "keep"},
      {{"results_file", {"-o", "rows.values", task, "ROWS", "N=4"}, {}, ""}, "", "keep"},
      {{"stop", {task, "ROWS", "N=666"}, {}, ""}, "", "retire"},
  };
  for (const Case& one : cases) {
    const Seen warm = warm_run(worker, one.run);
    const std::string warm_results = read_file("rows.values");
    const Seen cold = ::cold(one.run);
    const std::string cold_results = read_file("rows.values");
    compare(one.run, warm, cold, *one.runs_then ? replaced(cold.out, "RUNS=1", one.runs_then) : cold.out, one.retire);
    check(replaced(warm_results, "RUNS=7", "RUNS=1") == cold_results,
          one.run.name + ": the results file\n--- warm\n" + warm_results + "--- cold\n" + cold_results);
  }
  // The glue told the server of each run that reached the task.
  const std::string told = records(worker);
  check(count_of(told, "begin ") == 8 && count_of(told, "end\n") == 8,
        "the report pipe holds " + std::to_string(count_of(told, "begin ")) + " begin and " +
            std::to_string(count_of(told, "end\n")) + " end records, not 8 of each:\n" + told);
  end_worker(worker, "ROWS");
}

void spawns_worker(const std::string& task) {
  Worker worker = start_worker(task, "spawns-worker.log");
  warm::Message message;
  if (!receive(worker.socket, message, "ready from the worker of SPAWNS")) return;
  // A program the task starts has the caller's environment and input; the
  // server's variables are no program's.
  const std::string shown =
      "COMMAND=\"echo CHECK=${WARM_CHECK-unset} LC_ALL=${LC_ALL-unset} ${MORV_SUPERVISOR-no-supervisor}"
      " ${MORV_WARM_LINK-no-link} ${MORV_USER_LC_ALL-no-record}; cat\"";
  const std::vector<Run> runs = {
      {"environment_first", {task, "SPAWNS", shown}, {"WARM_CHECK=one"}, "input one\n"},
      {"environment_second", {task, "SPAWNS", shown}, {}, "input two\n"},
      {"environment_third", {task, "SPAWNS", shown}, {"WARM_CHECK=three"}, ""},
  };
  for (const Run& run : runs) {
    const Seen warm = warm_run(worker, run);
    const Seen cold = ::cold(run);
    compare(run, warm, cold, cold.out, run.input.empty() ? "keep" : "retire");
  }
  // After done the worker holds no copy of the caller's output: a reader
  // of a pipe sees its end once the caller has closed it.
  Run piped{"output_let_go", {task, "SPAWNS", "COMMAND=\"echo piped\""}, {}, ""};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::exit(2);
  Files files("warm-" + piped.name, "");
  const int descriptors[3] = {files.in, out[1], files.err};
  if (send_run(worker, piped, descriptors)) {
    const Seen warm = finish(worker, piped, files);
    check(warm.status == 0, piped.name + ": exit status " + std::to_string(warm.status));
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got = 1; got > 0 && wait_readable(out[0], piped.name + ": end of the caller's output pipe");) {
      got = read(out[0], buffer, sizeof buffer);
      if (got > 0) text.append(buffer, got);
    }
    check(text == "piped\n", piped.name + ": the pipe held " + text);
  }
  close(out[0]);
  end_worker(worker, "SPAWNS");
}

// Runs that end their process or change it: a worker keeps serving after
// a task closed its output (the glue puts it back), and retires after one
// that ended the process or left a thread running, whose later writes go
// to the worker's own output, never to the caller's.
void process_ends_workers(const std::string& task) {
  const std::vector<Case> cases = {
      {{"closed_output", {task, "CLOSEOUT"}, {}, ""}, "", "keep"},
      {{"after_closed_output", {task, "PRINTS", "N=3"}, {}, ""}, "", "keep"},
      {{"c_exit", {task, "CEXIT"}, {}, ""}, "", "retire"},
  };
  Worker worker = start_worker(task, "ends-worker.log");
  warm::Message message;
  if (!receive(worker.socket, message, "ready from the worker of CLOSEOUT")) return;
  for (const Case& one : cases) {
    const Seen warm = warm_run(worker, one.run);
    const Seen cold = ::cold(one.run);
    compare(one.run, warm, cold, cold.out, one.retire);
  }
  end_worker(worker, "CLOSEOUT");

  Worker left = start_worker(task, "thread-worker.log");
  if (!receive(left.socket, message, "ready from the worker of LATELINE")) return;
  const Run late{"thread_left", {task, "LATELINE"}, {}, ""};
  const Seen warm = warm_run(left, late);
  const Seen cold = ::cold(late);
  // A loaded machine may keep a cold run's VM past the thread's write.
  const std::string expected = replaced(cold.out, "late line from a thread\n", "");
  compare(late, warm, cold, expected, "retire");
  // The thread's line, once it is written, is the worker's own.
  bool written = false;
  for (int waited = 0; !written && waited < kWaitMs; waited += 50) {
    written = read_file("thread-worker.log").find("late line from a thread") != std::string::npos;
    if (!written) usleep(50000);
  }
  check(written, late.name + ": no late line in the worker's own output within " + std::to_string(kWaitMs / 1000) +
                     " s");
  check(read_file("warm-" + late.name + ".out") == expected, late.name + ": the caller's output changed after done");
  end_worker(left, "LATELINE");
}

// A worker's first run decides whether the runs' reports are held or
// shown (morv's natives are loaded once per process): a run that asks the
// other way finds the worker gone before it begins, and goes cold.
void area_worker(const std::string& task) {
  Worker worker = start_worker(task, "area-worker.log");
  warm::Message message;
  if (!receive(worker.socket, message, "ready from the worker of AREA")) return;
  const std::vector<Run> runs = {
      {"reports_shown", {"--reports", task, "AREA", "WIDTH=3", "HEIGHT=!"}, {}, ""},
      {"reports_shown_again", {"--reports", task, "AREA", "WIDTH=2", "HEIGHT=!"}, {}, ""},
  };
  for (const Run& run : runs) {
    const Seen warm = warm_run(worker, run);
    const Seen cold = ::cold(run);
    compare(run, warm, cold, cold.out, run.input.empty() ? "keep" : "retire");
  }
  const Run held{"reports_held", {task, "AREA", "WIDTH=3", "HEIGHT=!"}, {}, ""};
  Files files("warm-" + held.name, "");
  const int given[3] = {files.in, files.out, files.err};
  if (send_run(worker, held, given) && wait_readable(worker.socket, held.name + ": the worker's answer")) {
    check(!warm::receive_message(worker.socket, message), held.name + ": the worker said " + message.fields[0] +
                                                              " for a run it cannot serve, not its link's end");
  }
  const Seen seen = files.seen(0, "");
  check(seen.out.empty() && seen.err.empty(), held.name + ": the run that went cold had output");
  end_worker(worker, "AREA");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: worker_driver LAUNCHER ROWS_TASK SPAWNS_TASK AREA_TASK ENDS_TASK FOLDER\n");
    return 2;
  }
  launcher = argv[1];
  std::string folder = std::string(argv[6]) + "/run.XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0 || mkdir("crashes", 0700) != 0) {
    std::perror(folder.c_str());
    return 2;
  }
  // The crash logs' folder of the test's own: no launcher warning either way.
  setenv("MORV_CRASH_DIR", (folder + "/crashes").c_str(), 1);
  signal(SIGPIPE, SIG_IGN);
  rows_worker(argv[2]);
  spawns_worker(argv[3]);
  area_worker(argv[4]);
  process_ends_workers(argv[5]);
  for (const char* log : {"rows-worker.log", "spawns-worker.log", "area-worker.log", "ends-worker.log",
                          "thread-worker.log"}) {
    std::printf("--- %s\n%s", log, read_file(log).c_str());
  }
  if (failures) {
    std::printf("%d checks failed; the runs' files are in %s\n", failures, folder.c_str());
    return 1;
  }
  std::printf("all checks hold\n");
  std::filesystem::remove_all(folder);
  return 0;
}
