// Reading single values of the five types.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A Fortran variable of any of the five types, as raw bytes, so that one
// table serves every routine. CHARACTER variables are 8 characters long.
struct Variable {
  unsigned char bytes[16];
  Variable() { std::memset(bytes, 0x5A, sizeof bytes); }
  bool untouched() const {
    for (unsigned char b : bytes) if (b != 0x5A) return false;
    return true;
  }
};

struct GetRow {
  const char* type;
  const char* getter;
  const char* signature;
  void (*get)(const int32_t*, Variable*, int32_t*);
  Report missing;
  bool writes_on_exception;  // the numeric types store what the call returned
};

void get_c(const int32_t* code, Variable* v, int32_t* status) {
  morv_get0c_(code, reinterpret_cast<char*>(v->bytes), status, 8);
}
void get_d(const int32_t* code, Variable* v, int32_t* status) {
  morv_get0d_(code, reinterpret_cast<double*>(v->bytes), status);
}
void get_i(const int32_t* code, Variable* v, int32_t* status) {
  morv_get0i_(code, reinterpret_cast<int32_t*>(v->bytes), status);
}
void get_l(const int32_t* code, Variable* v, int32_t* status) {
  morv_get0l_(code, reinterpret_cast<int32_t*>(v->bytes), status);
}
void get_r(const int32_t* code, Variable* v, int32_t* status) {
  morv_get0r_(code, reinterpret_cast<float*>(v->bytes), status);
}

void PrintTo(const GetRow& row, std::ostream* os) { *os << row.type; }

const GetRow kRows[] = {
    {"C", "getString", "()Ljava/lang/String;", get_c, {"MORV_GET0C1", "MORV_GET0C: Can't find parameter getString() method."}, false},
    {"D", "getDouble", "()D", get_d, {"MORV_GET0D2", "MORV_GET0D: Can't find parameter getDouble() method."}, true},
    {"I", "getInt", "()I", get_i, {"MORV_GET0I1", "MORV_GET0I: Can't find parameter getInt() method."}, true},
    {"L", "getBoolean", "()Z", get_l, {"MORV_GET0L1", "MORV_GET0L: Can't find parameter getBoolean() method."}, true},
    {"R", "getFloat", "()F", get_r, {"MORV_GET0R1", "MORV_GET0R: Can't find parameter getFloat() method."}, true},
};

class ScalarGet : public BridgeTest, public ::testing::WithParamInterface<GetRow> {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    activate({Param::with("GOOD", "1"),                 // 1
              Param::with("NUL", "!"),                  // 2
              Param::with("ABO", "!!"),                 // 3
              Param::throwing("THR", "other", "it broke"),  // 4
              Param::of_class("BARE", "BareParameter"),  // 5
              Param::unset("UNSET")});                  // 6
  }
};

TEST_P(ScalarGet, WithTheStatusSetNothingIsCalledOrWritten) {
  Variable v;
  int32_t status = STATUS_ABORT_VALUE;
  const int32_t namecode = 1;
  GetParam().get(&namecode, &v, &status);
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_TRUE(v.untouched());
  EXPECT_THAT(list_calls(), IsEmpty());
  EXPECT_THAT(parameter_calls(1), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TEST_P(ScalarGet, AnUnknownNamecodeGivesTheFetchReports) {
  Variable v;
  int32_t status = 0;
  const int32_t namecode = 40;
  GetParam().get(&namecode, &v, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_TRUE(v.untouched());
  EXPECT_THAT(reports(), ElementsAre(Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 40",
                                            STATUS_BRIDGE_ERROR}));
}

TEST_P(ScalarGet, AMissingGetterComesAfterTheLookupsMessage) {
  Variable v;
  int32_t status = 0;
  const int32_t namecode = 5;
  GetParam().get(&namecode, &v, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_TRUE(v.untouched());
  // The message is the JVM's own NoSuchMethodError text.
  const std::string message =
      no_such_method("BareParameter", std::string(GetParam().getter) + GetParam().signature);
  Report own = GetParam().missing;
  own.status = STATUS_BRIDGE_ERROR;
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", message, STATUS_BRIDGE_ERROR}, own));
  EXPECT_FALSE(env()->ExceptionCheck());
}

TEST_P(ScalarGet, HostExceptionsBecomeStatusValues) {
  std::vector<HostExceptionCase> cases = host_exception_cases();
  cases.push_back({6, STATUS_NULL_VALUE, {{"MRV1_CHECKEXC_1", "Null value (!) for parameter UNSET", STATUS_NULL_VALUE}}});
  for (const HostExceptionCase& c : cases) {
    SCOPED_TRACE(c.namecode);
    recording::clear();
    Variable v;
    int32_t status = 0;
    GetParam().get(&c.namecode, &v, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reports(), c.reports);
    if (GetParam().writes_on_exception) {
      EXPECT_FALSE(v.untouched());  // holds what the JNI call returned: zero
    } else {
      EXPECT_TRUE(v.untouched());
    }
  }
}

TEST_P(ScalarGet, AValueThatCannotBeReadAsTheTypeIsTheHostsError) {
  activate({Param::with("WORD", "not a number")});
  Variable v;
  int32_t status = 0;
  const int32_t namecode = 1;
  GetParam().get(&namecode, &v, &status);
  if (std::string(GetParam().type) == "C") {  // any value reads as text
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.bytes), 8), "not a nu");
    return;
  }
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_EQ(reports()[0].identifier, "MRV1_CHECKEXC_3a");
  EXPECT_THAT(reports()[0].text, ::testing::HasSubstr("WORD"));
  EXPECT_EQ(reports()[1], (Report{"MRV1_CHECKEXC_3", "Error obtaining parameter WORD", STATUS_BRIDGE_ERROR}));
}

