// bin/morv-run's reading of its command line: which argument is the task,
// and which command lines are single runs that may go warm. The options
// are those of the build's runner/options.table.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> arguments;
  const char* task;  // null: none
  bool single_run;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  for (const std::string& argument : c.arguments) out << argument << ' ';
  return out;
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, FindsTheTaskAndTellsASingleRun) {
  const Case& c = GetParam();
  std::vector<std::string> words = c.arguments;
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  morv::dispatch::Scan scan = morv::dispatch::scan(arguments.data());
  if (c.task) {
    ASSERT_NE(scan.task, nullptr);
    EXPECT_STREQ(scan.task, c.task);
  } else {
    EXPECT_EQ(scan.task, nullptr) << "found the task " << scan.task;
  }
  EXPECT_EQ(morv::dispatch::single_run(scan), c.single_run);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        // Single runs, with the options a single run takes.
        Case{{"t.so", "E", "A=1"}, "t.so", true},
        Case{{"-o", "out.values", "-f", "-", "--reports", "t.so", "E"}, "t.so", true},
        Case{{"--results=x.so", "t.so", "E"}, "t.so", true},
        // The value of an option is no task, whatever it is named.
        Case{{"-o", "--batch", "t.so", "E"}, "t.so", true},
        Case{{"-f", "--gdb", "t.so", "E"}, "t.so", true},
        Case{{"--", "--batch", "E"}, "--batch", true},
        Case{{"-", "E"}, "-", true},
        // Options the runner would refuse are its to refuse: the run is handed on.
        Case{{"--frobnicate", "t.so", "E"}, "t.so", true},
        // What keeps a run cold: a batch, gdb, a pool's worker.
        Case{{"--batch", "rows.csv", "t.so", "E"}, "t.so", false},
        Case{{"--batch=rows.csv", "t.so", "E"}, "t.so", false},
        Case{{"-j", "2", "--batch", "-", "t.so", "E"}, "t.so", false},
        Case{{"--gdb", "t.so", "E"}, "t.so", false},
        Case{{"-o", "x.values", "--gdb", "t.so", "E"}, "t.so", false},
        Case{{"--pool-worker", "/run/pool.sock", "t.so"}, "t.so", false},
        // An option after the task is the runner's (it refuses it): the scan ends at the task.
        Case{{"t.so", "E", "--batch", "rows.csv"}, "t.so", true},
        // What runs no task.
        Case{{"--help"}, nullptr, false},
        Case{{"-h", "t.so", "E"}, "t.so", false},
        Case{{"--version"}, nullptr, false},
        Case{{"--list", "t.so"}, "t.so", false},
        Case{{"--warm-status"}, nullptr, false},
        Case{{"--warm-stop", "t.so", "E"}, "t.so", false},
        Case{{"--merge", "a.part", "b.part"}, nullptr, false},
        Case{{"-o", "x.csv", "--merge", "--", "t.so"}, nullptr, false},
        // No task at all.
        Case{{}, nullptr, false},
        Case{{"--reports"}, nullptr, false},
        Case{{"-o"}, nullptr, false},
        Case{{"--"}, nullptr, false},
        Case{{"", "E"}, nullptr, false},
        Case{{"--", "", "E"}, nullptr, false},
        Case{{"", "t.so", "E"}, nullptr, false}));

// The options bin/morv-run answers itself, when alone.
TEST(OwnAnswer, OnlyAnOptionOfItsOwnAlone) {
  struct Line {
    std::vector<std::string> arguments;
    bool answered;
  };
  for (Line line : std::vector<Line>{{{"--warm-status"}, true},
                                     {{"--warm-stop"}, true},
                                     {{"--warm-status", "--warm-stop"}, false},
                                     {{"--warm-stop", "t.so", "E"}, false},
                                     {{"--reports", "--warm-stop"}, false},
                                     {{"--help"}, false},
                                     {{"t.so"}, false},
                                     {{}, false}}) {
    std::vector<char*> arguments;
    for (std::string& word : line.arguments) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    EXPECT_EQ(morv::dispatch::own_answer(arguments.data()) != nullptr, line.answered)
        << (line.arguments.empty() ? std::string("(none)") : line.arguments[0]);
  }
}

}  // namespace
