// Storing single values and suggesting dynamic defaults.
#include <cstring>
#include <string>

#include "activation.h"
#include "bridge_test.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The value a routine hands over, for every type at once.
struct Value {
  // Four characters that count and eight blanks of padding, handed over with length 12. The
  // expected "AB c" shows that the inner blank stays and the padding goes.
  char text[12] = {'A', 'B', ' ', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  double d = -2.5;
  int32_t i = -7;
  int32_t l = 1;
  // Like -2.5, 0.25 has an exact binary form, so the host's toString gives back just these digits.
  float r = 0.25f;
};

struct PutRow {
  const char* name;
  // Each row's lambda picks the one member of Value that its routine reads, which gives ten
  // routines with differing arguments one signature. The lambdas capture nothing, as they must to
  // convert to a plain function pointer.
  void (*store)(const int32_t*, const Value*, int32_t*);
  // The setDynamic overloads share a name, so their entries carry the argument types, without the
  // return type; the put methods are told apart by name alone.
  const char* host_call;  // as the host parameter records it
  const char* jni_name;   // the method's name and signature in the JVM's words
  // Chooses between stored_dynamic and stored_value in held().
  bool dynamic;           // where the host keeps it
  std::string expected;   // what the host holds afterwards, as Class:text
  // The routine's own report when the parameter's class lacks the method. It comes last, after
  // those about the exception and the parameter.
  Report missing;
};

// googletest finds this by argument-dependent lookup, so a failing case shows the routine's name
// and not a dump of the row.
void PrintTo(const PutRow& row, std::ostream* os) { *os << row.name; }

// The last letter of each name stands for the type. AMethodMissingForOtherTypesOnlyFailsThose
// works out from it which rows should succeed, so a new row has to keep to that pattern.
const PutRow kRows[] = {
    {"put0c", [](const int32_t* n, const Value* v, int32_t* s) { morv_put0c_(n, v->text, s, 12); }, "putString",
     "putString(Ljava/lang/String;)V", false, "String:AB c",
     {"MRV_PUT0C_2", "MORV1_PUT0C: Can't find parameter putString() method.", STATUS_BRIDGE_ERROR}},
    {"put0d", [](const int32_t* n, const Value* v, int32_t* s) { morv_put0d_(n, &v->d, s); }, "putDouble",
     "putDouble(D)V", false, "Double:-2.5",
     {"MRV_PUT0D_2", "MORV1_PUT0D: Can't find parameter putDouble() method.", STATUS_BRIDGE_ERROR}},
    {"put0i", [](const int32_t* n, const Value* v, int32_t* s) { morv_put0i_(n, &v->i, s); }, "putInt",
     "putInt(I)V", false, "Integer:-7",
     {"MRV_PUT0I_2", "MORV1_PUT0I: Can't find parameter putInt() method.", STATUS_BRIDGE_ERROR}},
    {"put0l", [](const int32_t* n, const Value* v, int32_t* s) { morv_put0l_(n, &v->l, s); }, "putBoolean",
     "putBoolean(Z)V", false, "Boolean:true",
     {"MRV_PUT0L_2", "MORV1_PUT0L: Can't find parameter putBoolean() method.", STATUS_BRIDGE_ERROR}},
    {"put0r", [](const int32_t* n, const Value* v, int32_t* s) { morv_put0r_(n, &v->r, s); }, "putFloat",
     "putFloat(F)V", false, "Float:0.25",
     {"MRV_PUT0R_2", "MORV1_PUT0R: Can't find parameter putFloat() method.", STATUS_BRIDGE_ERROR}},
    {"def0c", [](const int32_t* n, const Value* v, int32_t* s) { morv_def0c_(n, v->text, s, 12); },
     "setDynamic(Ljava/lang/Object;)", "setDynamic(Ljava/lang/Object;)V", true, "String:AB c",
     {"MRV_DEF0C_2", "MORV1_DEF0C: Can't find parameter setDynamic() method.", STATUS_BRIDGE_ERROR}},
    {"def0d", [](const int32_t* n, const Value* v, int32_t* s) { morv_def0d_(n, &v->d, s); }, "setDynamic(D)",
     "setDynamic(D)V", true, "Double:-2.5",
     {"MRV_DEF0D_2", "MORV1_DEF0D: Can't find parameter setDynamic() method.", STATUS_BRIDGE_ERROR}},
    {"def0i", [](const int32_t* n, const Value* v, int32_t* s) { morv_def0i_(n, &v->i, s); }, "setDynamic(I)",
     "setDynamic(I)V", true, "Integer:-7",
     {"MRV_DEF0I_2", "MORV1_DEF0I: Can't find parameter setDynamic() method.", STATUS_BRIDGE_ERROR}},
    {"def0l", [](const int32_t* n, const Value* v, int32_t* s) { morv_def0l_(n, &v->l, s); }, "setDynamic(Z)",
     "setDynamic(Z)V", true, "Boolean:true",
     {"MRV_DEF0L_2", "MORV1_DEF0L: Can't find parameter setDynamic() method.", STATUS_BRIDGE_ERROR}},
    {"def0r", [](const int32_t* n, const Value* v, int32_t* s) { morv_def0r_(n, &v->r, s); }, "setDynamic(F)",
     "setDynamic(F)V", true, "Float:0.25",
     {"MRV_DEF0R_2", "MORV1_DEF0R: Can't find parameter setDynamic() method.", STATUS_BRIDGE_ERROR}},
};

class ScalarPutTest : public BridgeTest {
 protected:
  // The host's value as "Class:text", e.g. "Double:-2.5".
  std::string describe(jobject value) {
    // No JNI call may be made on a null object. The text has no colon, so it can't equal a row's
    // expected value.
    if (!value) return "<none>";
    jclass object_class = env()->FindClass("java/lang/Object");
    jclass class_class = env()->FindClass("java/lang/Class");
    // The exception check comes straight after the call, because most JNI functions may not be
    // called while an exception is pending.
    auto call = [&](jobject target, jclass klass, const char* method, const char* signature) {
      jobject result = env()->CallObjectMethod(target, env()->GetMethodID(klass, method, signature));
      EXPECT_FALSE(env()->ExceptionCheck());
      return result;
    };
    jobject klass = call(value, object_class, "getClass", "()Ljava/lang/Class;");
    // The simple name drops the package, so a java.lang.Double reads "Double" in the expected
    // texts.
    jstring name = static_cast<jstring>(call(klass, class_class, "getSimpleName", "()Ljava/lang/String;"));
    jstring text = static_cast<jstring>(call(value, object_class, "toString", "()Ljava/lang/String;"));
    EXPECT_FALSE(env()->ExceptionCheck());
    std::string result = jvm::text(name) + ":" + jvm::text(text);
    // The value passed in is released too: describe() takes over the caller's local reference,
    // which must not be used afterwards. The result was built above, while the strings were still
    // reachable.
    for (jobject ref : {static_cast<jobject>(object_class), static_cast<jobject>(class_class), klass,
                        static_cast<jobject>(name), static_cast<jobject>(text), value}) {
      env()->DeleteLocalRef(ref);
    }
    return result;
  }
  std::string held(const PutRow& row, int32_t namecode) {
    return describe(row.dynamic ? stored_dynamic(namecode) : stored_value(namecode));
  }
};

class ScalarPut : public ScalarPutTest, public ::testing::WithParamInterface<PutRow> {
 protected:
  void SetUp() override {
    ScalarPutTest::SetUp();
    // Namecodes follow the order of this list, starting at 1, so moving an entry changes what the
    // tests' fixed namecodes mean. The value tests use 1, and 5 is the parameter whose class lacks
    // the methods.
    activate({Param::unset("GOOD"),                       // 1
              Param::throwing("NUL", "null"),             // 2
              Param::throwing("ABO", "abort"),            // 3
              Param::throwing("THR", "other", "it broke"),  // 4
              Param::of_class("BARE", "BareParameter")});  // 5
  }
};

TEST_P(ScalarPut, TheValueReachesTheHost) {
  const Value value;
  int32_t status = 0;
  const int32_t namecode = 1;
  GetParam().store(&namecode, &value, &status);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(reports(), IsEmpty());
  // Exactly one call is allowed, so a routine that reached the right method but also called
  // another would fail here.
  EXPECT_THAT(parameter_calls(1), ElementsAre(GetParam().host_call));
  EXPECT_EQ(held(GetParam(), 1), GetParam().expected);
}

TEST_P(ScalarPut, WithTheStatusSetNothingIsCalled) {
  const Value value;
  // A status already set on entry has to come back unchanged, with neither the parameter list nor
  // the parameter touched.
  int32_t status = STATUS_TOO_MANY_VALUES;
  const int32_t namecode = 1;
  GetParam().store(&namecode, &value, &status);
  EXPECT_EQ(status, STATUS_TOO_MANY_VALUES);
  EXPECT_THAT(list_calls(), IsEmpty());
  EXPECT_THAT(parameter_calls(1), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TEST_P(ScalarPut, AnUnknownNamecodeGivesTheFetchReports) {
  const Value value;
  int32_t status = 0;
  // Namecodes start at 1, so 0 names no parameter. The fetch fails before a method is looked up,
  // which is why the row's own report is not expected.
  const int32_t namecode = 0;
  GetParam().store(&namecode, &value, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 0",
                                            STATUS_BRIDGE_ERROR}));
}

TEST_P(ScalarPut, AMissingMethodIsReportedWithTheParametersKeyword) {
  const Value value;
  int32_t status = 0;
  const int32_t namecode = 5;
  GetParam().store(&namecode, &value, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // The order matters: first the exception's own text, then the keyword of the parameter
  // concerned, then the routine's report.
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", no_such_method("BareParameter", GetParam().jni_name),
                                            STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CHECKEXC_3", "Error obtaining parameter BARE", STATUS_BRIDGE_ERROR},
                                     GetParam().missing));
  // The failed lookup leaves a NoSuchMethodError pending in the JVM; the routine has to clear it,
  // or the caller's next JNI call would run with it.
  EXPECT_FALSE(env()->ExceptionCheck());
}

