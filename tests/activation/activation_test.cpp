// Activation and deactivation against the real host classes.
#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Keeps just the kinds, in the order recorded, so that a test can check the sequence of host calls
// apart from their values.
std::vector<std::string> event_kinds() {
  std::vector<std::string> kinds;
  for (const auto& event : recording::events()) kinds.push_back(event.kind);
  return kinds;
}

// Calls morv_activ directly, so that a test can choose the incoming status, see the outgoing one
// and let the activation fail.
class ActivationTest : public BridgeTest {
 protected:
  jobject new_messages() {
    jclass klass = jvm::host_class("Msg");
    return env()->NewObject(klass, env()->GetMethodID(klass, "<init>", "()V"));
  }
  // A list whose size() answers as told (-1: it throws).
  jobject faulty_list(int size, const char* get_mode = "normal") {
    // The get mode decides how the list's get behaves, while the find mode stays normal. Both
    // strings are local references and are released once the constructor has run.
    jclass klass = jvm::host_class("FaultyList");
    jmethodID ctor = env()->GetMethodID(klass, "<init>", "(ILjava/lang/String;ILjava/lang/String;)V");
    jstring mode = env()->NewStringUTF(get_mode);
    jstring find_mode = env()->NewStringUTF("normal");
    jobject list = env()->NewObject(klass, ctor, size, mode, 0, find_mode);
    env()->DeleteLocalRef(mode);
    env()->DeleteLocalRef(find_mode);
    return list;
  }
  // Activates over the list; the plan is armed only after the harness has
  // made its own JNI calls, so that it hits the library's.
  void activ(jobject list, int32_t* status, void (*arm)() = [] {}) {
    list_ = list;
    messages_ = new_messages();
    inject::reset();
    arm();
    morv_activ(env(), nullptr, list_, messages_, status);
    active_ = true;
  }
};

TEST_F(ActivationTest, StoresTheStateAndCachesBothClasses) {
  jobject list = new_list({Param::with("A", "1"), Param::with("B", "2"), Param::with("C", "3")});
  int32_t status = 0;
  activ(list, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(parenv, env());
  EXPECT_TRUE(env()->IsSameObject(plist, list));
  EXPECT_TRUE(env()->IsSameObject(msg, messages_));
  EXPECT_EQ(plistSize, 4);  // three parameters and the reserved entry 0
  EXPECT_TRUE(env()->IsSameObject(ParameterList, jvm::host_class("ParameterList")));
  EXPECT_TRUE(env()->IsSameObject(Msg, jvm::host_class("Msg")));
  // Activation fetches just the two classes above; these entries stay empty until a call first
  // needs them.
  EXPECT_EQ(Parameter, nullptr);
  EXPECT_EQ(get, nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_THAT(event_kinds(), ElementsAre("haldStart"));
}

// Zero is the one returned size that counts as a failure. The report is worded as a missing method
// although size() was found and called.
TEST_F(ActivationTest, AnEmptyListFailsTheActivation) {
  int32_t status = 0;
  activ(faulty_list(0), &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(plistSize, 0);
  EXPECT_THAT(reports(), ElementsAre(Report{"MORV1_ACTIV2", "MORV1_ACTIV: Can't find ParameterList size method.",
                                            STATUS_BRIDGE_ERROR}));
}

// The exception leaves the size at 0, so the report of the empty list follows here as well, after
// the one that carries the exception's own message.
TEST_F(ActivationTest, ASizeThatRaisesReportsTheHostMessageFirst) {
  int32_t status = 0;
  activ(faulty_list(-1), &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(plistSize, 0);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", "size failed", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_ACTIV2", "MORV1_ACTIV: Can't find ParameterList size method.",
                                 STATUS_BRIDGE_ERROR}));
}

// The check is for zero and not for a sign, so -7 is stored unchanged and nothing is reported.
TEST_F(ActivationTest, ANegativeSizeCompletesTheActivation) {
  int32_t status = 0;
  activ(faulty_list(-7), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(plistSize, -7);
  EXPECT_THAT(reports(), IsEmpty());
}

// Unlike calls that return at once on a set status, activation does all its work and hands the
// caller's status back untouched, even though every step succeeds.
TEST_F(ActivationTest, AStatusAlreadySetDoesNotStopIt) {
  int32_t status = STATUS_ABORT_VALUE;
  activ(new_list({Param::with("A", "1")}), &status);
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_EQ(plistSize, 2);
  EXPECT_NE(ParameterList, nullptr);
  EXPECT_NE(Msg, nullptr);
  EXPECT_THAT(reports(), IsEmpty());
}

// When the lookup fails, size() is not called and plistSize is not written: it stays 3 from the
// first list, though the second would give 2. A size() that throws sets it to 0 instead.
TEST_F(ActivationTest, AMissingSizeMethodKeepsThePreviousSize) {
  int32_t status = 0;
  activ(new_list({Param::with("A", "1"), Param::with("B", "2")}), &status);
  ASSERT_EQ(plistSize, 3);
  // Drops what the first activation recorded, so that the reports below belong to the second
  // alone.
  recording::clear();
  status = 0;
  activ(new_list({Param::with("A", "1")}), &status, [] { inject::fail_jni(inject::Jni::GetMethodID); });
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(plistSize, 3);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", "size", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_ACTIV1", "MORV1_ACTIV: Can't find ParameterList.size() method.",
                                 STATUS_BRIDGE_ERROR}));
}

