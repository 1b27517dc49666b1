// The rules the warm server and morv-run share, each as a table: which
// variables are read when a worker starts, which changes of a run call for
// another worker, a run's request read back as it was written, and what
// keeps a folder from being the server's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "key.h"
#include "place.h"
#include "request.h"

namespace morv::warm {
namespace {

// Whole names and prefixes both have to match exactly: PATH counts but PATHS and MANPATH don't,
// MORV_WARM is left out but MORV_WARMTH is not, and the bare prefix MORV_ names nothing.
TEST(WarmKey, VariablesReadAtStart) {
  const struct {
    const char* name;
    bool read;
  } cases[] = {
      {"MORV_JAVA64", true},       {"MORV_CRASH_DIR", true},   {"MORV_WARM", false},
      {"MORV_WARMTH", true},       {"MORV_", false},           {"JAVA_HOME", true},
      {"JAVA", false},             {"JDK_JAVA_OPTIONS", true}, {"_JAVA_OPTIONS", true},
      {"CLASSPATH", true},         {"PATH", true},             {"MANPATH", false},
      {"PATHS", false},            {"LD_PRELOAD", true},       {"LD_LIBRARY_PATH", true},
      {"GFORTRAN_UNBUFFERED_ALL", true}, {"OMP_NUM_THREADS", true}, {"GOMP_SPINCOUNT", true},
      {"MALLOC_ARENA_MAX", true},  {"GLIBC_TUNABLES", true},   {"HOME", true},
      {"HOMEDIR", false},          {"XDG_STATE_HOME", true},   {"XDG_RUNTIME_DIR", true},
      {"XDG_CONFIG_HOME", false},  {"TMPDIR", true},           {"TZ", true},
      {"LANG", true},              {"LANGUAGE", false},        {"LC_ALL", true},
      {"LC_NUMERIC", true},        {"PWD", false},             {"OLDPWD", false},
      {"X", false},                {"DATA", false},            {"SHLVL", false},
  };
  for (const auto& one : cases) EXPECT_EQ(read_at_start(one.name), one.read) << one.name;
}

// Later tests change entries by position, such as environment[0] for PATH, [2] for LC_ALL and [3]
// for MORV_WARM, so the order here must stay.
RunRequest sample() {
  RunRequest request;
  request.version = "1";
  request.mode = "keep";
  request.launcher = "/opt/morv/lib/x86_64-linux-gnu/morv/morv-run";
  request.task = "/home/a/tasks/stats.so";
  request.task_id = "2049:131:16384:1700000000000000000:1700000000000000001";
  request.cwd = "/home/a/work dir";
  // The blank in this path, like the empty argument and the empty variable below, checks that
  // values aren't split or dropped when the request is written and read back.
  request.cwd_id = "2049:77";
  // Octal, as the leading zero says: 022 is 18 in decimal.
  request.umask = 022;
  request.limits = {{RLIMIT_NOFILE, 1024, 4096}, {RLIMIT_STACK, 8 << 20, RLIM_INFINITY}};
  request.arguments = {"-o", "r.txt", "stats.so", "STATS", "DATA=1,2,3", "", "A B"};
  request.environment = {"PATH=/usr/bin:/bin", "X=1", "LC_ALL=C.UTF-8", "MORV_WARM=keep", "EMPTY="};
  return request;
}

TEST(WarmKey, WhatCallsForAnotherWorker) {
  const struct {
    const char* change;
    std::function<void(RunRequest&)> make;
    // True where the change must leave the key as it was, so that the same worker can take the
    // run. Order alone never matters in these cases, but a variable set empty, as with "TZ=",
    // differs from one that is unset.
    bool same;
  } cases[] = {
      {"a variable of the run's own", [](RunRequest& r) { r.environment[1] = "X=2"; }, true},
      {"a variable of the run's own added", [](RunRequest& r) { r.environment.push_back("Y=3"); }, true},
      {"the arguments", [](RunRequest& r) { r.arguments = {"stats.so", "OTHER"}; }, true},
      {"MORV_WARM's value", [](RunRequest& r) { r.environment[3] = "MORV_WARM=1"; }, true},
      {"the environment's order",
       [](RunRequest& r) { std::swap(r.environment[0], r.environment[2]); }, true},
      {"PATH", [](RunRequest& r) { r.environment[0] = "PATH=/bin"; }, false},
      {"LC_ALL unset", [](RunRequest& r) { r.environment.erase(r.environment.begin() + 2); }, false},
      {"a MORV_ variable added", [](RunRequest& r) { r.environment.push_back("MORV_JAVA=/j"); }, false},
      {"a variable set empty", [](RunRequest& r) { r.environment.push_back("TZ="); }, false},
      {"the mode", [](RunRequest& r) { r.mode = "fresh"; }, false},
      {"the launcher", [](RunRequest& r) { r.launcher = "/opt/morv/lib/i386-linux-gnu/morv/morv-run"; }, false},
      {"the task's path", [](RunRequest& r) { r.task = "/home/a/tasks/other.so"; }, false},
      {"the task rebuilt", [](RunRequest& r) { r.task_id = "2049:131:16384:1700000000000000002:1"; }, false},
      {"the folder's path", [](RunRequest& r) { r.cwd = "/home/a/work"; }, false},
      {"another folder in its place", [](RunRequest& r) { r.cwd_id = "2049:78"; }, false},
      {"the umask", [](RunRequest& r) { r.umask = 077; }, false},
      {"a soft limit", [](RunRequest& r) { r.limits[0].soft = 2048; }, false},
      {"a hard limit", [](RunRequest& r) { r.limits[1].hard = 16 << 20; }, false},
      {"the limits' order", [](RunRequest& r) { std::swap(r.limits[0], r.limits[1]); }, true},
  };
  // The second argument is the launcher's identity, kept apart from the request, which holds only
  // the launcher's path.
  const std::string key = key_of(sample(), "1:2:3:4:5");
  for (const auto& one : cases) {
    // A fresh sample for each case, so one change can't hide or cancel another.
    RunRequest changed = sample();
    one.make(changed);
    EXPECT_EQ(key_of(changed, "1:2:3:4:5") == key, one.same) << one.change;
  }
  // The request is the same and only the identity's last part differs, 6 for 5, so a launcher
  // replaced at the same path gets a new key.
  EXPECT_NE(key_of(sample(), "1:2:3:4:6"), key) << "the launcher rebuilt";
}

TEST(WarmRequest, ReadBackAsWritten) {
  const RunRequest request = sample();
  RunRequest read;
  ASSERT_TRUE(parse_request(request_fields(request), read));
  // Comparing the fields covers the whole request, but would miss a value that the writing itself
  // drops; the checks below therefore compare members with the original.
  EXPECT_EQ(request_fields(read), request_fields(request));
  EXPECT_EQ(read.cwd, request.cwd);
  EXPECT_EQ(read.arguments, request.arguments);
  EXPECT_EQ(read.environment, request.environment);
  EXPECT_EQ(read.umask, request.umask);
  ASSERT_EQ(read.limits.size(), 2u);
  // The unlimited value needs a check of its own, as it must come back as RLIM_INFINITY and not as
  // some large ordinary number.
  EXPECT_EQ(read.limits[1].hard, RLIM_INFINITY);
  EXPECT_EQ(read.limits[1].soft, static_cast<rlim_t>(8 << 20));
}

TEST(WarmRequest, NotAWholeRequest) {
  // The positions used below follow this layout: 0 the word, 4 the task with its identity, 5 the
  // folder, 7 the umask, 8 the limits, 9 the number of arguments, and the arguments from 10 on. A
  // change in the layout has to be carried into these cases, or they would spoil other fields than
  // they say.
  const std::vector<std::string> whole = request_fields(sample());
  const struct {
    const char* fault;
    std::function<void(std::vector<std::string>&)> make;
  } cases[] = {
      {"an argument missing", [](std::vector<std::string>& f) { f.erase(f.begin() + 10); }},
      {"a field more", [](std::vector<std::string>& f) { f.push_back("Z=1"); }},
      {"a count that is no number", [](std::vector<std::string>& f) { f[9] = "7x"; }},
      {"a relative task", [](std::vector<std::string>& f) { f[4] = "stats.so 1:2:3:4:5"; }},
      {"a task without its identity", [](std::vector<std::string>& f) { f[4] = "/a/stats.so"; }},
      {"a relative folder", [](std::vector<std::string>& f) { f[5] = "work"; }},
      {"an umask that is not octal", [](std::vector<std::string>& f) { f[7] = "0089"; }},
      {"a limit without its hard value", [](std::vector<std::string>& f) { f[8] = "7=1024"; }},
      {"a limit that is no number", [](std::vector<std::string>& f) { f[8] = "7=lots:inf"; }},
      {"another word", [](std::vector<std::string>& f) { f[0] = "status"; }},
  };
  for (const auto& one : cases) {
    // Each fault is put into an unspoiled copy, so the refusal can only come from that one fault.
    // "7x" starts with the right count of seven, and "0089" has digits that octal lacks, so a
    // parser that stops at the first bad character would fail here.
    std::vector<std::string> fields = whole;
    one.make(fields);
    RunRequest read;
    EXPECT_FALSE(parse_request(fields, read)) << one.fault;
  }
}

class WarmFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen letters over the
    // six X's.
    char name[] = "/tmp/morv-warm-rules.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    // The cases leave folders, files and links behind, so the whole tree goes. The quotes keep the
    // path one word for the shell.
    const std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string root_;
};

TEST_F(WarmFolder, WhatKeepsItFromUse) {
  const struct {
    const char* name;
    // The folder cases call chmod after mkdir, because the umask takes bits away from mkdir's
    // mode: under 022, 0770 would come out as 0750.
    std::function<void(const std::string&)> make;
    // Part of the expected message, searched for within it; an empty text asks for no fault at
    // all. The link points to a folder of mode 0700 and the file has mode 0700 too, so these two
    // are refused for their kind and not for their mode.
    const char* fault;  // "" for none
  } cases[] = {
      {"own", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0700); }, ""},
      {"open", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0755); },
       " has mode 0755, not 0700 (chmod 700 "},
      {"group", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0770); }, " has mode 0770"},
      {"sticky", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 01700); }, " has mode 1700"},
      {"link", [](const std::string& p) { mkdir((p + ".real").c_str(), 0700), symlink((p + ".real").c_str(), p.c_str()); },
       " is a link, not a folder of your own"},
      {"file", [](const std::string& p) { close(creat(p.c_str(), 0700)); }, " is not a folder"},
      {"missing", [](const std::string&) {}, "cannot use "},
  };
  for (const auto& one : cases) {
    const std::string folder = root_ + "/" + one.name;
    one.make(folder);
    const std::string fault = folder_fault(folder);
    if (!*one.fault) {
      EXPECT_EQ(fault, "") << one.name;
    } else {
      EXPECT_NE(fault.find(one.fault), std::string::npos) << one.name << ": " << fault;
      // The message has to name the folder, so that the user knows which one to put right.
      EXPECT_NE(fault.find(folder), std::string::npos) << one.name << ": the folder is named: " << fault;
    }
  }
}

