// Message lines to the host's Msg.out; failures as fixed texts on stderr.
#include <string>
#include <vector>

#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Routine = void (*)(const char*, int32_t*, morv_length);

// The three routines share one signature, so a plain function pointer is enough to run each test
// on all of them.
struct RoutineRow {
  const char* name;
  Routine call;
};

void PrintTo(const RoutineRow& row, std::ostream* os) { *os << row.name; }

const RoutineRow kRoutines[] = {{"write", morv_write_}, {"wrerr", morv_wrerr_}, {"wrmsg", morv_wrmsg_}};

// Compared with everything captured from stderr, so the line feed is part of the expected text and
// any further output fails the test.
const std::string kNoOut = "Can't find Msg.out()\n";
const std::string kNoMemory = "Out of memory\n";

class Write : public BridgeTest, public ::testing::WithParamInterface<RoutineRow> {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    activate({Param::unset("A")});
    // Switched on after activation, so that only blocks made by the lines a test sends are
    // counted.
    inject::count_malloc(true);
  }
  // These checks run after every test of the fixture, so each path that a test takes is also a
  // check for leaks and for stray reports.
  void TearDown() override {
    // The converted line is released on every path.
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0);
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
    // Output never reports through the service.
    EXPECT_THAT(recording::events(), IsEmpty());
    BridgeTest::TearDown();
  }
  // Sends the line as a Fortran variable of exactly its length; gives back
  // what reached stderr, byte for byte.
  std::string send(const std::string& line, int32_t* status) {
    ::testing::internal::CaptureStderr();
    // The length travels by value as the hidden last argument; the terminating zero of the
    // std::string is not part of it.
    GetParam().call(line.data(), status, static_cast<morv_length>(line.size()));
    return ::testing::internal::GetCapturedStderr();
  }
  // Activates anew with a messages object of the given host class, so that Msg.out is looked up in
  // that class. The malloc count is then switched on as in SetUp.
  void use_messages(const char* klass) {
    jclass msg_class = jvm::host_class(klass);
    jobject messages = env()->NewObject(msg_class, env()->GetMethodID(msg_class, "<init>", "()V"));
    activate_with(new_list({Param::unset("A")}), messages);
    inject::count_malloc(true);
  }
};

TEST_P(Write, LinesReachTheHostWithoutTrailingBlanks) {
  // The different last character shows a lost tail, and being no blank it must survive the
  // trimming.
  const std::string long_text = std::string(65535, 'x') + "y";  // 64 KiB, last byte not blank
  struct Case {
    std::string line;
    std::string sent;
  };
  // A line of blanks and an empty line are still sent, each as an empty message, so six lines go
  // in and six come out.
  const std::vector<Case> cases = {
      {"ABCD                ", "ABCD"}, {"  lead and inner  blanks ", "  lead and inner  blanks"},
      {"          ", ""},               {"", ""},
      {long_text, long_text},           {long_text + std::string(100, ' '), long_text},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(send(c.line, &status), "");
    EXPECT_EQ(status, 0);
    expected.push_back(c.sent);
  }
  EXPECT_EQ(message_lines(), expected);
}

// The first call stores the method in the global out, and the second finds it there.
TEST_P(Write, OutIsLookedUpOncePerActivation) {
  int32_t status = 0;
  send("one", &status);
  send("two", &status);
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 1);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(message_lines(), ElementsAre("one", "two"));
}

// The lookup comes before the status is tested, so a set status stops the sending but not the
// search.
TEST_P(Write, WithTheStatusSetNothingIsSentButOutIsStillFound) {
  int32_t status = STATUS_ABORT_VALUE;
  EXPECT_EQ(send("line", &status), "");
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 1);
  EXPECT_EQ(inject::calls(inject::Jni::NewStringUTF), 0);
  EXPECT_NE(out, nullptr);
  // Known now: the next call makes no lookup either.
  EXPECT_EQ(send("line", &status), "");
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 1);
  EXPECT_THAT(message_lines(), IsEmpty());
}