// The list class is the first FindClass of an activation and Msg the second. Losing the first
// skips the size but not the search for Msg, and each failed step adds its report: the exception's
// text, the class, then the method.
TEST_F(ActivationTest, AMissingListClassMeansNoSizeLookup) {
  int32_t status = 0;
  activ(new_list({Param::with("A", "1")}), &status, [] { inject::fail_jni(inject::Jni::FindClass, 1); });
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(ParameterList, nullptr);
  EXPECT_NE(Msg, nullptr);
  EXPECT_THAT(list_calls(), IsEmpty());  // size() was never asked
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", MORV_HOST_PACKAGE_PREFIX "ParameterList", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class ParameterList",
                                 STATUS_BRIDGE_ERROR},
                          Report{"MORV1_ACTIV1", "MORV1_ACTIV: Can't find ParameterList.size() method.",
                                 STATUS_BRIDGE_ERROR}));
}

// The host's message carries the full name with the package prefix, while the library's own report
// has just the simple name. The list's size is still read: one parameter and entry 0 make 2.
TEST_F(ActivationTest, AMissingMsgClassIsReportedByItsSimpleName) {
  int32_t status = 0;
  activ(new_list({Param::with("A", "1")}), &status, [] { inject::fail_jni(inject::Jni::FindClass, 2); });
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(Msg, nullptr);
  EXPECT_EQ(plistSize, 2);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", MORV_HOST_PACKAGE_PREFIX "Msg", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class Msg", STATUS_BRIDGE_ERROR}));
}

// Fills each cache through the call that uses it, then activates again. A class or method kept
// from the earlier activation would show up as a non-null entry.
TEST_F(ActivationTest, ANewActivationEmptiesEveryCache) {
  activate({Param::with("A", "1")});
  int32_t status = 0;
  morv::LocalRef<jobject> parameter(morv1_getParameter(1, &status));
  ASSERT_NE(get, nullptr);
  morv1_getParameterIsMethod("isSet", &status);
  ASSERT_NE(Parameter, nullptr);
  // An abort exception fills both exception caches in one go, because checkexc tries the
  // null-value class first and goes on to the abort class when that does not match.
  env()->ThrowNew(jvm::host_class("ParameterAbortException"), "abort");
  const int32_t namecode = 1;
  morv1_checkexc(&namecode, &status);
  ASSERT_NE(ParameterNullException, nullptr);
  ASSERT_NE(ParameterAbortException, nullptr);

  // checkexc has left its abort status here, and activation would keep it.
  status = 0;
  activ(new_list({Param::with("A", "1")}), &status);
  EXPECT_EQ(Parameter, nullptr);
  EXPECT_EQ(ParameterNullException, nullptr);
  EXPECT_EQ(ParameterAbortException, nullptr);
  EXPECT_EQ(get, nullptr);
  EXPECT_EQ(out, nullptr);

  // Starts the call counts again, so that the single GetMethodID counted below is the one made by
  // getParameter.
  inject::reset();
  morv::LocalRef<jobject> again(morv1_getParameter(1, &status));
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 1);  // get is looked up anew
}

TEST_F(ActivationTest, DeactivationWithStatusZeroMakesNoReport) {
  // The base's activate leaves no haldStart among the events, so the sequence below is that of the
  // deactivation alone.
  activate({Param::with("A", "1")});
  int32_t status = 0;
  morv_deact(&status);
  // The test has deactivated by itself, so the fixture's flag must say so.
  active_ = false;
  EXPECT_EQ(status, 0);
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_THAT(event_kinds(), ElementsAre("haldStop", "tune", "rlse"));
  // The sequence checked above makes index 1 the tune event; both checks change together if the
  // order does.
  const auto& tune = recording::events()[1];
  EXPECT_EQ(tune.identifier, "MSGDEF");
  EXPECT_EQ(tune.value, 1);
}

// The report, seen as facer and rep, must come before haldStop. Deactivation only reads the
// status: it passes it on to haldStop and leaves the caller's value as it was.
TEST_F(ActivationTest, DeactivationReportsABadFinalStatusBeforeStopping) {
  activate({Param::with("A", "1")});
  int32_t status = STATUS_NULL_VALUE;
  morv_deact(&status);
  active_ = false;
  EXPECT_EQ(status, STATUS_NULL_VALUE);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV_DEACT_1", "Application exit status STATUS_NULL_VALUE",
                                            STATUS_NULL_VALUE}));
  EXPECT_THAT(event_kinds(), ElementsAre("facer", "rep", "haldStop", "tune", "rlse"));
  EXPECT_EQ(recording::events()[2].value, STATUS_NULL_VALUE);  // haldStop gets the final status
  EXPECT_NE(plist, nullptr);  // the state stays in place
}

}  // namespace