TEST_P(ScalarPut, HostExceptionsBecomeStatusValues) {
  const std::vector<HostExceptionCase> cases = host_exception_cases();
  for (const HostExceptionCase& c : cases) {
    SCOPED_TRACE(c.namecode);
    // Each case is compared with the whole list of reports, so those of the case before have to go
    // first.
    recording::clear();
    const Value value;
    // A fresh zero for each case: with the last case's error still in it, the routine would return
    // without calling the host.
    int32_t status = 0;
    GetParam().store(&c.namecode, &value, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reports(), c.reports);
  }
}

TEST_P(ScalarPut, AMethodMissingForOtherTypesOnlyFailsThose) {
  // PartialParameter has putString, putInt, setDynamic(Object) and setDynamic(int) only.
  activate({{"P", "P", std::nullopt, "PartialParameter", {}}});
  const Value value;
  int32_t status = 0;
  const int32_t namecode = 1;
  GetParam().store(&namecode, &value, &status);
  const std::string name = GetParam().name;
  // For example, "put0i" ends in i and succeeds, while "def0d" ends in d and finds no
  // setDynamic(double).
  const bool present = name.back() == 'c' || name.back() == 'i';
  EXPECT_EQ(status, present ? 0 : STATUS_BRIDGE_ERROR);
  // Only the last report is compared; the ones before it describe the exception and the parameter,
  // which an earlier test checks.
  if (!present) EXPECT_EQ(reports().back(), GetParam().missing);
}

