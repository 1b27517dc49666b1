// From a name to a namecode through the host's findID.
#include <cstring>
#include <string>

#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class FindparTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Gives namecode 1 to "in" and 2 to "out". The second entry spells out its fields so that
    // keyword and name differ in case.
    activate({Param::with("in", "1"), {"out", "OUT", "2", "Parameter", {}}});
  }
  // A list whose findID answers the given number for any name.
  void activate_answering(int answer) {
    // FaultyList takes a number and a mode twice over. The second pair governs findID: in mode
    // "answer" it returns the given number whatever the name, while the first pair stays at
    // "normal".
    jclass klass = jvm::host_class("FaultyList");
    jmethodID ctor = env()->GetMethodID(klass, "<init>", "(ILjava/lang/String;ILjava/lang/String;)V");
    jstring normal = env()->NewStringUTF("normal");
    jstring find_mode = env()->NewStringUTF("answer");
    jobject list = env()->NewObject(klass, ctor, 3, normal, answer, find_mode);
    activate_with(new_list({Param::with("A", "1")}, list), messages_);
  }
  // Returns what the variable holds after the call. Getting the initial value back therefore means
  // that the routine wrote nothing, which the failure tests show with 55.
  int32_t find(const std::string& name, int32_t* status, int32_t initial = -999) {
    int32_t namecode = initial;
    morv_findpar_(name.data(), &namecode, status, static_cast<morv_length>(name.size()));
    return namecode;
  }
};

TEST_F(FindparTest, FindsTheNamecodeOfAName) {
  int32_t status = 0;
  EXPECT_EQ(find("OUT", &status), 2);
  // The trailing blanks of a Fortran variable do not hinder the match.
  EXPECT_EQ(find("IN      ", &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(FindparTest, TheNameReachesTheHostWithoutTrailingBlanksOnly) {
  activate_answering(7);
  struct Case {
    std::string name;
    std::string reaches;
  };
  // Only the end is trimmed: leading and inner blanks and the case of letters arrive as given. A
  // blank or empty name is no error here and is still asked for, as an empty string.
  for (const Case& c : std::vector<Case>{{"Ab c   ", "findID Ab c"}, {"  LEAD", "findID   LEAD"},
                                         {"      ", "findID "}, {"", "findID "}}) {
    SCOPED_TRACE(c.name);
    int32_t status = 0;
    EXPECT_EQ(find(c.name, &status), 7);
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(list_calls().empty());
    EXPECT_EQ(list_calls().back(), c.reaches);
  }
}

TEST_F(FindparTest, AnyAnswerIsPassedOnUnchanged) {
  // Zero, a negative number and the largest int name no parameter of this list, yet they come back
  // with status 0: the routine does not check the range of what the host answers.
  for (int answer : {0, -5, 2147483647}) {
    activate_answering(answer);
    int32_t status = 0;
    EXPECT_EQ(find("X", &status), answer);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(FindparTest, WithTheStatusSetNothingHappens) {
  int32_t status = STATUS_NULL_VALUE;
  EXPECT_EQ(find("IN", &status, 55), 55);
  EXPECT_EQ(status, STATUS_NULL_VALUE);
  EXPECT_THAT(list_calls(), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TEST_F(FindparTest, ANameTheHostRejectsReportsOnlyItsMessage) {
  int32_t status = 0;
  EXPECT_EQ(find("NOPE", &status, 55), 55);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // The host's exception is reported by its message alone; no MRV_FINDPAR line and no "Error
  // obtaining parameter" line follows.
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "No parameter named 'NOPE'", STATUS_BRIDGE_ERROR}));
}

// Unlike Msg.out, the method is not kept between calls, and neither is the answer: two equal calls
// make two lookups and two questions.
TEST_F(FindparTest, FindIdIsLookedUpAndAskedAtEveryCall) {
  int32_t status = 0;
  find("IN", &status);
  find("IN", &status);
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 2);
  EXPECT_THAT(list_calls(), ElementsAre("findID IN", "findID IN"));
}

TEST_F(FindparTest, AMissingFindIdIsReportedWithALineFeed) {
  inject::fail_jni(inject::Jni::GetMethodID);
  int32_t status = 0;
  EXPECT_EQ(find("IN", &status, 55), 55);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // First the message of the pending exception, which is the name of the method sought, then the
  // routine's own line. The line feed belongs to the expected text.
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "findID", STATUS_BRIDGE_ERROR},
                                     Report{"MRV_FINDPAR1", "MORV_FINDPAR: Can't find ParameterList.findID()\n",
                                            STATUS_BRIDGE_ERROR}));
}

TEST_F(FindparTest, NoListClassMeansNoLookup) {
  ParameterList = nullptr;  // as after an activation that did not find it
  int32_t status = 0;
  EXPECT_EQ(find("IN", &status, 55), 55);
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 0);
  // Only the routine's own line is left: without a lookup there is no exception whose message
  // could be reported before it.
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV_FINDPAR1", "MORV_FINDPAR: Can't find ParameterList.findID()\n",
                                            STATUS_BRIDGE_ERROR}));
}

TEST_F(FindparTest, NoMemoryForTheNameIsAFailure) {
  struct Case {
    const char* what;
    void (*arm)();
  };
  for (const Case& c : std::vector<Case>{{"no copy", [] { inject::fail_malloc(inject::Module::brel); }},
                                         {"no host string", [] { inject::fail_jni(inject::Jni::NewStringUTF); }}}) {
    SCOPED_TRACE(c.what);
    recording::clear();
    // Clears the counts and any failure still armed from the case before, so it has to precede
    // arm.
    inject::reset();
    c.arm();
    int32_t status = 0;
    EXPECT_EQ(find("IN", &status, 55), 55);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_THAT(reports(), ElementsAre(Report{"MRV_FINDPAR2", "MORV_FINDPAR: Out of memory\n", STATUS_BRIDGE_ERROR}));
    EXPECT_FALSE(env()->ExceptionCheck());
  }
}

TEST_F(FindparTest, TheNameCopyIsReleasedOnEveryPath) {
  inject::count_malloc(true);
  int32_t status = 0;
  find("IN", &status);
  status = 0;
  find("NOPE", &status);
  inject::fail_jni(inject::Jni::NewStringUTF);
  // The rejected name left the status set, and with it set the routine would return before it made
  // any copy.
  status = 0;
  find("IN", &status);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

}  // namespace
