// Finding classes, parameter objects and keywords.
#include <cstring>
#include <string>

#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Namecode 1 is an ordinary parameter with the keyword AB; namecode 2 is one whose keyword is
// null, which getkey must cope with.
class HostAccessTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    activate({Param::with("AB", "1"), Param::of_class("NUL", "NullParameter")});
  }
};

// A filled cache is trusted without comparing names: it holds Parameter while another, unknown
// class is asked for, and still no lookup is made.
TEST_F(HostAccessTest, GetClassWithAFilledCacheMakesNoCallWhateverTheStatus) {
  jclass cache = jvm::host_class("Parameter");
  int32_t status = STATUS_NULL_VALUE;
  morv1_getClass("NoSuchClass", &cache, &status);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 0);
  EXPECT_EQ(status, STATUS_NULL_VALUE);
  EXPECT_THAT(reports(), IsEmpty());
}

// getClass does not test the status, unlike getObjectClass and getParameter. A successful lookup
// leaves the earlier status in place instead of clearing it.
TEST_F(HostAccessTest, GetClassWithAnEmptyCacheLooksUpEvenWithTheStatusSet) {
  jclass cache = nullptr;
  int32_t status = STATUS_ABORT_VALUE;
  morv1_getClass("ArrayParameterValue", &cache, &status);
  EXPECT_TRUE(env()->IsSameObject(cache, jvm::host_class("ArrayParameterValue")));
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_THAT(reports(), IsEmpty());
  // The cache here is the test's own variable, so the test has to release the reference that
  // getClass put in it.
  env()->DeleteLocalRef(cache);
}

// A failed lookup leaves the cache null, so a later call would search again.
TEST_F(HostAccessTest, GetClassReportsAMissingClassByItsSimpleName) {
  jclass cache = nullptr;
  int32_t status = 0;
  morv1_getClass("NoSuchClass", &cache, &status);
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", MORV_HOST_PACKAGE_PREFIX "NoSuchClass", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class NoSuchClass",
                                 STATUS_BRIDGE_ERROR}));
}

// A name of 4000 characters must reach the report uncut, so neither the lookup nor the report may
// rely on a short fixed buffer.
TEST_F(HostAccessTest, GetClassTakesASimpleNameOfAnyLength) {
  const std::string long_name(4000, 'Q');
  jclass cache = nullptr;
  int32_t status = 0;
  morv1_getClass(long_name.c_str(), &cache, &status);
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  ASSERT_FALSE(reports().empty());
  // Checks the last report, because the one of the host's exception comes before it.
  EXPECT_EQ(reports().back(), (Report{"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class " + long_name,
                                      STATUS_BRIDGE_ERROR}));
}

// The name with its package prefix is built in allocated memory. Without that there is nothing to
// look up, so no JNI call is made, no exception arises and only the library's own report appears.
TEST_F(HostAccessTest, GetClassWithoutMemoryForTheNameFailsWithItsReport) {
  inject::fail_malloc(inject::Module::morv);
  jclass cache = nullptr;
  int32_t status = 0;
  morv1_getClass("Parameter", &cache, &status);
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 0);
  EXPECT_THAT(reports(), ElementsAre(Report{"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class Parameter",
                                            STATUS_BRIDGE_ERROR}));
}

// A set status stops the call before it reaches JNI; null then means "not tried", and no report is
// added to the earlier failure.
TEST_F(HostAccessTest, GetObjectClassDoesNothingWithTheStatusSet) {
  int32_t status = STATUS_NULL_VALUE;
  EXPECT_EQ(morv1_getObjectClass(list_, &status), nullptr);
  EXPECT_EQ(inject::calls(inject::Jni::GetObjectClass), 0);
  EXPECT_EQ(status, STATUS_NULL_VALUE);
}