TEST_F(WarmFolder, AnotherUsers) {
  if (getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const std::string folder = root_ + "/theirs";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The mode stays 0700, so the owner is the only thing left to object to.
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_NE(folder_fault(folder).find(" belongs to user 65534, not to you (user 0)"), std::string::npos)
      << folder_fault(folder);
}

TEST(WarmSocket, PathLength) {
  // On Linux a socket address has 108 bytes for the path, one of them for the closing NUL. Putting
  // "/" in place of the first letter keeps the lengths, so the paths tried are 107 bytes, which
  // just fits, and 108.
  const std::string longest(107, 'a'), too_long(108, 'a');
  EXPECT_EQ(socket_fault("/" + longest.substr(1)), "");
  EXPECT_NE(socket_fault("/" + too_long.substr(1)).find("is longer than 107 bytes; set XDG_RUNTIME_DIR"),
            std::string::npos);
}

TEST_F(WarmFolder, FoundAndMade) {
  const struct {
    // Only the first case names a folder that exists. A missing path and a plain file have to fall
    // back to TMPDIR, just as an unset variable does.
    const char* runtime;  // XDG_RUNTIME_DIR, relative to the test's folder; nullptr: unset
    const char* tmpdir;
    const char* folder;   // the place's folder, relative to the test's folder
  } cases[] = {
      {"run", "tmp", "run/morv"},
      {nullptr, "tmp", "tmp/morv-warm-UID"},
      {"missing", "tmp", "tmp/morv-warm-UID"},
      {"afile", "tmp", "tmp/morv-warm-UID"},
  };
  ASSERT_EQ(mkdir((root_ + "/run").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root_ + "/tmp").c_str(), 0700), 0);
  close(creat((root_ + "/afile").c_str(), 0600));
  const std::string uid = std::to_string(getuid());
  for (const auto& one : cases) {
    if (one.runtime) setenv("XDG_RUNTIME_DIR", (root_ + "/" + one.runtime).c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", (root_ + "/" + one.tmpdir).c_str(), 1);
    std::string expected = root_ + "/" + one.folder;
    // The user's number is known only at run time, so it takes the place of the three letters; the
    // first case has none to replace.
    const size_t uid_at = expected.find("UID");
    if (uid_at != std::string::npos) expected.replace(uid_at, 3, uid);
    // A fixed umask keeps the result from depending on the caller's. It belongs to the whole
    // process, so it is put back right after the call.
    const mode_t before = umask(022);
    // The test makes only run and tmp, so the folder below them has to come from this call. The
    // last three cases share one folder: the first of them makes it, and the other two must accept
    // it as it stands.
    const Place place = find_place(true);
    umask(before);
    EXPECT_EQ(place.folder, expected);
    EXPECT_EQ(place.socket, expected + "/warm.sock");
    EXPECT_EQ(place.fault, "") << place.fault;
    struct stat info;
    ASSERT_EQ(lstat(expected.c_str(), &info), 0);
    // The mask takes in the set-ID and sticky bits as well, so the mode must be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << expected;
  }
  // The environment belongs to the process, and TearDown removes the folders these two point to,
  // so they must not stay set for later tests.
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace morv::warm