// The routine's name becomes the end of the test's name, as in
// TenRoutines/ScalarPut.TheValueReachesTheHost/put0c. googletest wants these names unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TenRoutines, ScalarPut, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PutRow>& info) { return std::string(info.param.name); });

class ScalarPutValues : public ScalarPutTest {
 protected:
  void SetUp() override {
    ScalarPutTest::SetUp();
    activate({Param::unset("X")});
  }
  std::string put_text(const std::string& fortran) {
    int32_t status = 0;
    const int32_t namecode = 1;
    // The length travels as a separate last argument, as Fortran passes it, so the text's end
    // comes from the size and not from a terminating NUL.
    morv_put0c_(&namecode, fortran.data(), &status, static_cast<morv_length>(fortran.size()));
    EXPECT_EQ(status, 0);
    return describe(stored_value(1));
  }
};

TEST_F(ScalarPutValues, TextLosesOnlyItsTrailingBlanks) {
  EXPECT_EQ(put_text("AB    "), "String:AB");
  EXPECT_EQ(put_text("  lead  "), "String:  lead");
  EXPECT_EQ(put_text("      "), "String:");
  EXPECT_EQ(put_text(""), "String:");
  // The two-byte UTF-8 characters have to come back as the same bytes, with only the blank
  // removed.
  EXPECT_EQ(put_text("\xC3\xA9t\xC3\xA9 "), "String:\xC3\xA9t\xC3\xA9");
}

TEST_F(ScalarPutValues, DoublesAndRealsCrossBitForBit) {
  const int32_t namecode = 1;
  jclass double_class = env()->FindClass("java/lang/Double");
  jclass float_class = env()->FindClass("java/lang/Float");
  jmethodID double_value = env()->GetMethodID(double_class, "doubleValue", "()D");
  jmethodID float_value = env()->GetMethodID(float_class, "floatValue", "()F");
  // A quiet NaN with a payload, negative zero, the smallest subnormal and negative infinity. The
  // bits are compared because == would fail for the NaN and would take -0.0 for 0.0.
  for (uint64_t bits : {0x7FF8000000000123ull, 0x8000000000000000ull, 0x0000000000000001ull, 0xFFF0000000000000ull}) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    int32_t status = 0;
    morv_put0d_(&namecode, &value, &status);
    jobject held = stored_value(1);
    const double back = env()->CallDoubleMethod(held, double_value);
    EXPECT_FALSE(env()->ExceptionCheck());
    env()->DeleteLocalRef(held);
    uint64_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    EXPECT_EQ(back_bits, bits) << std::hex << bits;
  }
  // Quiet NaNs only: a variadic float becomes a double on the way, which
  // quiets a signalling NaN on every platform.
  for (uint32_t bits : {0x7FC00123u, 0x80000000u, 0x00000001u, 0x7F800000u}) {
    // The same four kinds as for doubles, except that the infinity is positive. This loop goes
    // through def0r and the dynamic value, the one above through put0d and the stored value.
    float value;
    std::memcpy(&value, &bits, sizeof value);
    int32_t status = 0;
    morv_def0r_(&namecode, &value, &status);
    jobject held = stored_dynamic(1);
    const float back = env()->CallFloatMethod(held, float_value);
    EXPECT_FALSE(env()->ExceptionCheck());
    env()->DeleteLocalRef(held);
    uint32_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    EXPECT_EQ(back_bits, bits) << std::hex << bits;
  }
  env()->DeleteLocalRef(double_class);
  env()->DeleteLocalRef(float_class);
}

