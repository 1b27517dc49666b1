// Turning host exceptions into status values and reports.
#include <string>

#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Activates with a single parameter, so namecode 1 stands for KW in the reports that could fetch
// the keyword.
class CheckexcTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    activate({Param::with("KW", "1")});
  }
  // Leaves pending the exception that a host parameter of the given kind
  // raises: "null", "abort", "other", "nullmessage" or "badmessage".
  void raise(const std::string& kind, const std::string& message = "host failure") {
    jclass klass = jvm::host_class("ThrowingParameter");
    jmethodID ctor = env()->GetMethodID(
        klass, "<init>", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    jstring keyword = env()->NewStringUTF("T");
    jstring kind_text = env()->NewStringUTF(kind.c_str());
    jstring message_text = env()->NewStringUTF(message.c_str());
    jobject thrower = env()->NewObject(klass, ctor, keyword, keyword, kind_text, message_text);
    env()->DeleteLocalRef(keyword);
    env()->DeleteLocalRef(kind_text);
    env()->DeleteLocalRef(message_text);
    env()->CallIntMethod(thrower, env()->GetMethodID(klass, "getState", "()I"));
    // The thrower stays in the test's frame: with its exception pending,
    // only the exception functions may run.
    (void)thrower;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(env()->ExceptionCheck());
  }
  // A member rather than a literal, since checkexc takes the namecode by address; a null pointer
  // there means that no parameter is known.
  const int32_t namecode_ = 1;
};

// One row of the table: the pending exception and incoming status, then the status and the exact
// reports, in order, that checkexc must give.
struct Outcome {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  const char* kind;      // nullptr: no exception pending
  bool with_namecode;
  int32_t status_in;
  int32_t status_out;
  std::vector<Report> reports;
};

const int32_t kBridge = STATUS_BRIDGE_ERROR;
const int32_t kNull = STATUS_NULL_VALUE;
const int32_t kAbort = STATUS_ABORT_VALUE;
const int32_t kTooMany = STATUS_TOO_MANY_VALUES;

class CheckexcOutcomes : public CheckexcTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(CheckexcOutcomes, StatusAndReports) {
  const Outcome& c = GetParam();
  if (c.kind) raise(c.kind, "the host's words");
  int32_t status = c.status_in;
  morv1_checkexc(c.with_namecode ? &namecode_ : nullptr, &status);
  EXPECT_EQ(status, c.status_out);
  EXPECT_EQ(reports(), c.reports);
  // Holds for every row: even an exception that is dropped without a report must be cleared, or
  // the next JNI call would run with it pending.
  EXPECT_FALSE(env()->ExceptionCheck());
}

// The rows show three rules. Without a namecode the exception's class does not matter. With one, a
// null or abort exception replaces a status already set, as when kBridge becomes kNull. Any other
// exception gives way to a set status and is dropped silently, as in other_code_toomany; with
// status 0 it reports the message, if there is one, and then the parameter.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckexcOutcomes,
    ::testing::Values(
        Outcome{"none_zero", nullptr, true, 0, 0, {}},
        Outcome{"none_set", nullptr, false, kAbort, kAbort, {}},
        Outcome{"other_nocode_set", "other", false, kNull, kNull, {}},
        Outcome{"other_nocode_zero", "other", false, 0, kBridge, {{"MRV1_CHECKEXC_3a", "the host's words", kBridge}}},
        Outcome{"null_nocode_zero", "null", false, 0, kBridge, {{"MRV1_CHECKEXC_3a", "the host's words", kBridge}}},
        Outcome{"null_code_zero", "null", true, 0, kNull,
                {{"MRV1_CHECKEXC_1", "Null value (!) for parameter KW", kNull}}},
        // With a status set, the keyword is not fetched: NAME keeps no value.
        Outcome{"null_code_set", "null", true, kBridge, kNull,
                {{"MRV1_CHECKEXC_1", "Null value (!) for parameter ^NAME", kNull}}},
        Outcome{"abort_code_zero", "abort", true, 0, kAbort,
                {{"MRV1_CHECKEXC_2", "Abort value (!!) for parameter KW", kAbort}}},
        Outcome{"abort_code_toomany", "abort", true, kTooMany, kAbort,
                {{"MRV1_CHECKEXC_2", "Abort value (!!) for parameter ^NAME", kAbort}}},
        Outcome{"other_code_zero", "other", true, 0, kBridge,
                {{"MRV1_CHECKEXC_3a", "the host's words", kBridge},
                 {"MRV1_CHECKEXC_3", "Error obtaining parameter KW", kBridge}}},
        Outcome{"other_code_toomany", "other", true, kTooMany, kTooMany, {}},
        Outcome{"nullmessage_code", "nullmessage", true, 0, kBridge,
                {{"MRV1_CHECKEXC_3", "Error obtaining parameter KW", kBridge}}},
        Outcome{"nullmessage_nocode", "nullmessage", false, 0, kBridge, {}},
        Outcome{"badmessage_code", "badmessage", true, 0, kBridge,
                {{"MRV1_CHECKEXC_3", "Error obtaining parameter KW", kBridge}}}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.what); });