// This failure leaves no exception with a message, so a single report appears where a failed class
// or method lookup gives two.
TEST_F(HostAccessTest, GetObjectClassFailureIsReported) {
  inject::fail_jni(inject::Jni::GetObjectClass);
  int32_t status = 0;
  EXPECT_EQ(morv1_getObjectClass(list_, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(Report{"MORV_GETOBJECTCLASS", "MORV_GETOBJECTCLASS: Can't find Object class.",
                                            STATUS_BRIDGE_ERROR}));
}

TEST_F(HostAccessTest, GetParameterGivesTheObjectAndCachesGet) {
  int32_t status = 0;
  // getParameter returns a local reference that the caller must release; LocalRef does so at the
  // end of the scope.
  morv::LocalRef<jobject> parameter(morv1_getParameter(1, &status));
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(parameter);
  morv::LocalRef<jobject> expected(host_parameter(1));
  // Two references to one object may differ as pointers, so they are compared through JNI.
  EXPECT_TRUE(env()->IsSameObject(parameter.get(), expected.get()));
  EXPECT_NE(get, nullptr);
  // Clears the count of the first call's lookup, so that zero below shows that the method came
  // from the cache.
  inject::reset();
  morv::LocalRef<jobject> again(morv1_getParameter(1, &status));
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 0);
}

// The status is tested before anything else: not even the method get is looked up, as its cache
// stays null.
TEST_F(HostAccessTest, GetParameterWithTheStatusSetMakesNoHostCall) {
  int32_t status = STATUS_ABORT_VALUE;
  EXPECT_EQ(morv1_getParameter(1, &status), nullptr);
  EXPECT_EQ(get, nullptr);
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_THAT(list_calls(), IsEmpty());
}

// Covers the reserved entry 0, a number past the end and a negative one. All three fail alike, and
// the report shows the number as it was given, sign included.
TEST_F(HostAccessTest, GetParameterOfAnUnknownNamecodeNamesIt) {
  for (int32_t namecode : {0, 99, -3}) {
    recording::clear();
    // A fresh status for each number, since one left from the round before would make the call
    // return at once without a report.
    int32_t status = 0;
    EXPECT_EQ(morv1_getParameter(namecode, &status), nullptr);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_THAT(reports(), ElementsAre(Report{"MORV1_GETPARAMETER1",
                                              "MORV1_GETPARAMETER: Can't get parameter id " + std::to_string(namecode),
                                              STATUS_BRIDGE_ERROR}));
  }
}

// A failed lookup is not remembered: get stays null, so the next call tries again and succeeds
// once the injected failure is used up.
TEST_F(HostAccessTest, GetParameterWithAMissingGetLooksAgainNextTime) {
  inject::fail_jni(inject::Jni::GetMethodID);
  int32_t status = 0;
  EXPECT_EQ(morv1_getParameter(1, &status), nullptr);
  EXPECT_EQ(get, nullptr);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", "get", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't find ParameterList.get()",
                                 STATUS_BRIDGE_ERROR}));
  // Without this the second call would return null because of the old status, before it looked
  // anything up.
  status = 0;
  morv::LocalRef<jobject> parameter(morv1_getParameter(1, &status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(parameter);
}

TEST_F(HostAccessTest, GetParameterReportsTheHostsExceptionFirst) {
  // The function literal is called on the spot to build a list whose get throws, and new_list
  // receives the result. The mode must be "throw" here; the find mode stays normal.
  activate_with(new_list({Param::with("A", "1")}, [&] {
                  jclass klass = jvm::host_class("FaultyList");
                  jmethodID ctor = env()->GetMethodID(klass, "<init>", "(ILjava/lang/String;ILjava/lang/String;)V");
                  jstring mode = env()->NewStringUTF("throw");
                  jstring find = env()->NewStringUTF("normal");
                  return env()->NewObject(klass, ctor, 5, mode, 0, find);
                }()),
                messages_);
  int32_t status = 0;
  EXPECT_EQ(morv1_getParameter(1, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // The exception's text is reported before the library's own line, so a reader of the log meets
  // the cause first.
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "get failed", STATUS_BRIDGE_ERROR},
                                     Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 1",
                                            STATUS_BRIDGE_ERROR}));
}

