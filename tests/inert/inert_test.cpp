// The routines without effect, called as Fortran calls them (inert_calls.f)
// and with argument lists that no routine could read.
#include <cstdint>

#include "activation.h"
#include "bridge_test.h"

using ::testing::IsEmpty;

extern "C" void inertc_(const int32_t* status, int32_t* changes);

namespace {

int jni_calls() {
  int total = 0;
  for (int f = 0; f < static_cast<int>(inject::Jni::count); ++f) total += inject::calls(static_cast<inject::Jni>(f));
  return total;
}

// The activation state, emptied to how it is at load and put back after.
class NoActivation {
 public:
  NoActivation()
      : env_(parenv), list_(plist), msg_(msg), size_(plistSize), list_class_(ParameterList), msg_class_(Msg),
        parameter_class_(Parameter), get_(get), out_(out) {
    parenv = nullptr;
    plist = msg = nullptr;
    plistSize = 0;
    ParameterList = Msg = Parameter = nullptr;
    get = out = nullptr;
  }
  ~NoActivation() {
    parenv = env_;
    plist = list_;
    msg = msg_;
    plistSize = size_;
    ParameterList = list_class_;
    Msg = msg_class_;
    Parameter = parameter_class_;
    get = get_;
    out = out_;
  }

 private:
  JNIEnv* env_;
  jobject list_, msg_;
  int32_t size_;
  jclass list_class_, msg_class_, parameter_class_;
  jmethodID get_, out_;
};

class Inert : public BridgeTest {
 protected:
  // Calls all 49 from Fortran with a status of 0 and one already set.
  void call_from_fortran() {
    for (int32_t status : {0, int32_t{STATUS_NULL_VALUE}, -1}) {
      SCOPED_TRACE(status);
      int32_t changes = -1;
      inertc_(&status, &changes);
      EXPECT_EQ(changes, 0);
    }
  }
  void expect_nothing_happened() {
    EXPECT_EQ(jni_calls(), 0);
    EXPECT_THAT(recording::events(), IsEmpty());
  }
};

TEST_F(Inert, FromFortranWithoutAnyActivation) {
  {
    // Any use of the state or the JVM would now fail at once.
    NoActivation none;
    call_from_fortran();
  }
  expect_nothing_happened();
}

TEST_F(Inert, FromFortranWhileActiveAndAfterDeactivation) {
  activate({Param::with("A", "1")});
  call_from_fortran();
  expect_nothing_happened();
  EXPECT_THAT(list_calls(), IsEmpty());
  EXPECT_THAT(parameter_calls(1), IsEmpty());
  EXPECT_THAT(message_lines(), IsEmpty());

  int32_t status = 0;
  morv_deact(&status);
  active_ = false;
  recording::clear();
  inject::reset();
  call_from_fortran();
  expect_nothing_happened();
}

// Nothing is read: not even a status pointer, a hidden length, or any
// argument at all. Each is called with none, with null pointers, and with
// more arguments than any Fortran list.
TEST_F(Inert, NoArgumentIsRead) {
  activate({Param::with("A", "1")});
  int32_t status = STATUS_ABORT_VALUE;
  double value = 2.5;
  char text[4] = {'a', 'b', 'c', 'd'};
#define MORV_CALL_ODDLY(name)                                                          \
  name();                                                                              \
  name(nullptr);                                                                       \
  name(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);        \
  name(&status, &value, text, 1.0, 7, -1, static_cast<morv_length>(4), &status, 0.5f); \
  name(reinterpret_cast<int32_t*>(8), static_cast<morv_length>(-1));
  {
    NoActivation none;
    MORV_INERT_ROUTINES(MORV_CALL_ODDLY)
  }
  MORV_INERT_ROUTINES(MORV_CALL_ODDLY)
#undef MORV_CALL_ODDLY
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(std::string(text, 4), "abcd");
  expect_nothing_happened();
  EXPECT_THAT(list_calls(), IsEmpty());
}

}  // namespace