// Fetching the keyword for 77 fails with its own report and sets the status to kBridge. A null
// exception then overrides that with kNull and is reported without a keyword.
TEST_F(CheckexcTest, AKeywordThatCannotBeFetchedStillLetsTheClassesDecide) {
  const int32_t unknown = 77;
  raise("null");
  int32_t status = 0;
  morv1_checkexc(&unknown, &status);
  EXPECT_EQ(status, kNull);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 77", kBridge},
                          Report{"MRV1_CHECKEXC_1", "Null value (!) for parameter ^NAME", kNull}));

  // Here the failed fetch has the last word: its kBridge counts as a status already set, so
  // neither the exception's message nor the parameter is reported.
  recording::clear();
  raise("other");
  status = 0;
  morv1_checkexc(&unknown, &status);
  EXPECT_EQ(status, kBridge);
  EXPECT_THAT(reports(), ElementsAre(Report{"MORV1_GETPARAMETER1",
                                            "MORV1_GETPARAMETER: Can't get parameter id 77", kBridge}));
}

// A class that cannot be found counts as no match, not as the end of the search. The lookup's
// failure sets kBridge on the way, and the abort match then replaces it with kAbort.
TEST_F(CheckexcTest, AMissingNullClassStillLetsTheAbortClassMatch) {
  raise("abort");
  // FindClass: the null-value class fails; the abort class is found.
  inject::fail_jni(inject::Jni::FindClass, 1);
  int32_t status = 0;
  morv1_checkexc(&namecode_, &status);
  EXPECT_EQ(status, kAbort);
  EXPECT_EQ(ParameterNullException, nullptr);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", MORV_HOST_PACKAGE_PREFIX "ParameterNullException", kBridge},
                          Report{"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class ParameterNullException",
                                 kBridge},
                          // The class report has set NAME to the class's name since.
                          Report{"MRV1_CHECKEXC_2", "Abort value (!!) for parameter ParameterNullException",
                                 kAbort}));
}

// The failed lookup has set the status, so the first exception's own text is lost: the two reports
// are the lookup's exception and the missing class.
TEST_F(CheckexcTest, AMissingClassEndsAnyOtherExceptionWithoutMoreReports) {
  raise("other");
  inject::fail_jni(inject::Jni::FindClass, 1);
  int32_t status = 0;
  morv1_checkexc(&namecode_, &status);
  EXPECT_EQ(status, kBridge);
  // Stops the test on a wrong count, since the next line indexes the second report.
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(reports()[1].identifier, "MORV1_GETCLASS");
  EXPECT_FALSE(env()->ExceptionCheck());
}

// Failing to get the exception's class or its getMessage method ends without any report. Failing
// later, on the characters or their copy, loses just the message, and the parameter is still
// reported.
TEST_F(CheckexcTest, MessageFailuresAreClearedAndLeaveOnlyTheParameterReport) {
  struct Case {
    const char* what;
    void (*arm)();
    bool parameter_report;
  };
  // With a namecode, getkey makes the first GetObjectClass, GetMethodID,
  // GetStringUTFChars and malloc; the message needs the second of each.
  const std::vector<Case> cases = {
      {"no class", [] { inject::fail_jni(inject::Jni::GetObjectClass, 2); }, false},
      {"no getMessage", [] { inject::fail_jni(inject::Jni::GetMethodID, 2); }, false},
      {"no characters", [] { inject::fail_jni(inject::Jni::GetStringUTFChars, 2); }, true},
      {"no memory", [] { inject::fail_malloc(inject::Module::morv, 2); }, true},
  };
  // The order of the cases matters. The first run looks up the list's get and caches it; without
  // that, the second GetMethodID of the next case would be getKeyword and not getMessage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording::clear();
    inject::reset();
    raise("other");
    // Armed after raise, which makes JNI calls of its own that could otherwise use up the plan.
    c.arm();
    int32_t status = 0;
    morv1_checkexc(&namecode_, &status);
    EXPECT_EQ(status, kBridge);
    std::vector<Report> expected;
    if (c.parameter_report) expected.push_back({"MRV1_CHECKEXC_3", "Error obtaining parameter KW", kBridge});
    EXPECT_EQ(reports(), expected);
    EXPECT_FALSE(env()->ExceptionCheck());
  }
}

// The counts add up, as nothing resets them between the steps. The null exception costs one
// lookup, the abort exception finds the null class cached and costs one more, and the last needs
// both classes but finds both cached.
TEST_F(CheckexcTest, ExceptionClassesAreLookedUpOnceAfterActivation) {
  raise("null");
  int32_t status = 0;
  morv1_checkexc(&namecode_, &status);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 1);  // the abort class is not needed
  raise("abort");
  status = 0;
  morv1_checkexc(&namecode_, &status);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 2);
  raise("other");
  status = 0;
  morv1_checkexc(&namecode_, &status);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 2);
}

TEST_F(CheckexcTest, AMessageThatIsNotPlainTextIsReportedAsTheJvmGivesIt) {
  // A NUL character and a lone surrogate: modified UTF-8 writes them as
  // C0 80 and ED A0 80, and the report gets those bytes unchanged.
  const std::string message = "a\xC0\x80" "b\xED\xA0\x80";
  // The literal is written in two pieces because b is a hex digit and would be read as part of the
  // escape before it. The text holds no zero byte, so it passes whole through c_str().
  raise("other", message);
  int32_t status = 0;
  morv1_checkexc(nullptr, &status);
  EXPECT_EQ(status, kBridge);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", message, kBridge}));
}

// With no exception pending, a given namecode is not looked at: no keyword is fetched from the
// list, and a status set earlier stays.
TEST_F(CheckexcTest, NothingPendingMeansOneQueryAndNoChange) {
  int32_t status = kTooMany;
  morv1_checkexc(&namecode_, &status);
  EXPECT_EQ(status, kTooMany);
  EXPECT_THAT(recording::events(), IsEmpty());
  EXPECT_THAT(list_calls(), IsEmpty());
}

}  // namespace
