// A million calls inside one native call and one small local frame, under
// -Xcheck:jni: no local reference may be left behind, no value may drift,
// and no warning may appear (CTest fails the run on any).
#include "soak_loops.h"

#include "bridge_test.h"

namespace {

struct SoakCase {
  soak::Loop loop;
  long calls;
};

void PrintTo(const SoakCase& c, std::ostream* os) { *os << soak::name_of(c.loop); }

// A million calls of each; the array loops cross 1000 elements per call.
const SoakCase kCases[] = {
    {soak::Loop::get0i, 1000000},  {soak::Loop::get0c, 1000000}, {soak::Loop::get1i, 1000000},
    {soak::Loop::put1i, 1000000},   {soak::Loop::write, 1000000}, {soak::Loop::getkey, 1000000},
};

class Soak : public BridgeTest, public ::testing::WithParamInterface<SoakCase> {
 protected:
  static constexpr jint kSoakFrame = 8;

  void SetUp() override {
    BridgeTest::SetUp();
    jobject list = nullptr, messages = nullptr;
    std::string error;
    ASSERT_TRUE(soak::make_host(env(), MORV_HOST_PACKAGE_PREFIX, &list, &messages, &error)) << error;
    activate_with(list, messages);
  }

  int host_int(jobject object, const char* method) {
    jclass klass = env()->GetObjectClass(object);
    const jint answer = env()->CallIntMethod(object, env()->GetMethodID(klass, method, "()I"));
    EXPECT_FALSE(env()->ExceptionCheck()) << jvm::take_exception();
    env()->DeleteLocalRef(klass);
    return answer;
  }
};

TEST_P(Soak, ManyCallsInOneSmallFrameLeaveNothingBehind) {
  const SoakCase& c = GetParam();

  ASSERT_EQ(env()->PushLocalFrame(kSoakFrame), 0);
  // The checked JNI does not warn of a frame's growth here: counted
  // instead, after a first thousand calls too, so that a leak fails fast.
  const int refs_before = jvm::local_refs();
  const soak::Outcome first = soak::run(c.loop, 1000);
  const int refs_after_first = jvm::local_refs();
  const std::string first_unpaired = inject::unpaired();
  const soak::Outcome outcome = refs_after_first == refs_before && first.status == 0 && first_unpaired.empty()
                                    ? soak::run(c.loop, c.calls - first.calls)
                                    : soak::Outcome{};
  EXPECT_EQ(refs_after_first, refs_before);
  EXPECT_EQ(jvm::local_refs(), refs_before);
  env()->PopLocalFrame(nullptr);
  // A string's characters or an array's elements kept on each call leak
  // inside the JVM, where neither the checked JNI nor the frame sees them.
  EXPECT_EQ(first_unpaired, "");
  EXPECT_EQ(inject::unpaired(), "");

  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(first.calls + outcome.calls, c.calls);
  EXPECT_TRUE(first.values_right && outcome.values_right);
  EXPECT_THAT(reports(), ::testing::IsEmpty());
  if (c.loop == soak::Loop::get0c) {
    jobject fresh = host_parameter(soak::kFreshText);
    EXPECT_EQ(host_int(fresh, "getCallCount"), c.calls);
    env()->DeleteLocalRef(fresh);
  }
  if (c.loop == soak::Loop::write) EXPECT_EQ(host_int(messages_, "getCount"), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Loops, Soak, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(soak::name_of(info.param.loop)); });

}  // namespace