TEST_P(Write, AMissingOutIsABridgeErrorWhateverTheStatusAndIsSoughtAgain) {
  for (int32_t entry : {0, int32_t{STATUS_NULL_VALUE}}) {
    SCOPED_TRACE(entry);
    // Armed in each pass because one armed failure is used up by one lookup; the send after the
    // loop succeeds without any reset.
    inject::fail_jni(inject::Jni::GetMethodID);
    int32_t status = entry;
    EXPECT_EQ(send("lost", &status), kNoOut);
    // Here a status that was already set is overwritten, unlike in the tests where only the
    // sending is skipped.
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(env()->ExceptionCheck());
  }
  EXPECT_THAT(message_lines(), IsEmpty());
  int32_t status = 0;
  EXPECT_EQ(send("found", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_THAT(message_lines(), ElementsAre("found"));
}

TEST_P(Write, NoMsgClassCountsAsAMissingOut) {
  Msg = nullptr;  // as after an activation that did not find it
  int32_t status = 0;
  EXPECT_EQ(send("lost", &status), kNoOut);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 0);
}

TEST_P(Write, NoMemoryForTheLineWritesItsText) {
  struct Case {
    const char* what;
    void (*arm)();
  };
  // The two steps that can run short: the library's own copy of the line, then the host string
  // made from it. Both end in the same text and status.
  for (const Case& c : std::vector<Case>{{"no copy", [] { inject::fail_malloc(inject::Module::brel); }},
                                         {"no host string", [] { inject::fail_jni(inject::Jni::NewStringUTF); }}}) {
    SCOPED_TRACE(c.what);
    c.arm();
    int32_t status = 0;
    EXPECT_EQ(send("line", &status), kNoMemory);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_FALSE(env()->ExceptionCheck());
  }
  EXPECT_THAT(message_lines(), IsEmpty());
}

// With the status set the line would not be sent anyway, so lack of memory neither writes a text
// nor changes the status.
TEST_P(Write, NoCopyWithTheStatusSetIsNotAFailure) {
  inject::fail_malloc(inject::Module::brel);
  int32_t status = STATUS_ABORT_VALUE;
  EXPECT_EQ(send("line", &status), "");
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
}

TEST_P(Write, AnExceptionFromOutIsNotExaminedAndNotLeftPending) {
  use_messages("ThrowingMsg");
  int32_t status = 0;
  EXPECT_EQ(send("line", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(env()->ExceptionCheck());
  // Shows that the exception thrown in the first call does not disturb the next one.
  EXPECT_EQ(send("again", &status), "");
  EXPECT_EQ(status, 0);
}

TEST_P(Write, NoPathKeepsALocalReference) {
  struct Case {
    const char* what;
    int32_t entry;
    void (*arm)();
  };
  // The "no out" case empties the cache first, because the case "sent" has filled it and the armed
  // lookup failure would never be met.
  const std::vector<Case> cases = {
      {"sent", 0, [] {}},
      {"status set", STATUS_ABORT_VALUE, [] {}},
      {"no out", 0, [] { out = nullptr; inject::fail_jni(inject::Jni::GetMethodID); }},
      {"no host string", 0, [] { inject::fail_jni(inject::Jni::NewStringUTF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = jvm::local_refs();
    c.arm();
    int32_t status = c.entry;
    send("line", &status);
    EXPECT_EQ(jvm::local_refs(), before);
  }
  use_messages("ThrowingMsg");
  // Counted again after use_messages, which makes local references of its own.
  const int before = jvm::local_refs();
  int32_t status = 0;
  send("line", &status);
  EXPECT_EQ(jvm::local_refs(), before);
}

INSTANTIATE_TEST_SUITE_P(Routines, Write, ::testing::ValuesIn(kRoutines),
                         [](const ::testing::TestParamInfo<RoutineRow>& info) { return std::string(info.param.name); });

}  // namespace