TEST_P(ScalarGet, AGetterMissingForOtherTypesOnlyServesItsOwn) {
  // PartialParameter has getString and getInt and no other getter.
  activate({{"P", "P", std::nullopt, "PartialParameter", {}}});
  host_put(1, "putInt", "(I)V", 12);
  Variable v;
  int32_t status = 0;
  const int32_t namecode = 1;
  GetParam().get(&namecode, &v, &status);
  const std::string type = GetParam().type;
  if (type == "C" || type == "I") {
    EXPECT_EQ(status, 0);
  } else {
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_EQ(reports().back().identifier, GetParam().missing.identifier);
  }
}

INSTANTIATE_TEST_SUITE_P(FiveTypes, ScalarGet, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<GetRow>& info) { return std::string(info.param.type); });

class ScalarValues : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    activate({Param::unset("X")});
  }
};

TEST_F(ScalarValues, DoublesCrossBitForBit) {
  const uint64_t patterns[] = {0x7FF8000000000123ull, 0xFFF0000000000000ull, 0x7FF0000000000000ull,
                               0x8000000000000000ull, 0x0000000000000001ull, 0x7FEFFFFFFFFFFFFFull,
                               0x3FF0000000000000ull};
  const int32_t namecode = 1;
  for (uint64_t bits : patterns) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    host_put(1, "putDouble", "(D)V", value);
    double read = 0;
    int32_t status = 0;
    morv_get0d_(&namecode, &read, &status);
    ASSERT_EQ(status, 0);
    uint64_t read_bits;
    std::memcpy(&read_bits, &read, sizeof read);
    EXPECT_EQ(read_bits, bits) << std::hex << bits;
  }
}

TEST_F(ScalarValues, RealsCrossBitForBit) {
  // Quiet NaNs only: on 32-bit x86 a float result travels in an x87
  // register, which quiets a signalling NaN whatever the library does.
  const uint32_t patterns[] = {0x7FC00123u, 0xFF800000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0x3F800000u};
  const int32_t namecode = 1;
  for (uint32_t bits : patterns) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    host_put(1, "putFloat", "(F)V", static_cast<double>(value));
    float read = 0;
    int32_t status = 0;
    morv_get0r_(&namecode, &read, &status);
    ASSERT_EQ(status, 0);
    uint32_t read_bits;
    std::memcpy(&read_bits, &read, sizeof read);
    EXPECT_EQ(read_bits, bits) << std::hex << bits;
  }
}

TEST_F(ScalarValues, IntegersAndLogicals) {
  const int32_t namecode = 1;
  for (int32_t value : {0, 1, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    host_put(1, "putInt", "(I)V", value);
    int32_t read = 12345;
    int32_t status = 0;
    morv_get0i_(&namecode, &read, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read, value);
  }
  for (bool value : {true, false}) {
    host_put(1, "putBoolean", "(Z)V", static_cast<jboolean>(value));
    int32_t read = 0x7F7F7F7F;
    int32_t status = 0;
    morv_get0l_(&namecode, &read, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read, value ? 1 : 0);
  }
}

TEST_F(ScalarValues, TextIsCutOrBlankFilledToTheVariable) {
  struct Case {
    std::string host;
    std::size_t length;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"HELLO", 3, "HEL"}, {"HELLO", 8, "HELLO   "}, {"", 4, "    "}, {"A", 1, "A"},
      {"HELLO", 0, ""},    {"  x ", 6, "  x   "},   {"\xC3\xA9t\xC3\xA9", 6, "\xC3\xA9t\xC3\xA9 "},
  };
  const int32_t namecode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    jstring text = env()->NewStringUTF(c.host.c_str());
    host_put(1, "putString", "(Ljava/lang/String;)V", text);
    env()->DeleteLocalRef(text);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    int32_t status = 0;
    morv_get0c_(&namecode, buffer, &status, static_cast<morv_length>(c.length));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(buffer, c.length), c.expected);
    EXPECT_EQ(buffer[c.length], '#');  // nothing past the variable
  }
}

TEST_F(ScalarValues, TextThatCannotBeHadLeavesTheVariableAlone) {
  activate({Param::of_class("NS", "NullParameter"), Param::with("T", "text")});
  struct Case {
    const char* what;
    int32_t namecode;
    void (*arm)();
    Report report;
  };
  const std::vector<Case> cases = {
      {"null string", 1, [] {},
       {"MORV_GET0C2", "MORV_GET0C: Parameter getString() method gave no string.", STATUS_BRIDGE_ERROR}},
      {"no characters", 2, [] { inject::fail_jni(inject::Jni::GetStringUTFChars); },
       {"MORV_GET0C3", "MORV_GET0C: Out of memory", STATUS_BRIDGE_ERROR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording::clear();
    inject::reset();
    c.arm();
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    int32_t status = 0;
    morv_get0c_(&c.namecode, buffer, &status, 6);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_THAT(reports(), ElementsAre(c.report));
    EXPECT_EQ(std::string(buffer, 8), "########");
    EXPECT_FALSE(env()->ExceptionCheck());
  }
}

TEST_F(ScalarValues, AMillionReadsInOneFrameHoldNoReferences) {
  host_put(1, "putInt", "(I)V", 7);
  ASSERT_EQ(env()->PushLocalFrame(4), 0);
  const int refs_before = jvm::local_refs();
  const int32_t namecode = 1;
  int64_t sum = 0;
  for (int i = 0; i < 1000000; ++i) {
    int32_t value = 0;
    int32_t status = 0;
    morv_get0i_(&namecode, &value, &status);
    sum += value;
  }
  EXPECT_EQ(jvm::local_refs(), refs_before);  // every reference of every call deleted
  env()->PopLocalFrame(nullptr);
  EXPECT_EQ(sum, 7000000);
}

}  // namespace