// The query is found although a status is set, and that status survives. The call also fills the
// Parameter class cache, which it needs for the lookup.
TEST_F(HostAccessTest, GetParameterIsMethodFindsABooleanQuery) {
  int32_t status = STATUS_NULL_VALUE;
  EXPECT_NE(morv1_getParameterIsMethod("isSet", &status), nullptr);
  EXPECT_EQ(status, STATUS_NULL_VALUE);  // it does not test the status
  EXPECT_NE(Parameter, nullptr);
  EXPECT_THAT(reports(), IsEmpty());
}

// A missing method raises an exception whose message is the method's name; checkexc reports that
// first, and the library's line adds the class.
TEST_F(HostAccessTest, GetParameterIsMethodReportsAMissingQuery) {
  int32_t status = 0;
  EXPECT_EQ(morv1_getParameterIsMethod("isNoSuchThing", &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", "isNoSuchThing", STATUS_BRIDGE_ERROR},
                          Report{"MORV1_GETPARAMETERISMETHOD1",
                                 "MORV1_GETPARAMETERISMEYHOD: Can't find Parameter.isNoSuchThing()",
                                 STATUS_BRIDGE_ERROR}));
}

// The keyword is copied into malloc's memory, which is why std::free releases it. The copy ends
// with a NUL: two letters and the terminator make 3 bytes.
TEST_F(HostAccessTest, GetkeyGivesACopyThatTheCallerFrees) {
  int32_t status = 0;
  char* keyword = morv1_getkey(1, &status);
  ASSERT_NE(keyword, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(keyword, "AB");
  EXPECT_EQ(std::strlen(keyword) + 1, 3u);
  std::free(keyword);
}

// Every failure gives null and the bridge status, but not each one is reported: a null keyword,
// missing characters and missing memory show in the status alone.
TEST_F(HostAccessTest, GetkeyFailures) {
  struct Case {
    const char* what;
    int32_t namecode;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*arm)();
    std::vector<Report> expected;
  };
  // The order of the cases matters. The unknown namecode makes getkey look up and cache the list's
  // get, so the GetMethodID that fails in the second case is the one for getKeyword. Placed first,
  // that case would fail on get and give other reports.
  const std::vector<Case> cases = {
      {"unknown namecode", 42, [] {},
       {{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 42", STATUS_BRIDGE_ERROR}}},
      {"no getKeyword", 1, [] { inject::fail_jni(inject::Jni::GetMethodID); },
       {{"MRV1_CHECKEXC_3a", "getKeyword", STATUS_BRIDGE_ERROR},
        {"MORV1_GETKEY1", "MORV1_GETKEY: Can't find parameter getKeyword() method.", STATUS_BRIDGE_ERROR}}},
      {"null keyword", 2, [] {}, {}},
      {"no characters", 1, [] { inject::fail_jni(inject::Jni::GetStringUTFChars); }, {}},
      {"no memory", 1, [] { inject::fail_malloc(inject::Module::morv); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording::clear();
    // Removes a plan that the previous case may have left unused, before the next one is armed.
    inject::reset();
    c.arm();
    int32_t status = 0;
    EXPECT_EQ(morv1_getkey(c.namecode, &status), nullptr);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_EQ(reports(), c.expected);
    EXPECT_FALSE(env()->ExceptionCheck());
  }
}

// A null result with a status that was already set adds no report and makes no call to the list,
// so callers can chain these calls and check the status once at the end.
TEST_F(HostAccessTest, GetkeyWithTheStatusSetGivesNothing) {
  int32_t status = STATUS_ABORT_VALUE;
  EXPECT_EQ(morv1_getkey(1, &status), nullptr);
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_THAT(list_calls(), IsEmpty());
}

}  // namespace