TEST_F(ScalarPutValues, LogicalsAsEachRoutineReadsThem) {
  struct Case {
    int32_t fortran;
    const char* dynamic;  // setDynamic gets the low 8 bits only
  };
  const int32_t namecode = 1;
  // 0x100 is 256, whose low 8 bits are all zero, so it reads as false although the integer is not
  // zero; 0x101 keeps its lowest bit and reads as true, and so does -1, whose low byte is 0xFF.
  for (const Case& c : std::vector<Case>{{1, "Boolean:true"}, {0, "Boolean:false"}, {-1, "Boolean:true"},
                                         {0x100, "Boolean:false"}, {0x101, "Boolean:true"}}) {
    SCOPED_TRACE(c.fortran);
    int32_t status = 0;
    morv_def0l_(&namecode, &c.fortran, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(describe(stored_dynamic(1)), c.dynamic);
  }
  for (int32_t fortran : {1, 0}) {
    int32_t status = 0;
    morv_put0l_(&namecode, &fortran, &status);
    EXPECT_EQ(describe(stored_value(1)), fortran ? "Boolean:true" : "Boolean:false");
  }
}

TEST_F(ScalarPutValues, TextWithoutMemoryIsNeverHandedOn) {
  struct Case {
    const char* what;
    void (*arm)();
    std::vector<Report> reports;
  };
  // A failed malloc raises nothing in the JVM, so only the routine reports it. A failed
  // NewStringUTF leaves an exception, whose text is reported first.
  const std::vector<Case> cases = {
      {"no copy", [] { inject::fail_malloc(inject::Module::brel); },
       {{"MRV_PUT0C_3", "MORV1_PUT0C: Out of memory", STATUS_BRIDGE_ERROR}}},
      {"no host string", [] { inject::fail_jni(inject::Jni::NewStringUTF); },
       {{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
        {"MRV_PUT0C_3", "MORV1_PUT0C: Out of memory", STATUS_BRIDGE_ERROR}}},
  };
  const int32_t namecode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recording::clear();
    clear_parameter_calls(1);
    inject::reset();
    inject::count_malloc(true);
    // Armed last, right before the call, so that the fault meets the routine and not the test's
    // own preparation.
    c.arm();
    int32_t status = 0;
    morv_put0c_(&namecode, "text", &status, 4);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_EQ(reports(), c.reports);
    EXPECT_THAT(parameter_calls(1), IsEmpty());  // putString never called
    // In the second case the copy of the text has already been made when the host string fails, so
    // the routine has to free it on that way out as well.
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0);
    EXPECT_FALSE(env()->ExceptionCheck());
  }
  recording::clear();
  inject::reset();
  inject::fail_malloc(inject::Module::brel);
  int32_t status = 0;
  morv_def0c_(&namecode, "text", &status, 4);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV_DEF0C_3", "MORV1_DEF0C: Out of memory", STATUS_BRIDGE_ERROR}));
}

TEST_F(ScalarPutValues, ManyStoresInOneSmallFrameHoldNoReferences) {
  // JNI promises room for only four local references in this frame, while the loops make 20000
  // times 10, or 200000, stores.
  ASSERT_EQ(env()->PushLocalFrame(4), 0);
  // Counted inside the new frame, so the comparison after the loops covers just what the stores
  // left behind.
  const int refs_before = jvm::local_refs();
  const Value value;
  const int32_t namecode = 1;
  for (int i = 0; i < 20000; ++i) {
    for (const PutRow& row : kRows) {
      int32_t status = 0;
      row.store(&namecode, &value, &status);
      ASSERT_EQ(status, 0);
    }
  }
  EXPECT_EQ(jvm::local_refs(), refs_before);
  // The null argument means that no object is carried over into the outer frame.
  env()->PopLocalFrame(nullptr);
}

}  // namespace
