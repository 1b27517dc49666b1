// The host arrays and ArrayParameterValue objects built from memory.
#include <cinttypes>
#include <cstdio>

#include "array_builders.h"
#include "array_types.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace arrays {
namespace {

// Checks the morv1 functions that size arrays, build Java arrays from C memory and wrap them in
// ArrayParameterValue objects. Two tables drive most tests: kElementRows describes the array
// builders, and kValueRows the value builders, reusing the former's samples and readers. Tests
// make a chosen JNI call fail through inject, then compare the returned object, the status, the
// recorded reports and the number of local references. Sizes wrap at 32 bits: 65536 * 65537 is
// 2^32 + 65536, which leaves 65536.
TEST(ArraySize, IsTheWrappingProductOfTheDimensions) {
  const int32_t none[] = {7};
  EXPECT_EQ(morv1_arrsize(0, none), 0);
  EXPECT_EQ(morv1_arrsize(-1, none), 0);
  const int32_t five[] = {5};
  EXPECT_EQ(morv1_arrsize(1, five), 5);
  const int32_t cube[] = {2, 3, 4};
  EXPECT_EQ(morv1_arrsize(3, cube), 24);
  EXPECT_EQ(morv1_arrsize(2, cube), 6);  // only the first that many
  const int32_t with_zero[] = {3, 0};
  EXPECT_EQ(morv1_arrsize(2, with_zero), 0);
  const int32_t negative[] = {-2, 3};
  EXPECT_EQ(morv1_arrsize(2, negative), -6);
  const int32_t wraps[] = {65536, 65537};
  EXPECT_EQ(morv1_arrsize(2, wraps), 65536);
}

// Host values rendered as text, so that one table serves every type; REAL
// values by their bits, as a widening on the way would change them.
std::string render(double v) {
  char b[40];
  // Seventeen significant digits tell any two different doubles apart, which is why 1e300 is
  // expected as 1.0000000000000001e+300.
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
std::string render(float v) {
  uint32_t bits;
  // Copies the bits without converting the value, so -0.0f gives 80000000 and differs from 0.0f,
  // which gives 00000000.
  std::memcpy(&bits, &v, sizeof bits);
  char b[16];
  std::snprintf(b, sizeof b, "%08" PRIX32, bits);
  return b;
}
std::string render(jint v) { return std::to_string(v); }
// A byte that is neither JNI_TRUE nor JNI_FALSE gets its own text, so a logical 2 copied across
// unchanged shows as "byte 2" and not as true.
std::string render(jboolean v) { return v == JNI_TRUE ? "true" : v == JNI_FALSE ? "false" : "byte " + std::to_string(v); }

// Reads the array through the JNIEnv region getter passed in and renders each element. The element
// type H selects the render overload, so REAL arrays are compared by bits and the others by value.
template <class H, class A>
std::vector<std::string> render_region(JNIEnv* env, jobject array, void (JNIEnv::*get)(A, jsize, jsize, H*)) {
  std::vector<std::string> out;
  for (H v : host_region<H, A>(env, array, get)) out.push_back(render(v));
  return out;
}

// The sample values of each type: four elements in memory.
const char kTexts[] = "AB\0?" "\0???" "C\0??" "DEF";  // a stride of 4
const double kDoubles[] = {1.5, -2, 0, 1e300};
const int32_t kInts[] = {7, 8, 9, -1};
// Zero is the only false sample: 1, -1 and 2 must all arrive as true.
const int32_t kLogicals[] = {0, 1, -1, 2};
// Values that careless handling would change: 0.1f is inexact, -0.0f differs from zero only in its
// sign bit, 3.4e38f is near the largest float and 1e-45f is the smallest denormal.
const float kFloats[] = {0.1f, -0.0f, 3.4e38f, 1e-45f};

// One array builder with all that the shared tests need: how to call it, how to read its result,
// and which JNI calls to make fail. The lambdas capture nothing, so they convert to these plain
// function pointers.
struct ElementRow {
  const char* name;
  jobject (*build)(int32_t n, int32_t* status);
  std::vector<std::string> (*host)(JNIEnv*, jobject);
  std::vector<std::string> expected;  // the four samples, on the host
  // The JNI call that makes the array; failing it must lead to the not_created report.
  inject::Jni create;
  inject::Jni elements;    // Jni::count: none (the String array)
  inject::Jni after_fill;  // the step after which an exception is left pending
  // The expected reports are stored without a status; at() adds it when they are compared.
  Report not_created;
  // Left empty in the String row, which has no element buffer to fail.
  Report no_buffer;
};
// GoogleTest finds this overload by its name and prints the row's name when a test fails, instead
// of the raw bytes of the struct.
void PrintTo(const ElementRow& row, std::ostream* os) { *os << row.name; }

// The order of the rows matters. kValueRows refers to them by index, and the numeric tests take
// rows 1 to 4, so String must stay first and a new type also needs those places changed.
const ElementRow kElementRows[] = {
    {"String", [](int32_t n, int32_t* s) -> jobject { return morv1_creStringArray(n, kTexts, 4, s); },
     [](JNIEnv*, jobject a) { return jvm::texts(static_cast<jobjectArray>(a)); },
     {"AB", "", "C", "DEF"}, inject::Jni::NewObjectArray, inject::Jni::count, inject::Jni::SetObjectArrayElement,
     {"MRV1_CRESTRINARRAY_2", "morv1_creStringArray: Failed create array"}, {}},
    {"Double", [](int32_t n, int32_t* s) -> jobject { return morv1_creDoubleArray(n, kDoubles, s); },
     [](JNIEnv* e, jobject a) { return render_region<jdouble, jdoubleArray>(e, a, &JNIEnv::GetDoubleArrayRegion); },
     {"1.5", "-2", "0", "1.0000000000000001e+300"}, inject::Jni::NewDoubleArray, inject::Jni::GetDoubleArrayElements,
     inject::Jni::ReleaseDoubleArrayElements,
     {"MRV1_CREDOUBLEARRAY_2", "morv1_creDoubleArray: Failed create array"},
     {"MRV1_CREDOUBLEARRAY_1", "morv1_creDoubleArray: Failed to get array elements"}},
    {"Int", [](int32_t n, int32_t* s) -> jobject { return morv1_creIntArray(n, kInts, s); },
     [](JNIEnv* e, jobject a) { return render_region<jint, jintArray>(e, a, &JNIEnv::GetIntArrayRegion); },
     {"7", "8", "9", "-1"}, inject::Jni::NewIntArray, inject::Jni::GetIntArrayElements,
     inject::Jni::ReleaseIntArrayElements,
     {"MRV1_CREINTARRAY_2", "morv1_creIntArray: Failed create array"},
     {"MRV1_CREINTARRAY_1", "morv1_creIntArray: Failed to get array elements"}},
    {"Boolean", [](int32_t n, int32_t* s) -> jobject { return morv1_creBooleanArray(n, kLogicals, s); },
     [](JNIEnv* e, jobject a) { return render_region<jboolean, jbooleanArray>(e, a, &JNIEnv::GetBooleanArrayRegion); },
     {"false", "true", "true", "true"}, inject::Jni::NewBooleanArray, inject::Jni::GetBooleanArrayElements,
     inject::Jni::ReleaseBooleanArrayElements,
     {"MRV1_CREBOOLEANARRAY_2", "morv1_creBooleanArray: Failed create array"},
     {"MRV1_CREBOOLEANARRAY_1", "morv1_creBooleanArray: Failed to get array elements"}},
    {"Float", [](int32_t n, int32_t* s) -> jobject { return morv1_creFloatArray(n, kFloats, s); },
     [](JNIEnv* e, jobject a) { return render_region<jfloat, jfloatArray>(e, a, &JNIEnv::GetFloatArrayRegion); },
     {render(0.1f), render(-0.0f), render(3.4e38f), render(1e-45f)}, inject::Jni::NewFloatArray,
     inject::Jni::GetFloatArrayElements, inject::Jni::ReleaseFloatArrayElements,
     {"MRV1_CREFLOATARRAY_2", "morv1_creFloatArray: Failed create array"},
     {"MRV1_CREFLOATARRAY_1", "morv1_creFloatArray: Failed to get array elements"}},
};

// Works on its own copy, so the constant table row is left as it is.
Report at(Report r, int32_t status) {
  r.status = status;
  return r;
}

class ElementBuilders : public ArrayTest, public ::testing::WithParamInterface<ElementRow> {
 protected:
  void SetUp() override {
    // An override replaces the base version, so the ArrayTest setup has to be called explicitly,
    // here before the parameter is activated.
    ArrayTest::SetUp();
    activate_filled({Param::unset("X")});
  }
};

TEST_P(ElementBuilders, EveryValueCrossesAsTheTypeSays) {
  int32_t status = 0;
  // Counted before the build, so the check below sees every local reference the builder leaves,
  // not only the one it returns.
  const long refs = local_refs();
  jobject array = GetParam().build(4, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(jvm::local_refs(), refs + 1);  // the array only
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(GetParam().host(env(), array), GetParam().expected);
  EXPECT_THAT(reports(), IsEmpty());
  env()->DeleteLocalRef(array);

  // The same memory with a smaller count: for Int, {7, 8, 9, -1} with n = 2 gives 7 and 8.
  array = GetParam().build(2, &status);  // the first n only
  EXPECT_EQ(GetParam().host(env(), array),
            std::vector<std::string>(GetParam().expected.begin(), GetParam().expected.begin() + 2));
  env()->DeleteLocalRef(array);
}

// A count of 0 is valid and gives a real array of length 0, not null. The String builder may still
// make one string, the one it needs as the initial element.
TEST_P(ElementBuilders, ZeroElementsGiveAnEmptyArray) {
  int32_t status = 0;
  jobject array = GetParam().build(0, &status);
  EXPECT_EQ(status, 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(env()->GetArrayLength(static_cast<jarray>(array)), 0);
  EXPECT_LE(inject::calls(inject::Jni::NewStringUTF), 1);  // the initial element only
  env()->DeleteLocalRef(array);
}

// A status that is already set on entry turns the call into a no-op: it returns null, keeps that
// status and records nothing.
TEST_P(ElementBuilders, WithTheStatusSetNoHostCallIsMade) {
  int32_t status = STATUS_ABORT_VALUE;
  EXPECT_EQ(GetParam().build(4, &status), nullptr);
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_EQ(inject::calls(GetParam().create), 0);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 0);
  EXPECT_THAT(recording::events(), IsEmpty());
}

// The count is passed on to the Java VM, whose exception carries "-1" as its message. That
// exception is reported first and the builder's own report follows, both with STATUS_BRIDGE_ERROR.
TEST_P(ElementBuilders, TheHostRefusesANegativeCount) {
  int32_t status = 0;
  EXPECT_EQ(GetParam().build(-1, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "-1", STATUS_BRIDGE_ERROR},
                                     at(GetParam().not_created, STATUS_BRIDGE_ERROR)));
}

TEST_P(ElementBuilders, AnArrayNotCreatedIsReportedAfterItsException) {
  int32_t status = 0;
  inject::fail_jni(GetParam().create);
  EXPECT_EQ(GetParam().build(4, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                     at(GetParam().not_created, STATUS_BRIDGE_ERROR)));
}

TEST_P(ElementBuilders, AnExceptionLeftByASuccessfulFillIsAFailure) {
  int32_t status = 0;
  // String stores its elements one by one, so the exception is attached to the fourth and last
  // store; the numeric builders release their buffer once, so there it is the first call.
  inject::fail_jni(GetParam().after_fill, GetParam().elements == inject::Jni::count ? 4 : 1);
  jobject array = GetParam().build(4, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // The array is still returned, with all its values, although the status says failure. The caller
  // therefore has to look at the status and not only at the pointer, and still holds a reference
  // to delete.
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(GetParam().host(env(), array), GetParam().expected);
  // Only the exception is reported: the builder adds no report of its own for this case.
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].identifier, "MRV1_CHECKEXC_3a");
  env()->DeleteLocalRef(array);
}

INSTANTIATE_TEST_SUITE_P(FiveTypes, ElementBuilders, ::testing::ValuesIn(kElementRows),
                         [](const ::testing::TestParamInfo<ElementRow>& info) { return std::string(info.param.name); });

// The four builders that fill through one element buffer (the String
// builder fills element by element).
class NumericElementBuilders : public ElementBuilders {};

// When the buffer cannot be had, the array already exists and is returned with the zeros Java gave
// it. The status and two reports tell the caller that nothing was copied.
TEST_P(NumericElementBuilders, NoElementBufferGivesTheEmptyArrayWithTheStatusSet) {
  int32_t status = 0;
  inject::fail_jni(GetParam().elements);
  jobject array = GetParam().build(4, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  ASSERT_NE(array, nullptr);
  // The three spellings of an untouched element: "0" for Double and Int, "false" for Boolean, and
  // the zero bits for Float.
  for (const std::string& v : GetParam().host(env(), array)) EXPECT_TRUE(v == "0" || v == "false" || v == "00000000") << v;
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                     at(GetParam().no_buffer, STATUS_BRIDGE_ERROR)));
  env()->DeleteLocalRef(array);
}

// Takes rows 1 to 4 and leaves String out. Only the tests written for NumericElementBuilders run
// here; those of the base fixture belong to its own suite and are not repeated.
INSTANTIATE_TEST_SUITE_P(FourTypes, NumericElementBuilders, ::testing::ValuesIn(kElementRows + 1, kElementRows + 5),
                         [](const ::testing::TestParamInfo<ElementRow>& info) { return std::string(info.param.name); });

// For steps that only the String builder has: looking up the String class, making the initial
// element and making each text. It takes no parameter, so its tests call the builders directly.
class StringArrayBuilder : public ArrayTest {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    activate_filled({Param::unset("X")});
  }
};

TEST_F(StringArrayBuilder, NoStringClassMakesNoArray) {
  int32_t status = 0;
  inject::fail_jni(inject::Jni::FindClass);
  EXPECT_EQ(morv1_creStringArray(4, kTexts, 4, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // The message of the lookup's exception is the class name, so the first report shows which class
  // was being looked for.
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "java/lang/String", STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CRESTRINGARRAY_3", "morv1_creStringArray: Failed to get String class",
                                            STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::calls(inject::Jni::NewObjectArray), 0);
}

// The initial element is made before the array. When it fails, the report is the one for an array
// not created, even though NewObjectArray was never called.
TEST_F(StringArrayBuilder, NoInitialElementMakesNoArray) {
  int32_t status = 0;
  inject::fail_jni(inject::Jni::NewStringUTF);
  EXPECT_EQ(morv1_creStringArray(4, kTexts, 4, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CRESTRINARRAY_2", "morv1_creStringArray: Failed create array",
                                            STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::calls(inject::Jni::NewObjectArray), 0);
}

TEST_F(StringArrayBuilder, AnElementNotMadeStopsTheFillAndTheRestStayBlank) {
  int32_t status = 0;
  // Calls to NewStringUTF are counted from the initial element, so the third one is for sample
  // index 1. Only "AB" is stored by then, and the other three slots keep the initial element, a
  // single blank.
  inject::fail_jni(inject::Jni::NewStringUTF, 3);  // the initial element, "AB", then ""
  jobject array = morv1_creStringArray(4, kTexts, 4, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  ASSERT_NE(array, nullptr);
  EXPECT_THAT(jvm::texts(static_cast<jobjectArray>(array)), ElementsAre("AB", " ", " ", " "));
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CRESTRINGARRAY_1", "morv1_creStringArray: Failed to create String",
                                            STATUS_BRIDGE_ERROR}));
  // A fill that carried on past the failure would have made five calls: the initial element and
  // four texts.
  EXPECT_EQ(inject::calls(inject::Jni::NewStringUTF), 3);
  env()->DeleteLocalRef(array);
}

TEST_F(StringArrayBuilder, AManyElementArrayLeavesNoLocalReferenceBehind) {
  // A stride of 6 holds the longest text, "19999", with its terminator.
  std::vector<char> block(20000 * 6, '\0');
  for (int i = 0; i < 20000; ++i) std::snprintf(block.data() + i * 6, 6, "%d", i);
  // The frame asks for room for only 4 local references, while 20000 strings are made inside it;
  // the builder has to delete each one as it goes. The count is taken after the push, so that both
  // readings belong to the same frame.
  ASSERT_EQ(env()->PushLocalFrame(4), 0);
  const long refs = local_refs();
  int32_t status = 0;
  jobject array = morv1_creStringArray(20000, block.data(), 6, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(jvm::local_refs(), refs + 1);  // the array only
  // Fetched only after the references were counted, because this call adds one of its own.
  jstring last = static_cast<jstring>(env()->GetObjectArrayElement(static_cast<jobjectArray>(array), 19999));
  EXPECT_EQ(jvm::text(last), "19999");
  // Frees the array and the string together, so neither needs a delete of its own.
  env()->PopLocalFrame(nullptr);
}

// The value builders: sample values in one or more dimensions.
struct ValueRow {
  // One value builder and the numbers needed to fail a single step of it. A build makes the values
  // array, then the sizes array, then looks up the class and its constructor, and last makes the
  // object.
  const char* name;
  int element_row;  // the element builder's row in kElementRows
  jobject (*build)(int32_t ndims, const int32_t* dims, int32_t* status);
  std::vector<std::string> (*host)(JNIEnv*, jobject);
  std::vector<std::string> expected;  // the four samples
  // 2 for "C", because building its String array looks up java/lang/String first; 1 for the
  // others, which need no class for their values.
  int find_class_nth;                 // which FindClass is the value class's
  // 2 for "I", because its values are themselves made by NewIntArray before the sizes are; 1 for
  // the others.
  int new_int_array_nth;              // which NewIntArray makes the dimension sizes
  // Makes the values array, not the ArrayParameterValue object, which comes from NewObjectV.
  inject::Jni create;
  Report no_class, no_constructor, not_created;
};
void PrintTo(const ValueRow& row, std::ostream* os) { *os << row.name; }

// Copies readers and expected texts out of kElementRows, which must therefore stay above this
// table: within one source file, objects are initialised in the order of their definitions.
const ValueRow kValueRows[] = {
    {"C", 0, [](int32_t n, const int32_t* d, int32_t* s) { return morv1_creArrPValC(n, d, kTexts, 4, s); },
     kElementRows[0].host, kElementRows[0].expected, 2, 1, inject::Jni::NewObjectArray,
     {"MRV1_CREARRPVALC_3", "morv1_creArrPValC: Failed to get ArrayParameterValue class"},
     {"MRV1_CREARRPVALC_2", "morv1_creArrPValC: Failed to get ArrayParameterValue constructor"},
     {"MRV1_CREARRPValC_1", "morv1_creArrPValC: Failed to construct ArrayParameterValue"}},
    {"D", 1, [](int32_t n, const int32_t* d, int32_t* s) { return morv1_creArrPValD(n, d, kDoubles, s); },
     kElementRows[1].host, kElementRows[1].expected, 1, 1, inject::Jni::NewDoubleArray,
     {"MRV1_CREARRPVALS_3", "morv1_creArrPValD: Failed to get ArrayParameterValue class"},
     {"MRV1_CREARRPVALD_2", "morv1_creArrPValD: Failed to get ArrayParameterValue constructor"},
     {"MRV1_CREARRPVALD_1", "morv1_creArrPValD: Failed to construct ArrayParameterValue"}},
    {"I", 2, [](int32_t n, const int32_t* d, int32_t* s) { return morv1_creArrPValI(n, d, kInts, s); },
     kElementRows[2].host, kElementRows[2].expected, 1, 2, inject::Jni::NewIntArray,
     {"MRV1_CREARRPVALI_3", "morv1_creArrPValI: Failed to get ArrayParameterValue class"},
     {"MRV1_CREARRPVALI_2", "morv1_creArrPValI: Failed to get ArrayParameterValue constructor"},
     {"MRV1_CREARRPVALI_1", "morv1_creArrPValI: Failed to construct ArrayParameterValue"}},
    {"B", 3, [](int32_t n, const int32_t* d, int32_t* s) { return morv1_creArrPValB(n, d, kLogicals, s); },
     kElementRows[3].host, kElementRows[3].expected, 1, 1, inject::Jni::NewBooleanArray,
     {"MRV1_CREARRPVALB_3", "morv1_creArrPValB: Failed to get ArrayParameterValue class"},
     {"MRV1_CREARRPVALB_2", "morv1_creArrPValB: Failed to get ArrayParameterValue constructor"},
     {"MRV1_CREARRPVALB_1", "morv1_creArrPValB: Failed to construct ArrayParameterValue"}},
    {"F", 4, [](int32_t n, const int32_t* d, int32_t* s) { return morv1_creArrPValF(n, d, kFloats, s); },
     kElementRows[4].host, kElementRows[4].expected, 1, 1, inject::Jni::NewFloatArray,
     {"MRV1_CREARRPVALF_3", "morv1_creArrPValF: Failed to get ArrayParameterValue class"},
     {"MRV1_CREARRPVALF_2", "morv1_creArrPValF: Failed to get ArrayParameterValue constructor"},
     {"MRV1_CREARRPVALF_1", "morv1_creArrPValF: Failed to construct ArrayParameterValue"}},
};

class ValueBuilders : public ArrayTest, public ::testing::WithParamInterface<ValueRow> {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    activate_filled({Param::unset("X")});
  }
  // Runs a build that is set up to fail and expects exactly two reports: the exception's, then the
  // builder's own. The failure has to be injected before the call. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  void expect_failure(const Report& own) {
    const int32_t dims[] = {4};
    int32_t status = 0;
    EXPECT_EQ(GetParam().build(1, dims, &status), nullptr);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].identifier, "MRV1_CHECKEXC_3a");
    EXPECT_EQ(reports()[1], at(own, STATUS_BRIDGE_ERROR));
  }
};

TEST_P(ValueBuilders, OneDimension) {
  const int32_t dims[] = {4};
  int32_t status = 0;
  jobject value = GetParam().build(1, dims, &status);
  EXPECT_EQ(status, 0);
  ASSERT_NE(value, nullptr);
  jobject values = values_of(value);
  EXPECT_EQ(GetParam().host(env(), values), GetParam().expected);
  EXPECT_EQ(ndims_of(value), 1);
  EXPECT_THAT(dims_of(value), ElementsAre(4));
  EXPECT_THAT(reports(), IsEmpty());
}

// Two dimensions of 2 need the same four samples. The values stay one flat array in the order they
// have in memory, and only the dimension count and sizes differ from the case above.
TEST_P(ValueBuilders, TwoDimensionsInMemoryOrder) {
  const int32_t dims[] = {2, 2};
  int32_t status = 0;
  jobject value = GetParam().build(2, dims, &status);
  EXPECT_EQ(status, 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(GetParam().host(env(), values_of(value)), GetParam().expected);
  EXPECT_EQ(ndims_of(value), 2);
  EXPECT_THAT(dims_of(value), ElementsAre(2, 2));
}

TEST_P(ValueBuilders, WithTheStatusSetNoHostCallIsMade) {
  const int32_t dims[] = {4};
  int32_t status = STATUS_NULL_VALUE;
  EXPECT_EQ(GetParam().build(1, dims, &status), nullptr);
  EXPECT_EQ(status, STATUS_NULL_VALUE);
  EXPECT_EQ(inject::calls(GetParam().create), 0);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 0);
  EXPECT_EQ(inject::calls(inject::Jni::NewObjectV), 0);
  EXPECT_THAT(recording::events(), IsEmpty());
}

// Failing the lookup by its number matters for "C": failing the first one would stop the String
// array and produce another report.
TEST_P(ValueBuilders, NoValueClass) {
  inject::fail_jni(inject::Jni::FindClass, GetParam().find_class_nth);
  expect_failure(GetParam().no_class);
  EXPECT_EQ(inject::calls(inject::Jni::GetMethodID), 1);  // the exception's getMessage only
}

// The arrays and the class are already there when the constructor lookup fails, and no object may
// be made without it.
TEST_P(ValueBuilders, NoConstructor) {
  inject::fail_jni(inject::Jni::GetMethodID);
  expect_failure(GetParam().no_constructor);
  EXPECT_EQ(inject::calls(inject::Jni::NewObjectV), 0);
}

TEST_P(ValueBuilders, NoObject) {
  inject::fail_jni(inject::Jni::NewObjectV);
  expect_failure(GetParam().not_created);
}

TEST_P(ValueBuilders, AFailedValuesArrayStopsTheBuild) {
  inject::fail_jni(GetParam().create);
  const int32_t dims[] = {4};
  int32_t status = 0;
  EXPECT_EQ(GetParam().build(1, dims, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // For "I" the one call is the failed values array itself. For the others any call would mean
  // that the sizes were built after the values had failed.
  EXPECT_EQ(inject::calls(inject::Jni::NewIntArray), GetParam().create == inject::Jni::NewIntArray ? 1 : 0);
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), std::string(GetParam().name) == "C" ? 1 : 0);  // no value class
}

TEST_P(ValueBuilders, AFailedSizesArrayStopsTheBuild) {
  inject::fail_jni(inject::Jni::NewIntArray, GetParam().new_int_array_nth);
  const int32_t dims[] = {4};
  int32_t status = 0;
  EXPECT_EQ(GetParam().build(1, dims, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // The sizes are built with morv1_creIntArray, so its report comes last, whatever the type of the
  // values.
  EXPECT_EQ(reports().back(), (Report{"MRV1_CREINTARRAY_2", "morv1_creIntArray: Failed create array", STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::calls(inject::Jni::NewObjectV), 0);
}

TEST_P(ValueBuilders, AnExceptionLeftByTheFillFailsTheBuild) {
  // The step to fail comes from the matching array builder's row, since that builder fills the
  // values.
  const ElementRow& element = kElementRows[GetParam().element_row];
  inject::fail_jni(element.after_fill, element.elements == inject::Jni::count ? 4 : 1);
  const int32_t dims[] = {4};
  int32_t status = 0;
  // Here the result is null, while the array builder on its own returns its filled array. The
  // value builder goes by the status and does not wrap an array whose fill ended in an exception.
  EXPECT_EQ(GetParam().build(1, dims, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].identifier, "MRV1_CHECKEXC_3a");
}

TEST_P(ValueBuilders, OnlyTheValueObjectIsLeftToTheCaller) {
  const int32_t dims[] = {4};
  // Taken once, as the baseline both for the successful build and for every failed one below.
  const long refs = local_refs();
  int32_t status = 0;
  jobject value = GetParam().build(1, dims, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(jvm::local_refs(), refs + 1);
  env()->DeleteLocalRef(value);
  // A failed build leaves nothing.
  for (inject::Jni failing : {inject::Jni::FindClass, inject::Jni::GetMethodID, inject::Jni::NewObjectV,
                              inject::Jni::NewIntArray, GetParam().create}) {
    recording::clear();
    // Call counts start again for each round, so that the number given to fail_jni refers to this
    // build and not to calls made by earlier ones.
    inject::reset();
    inject::fail_jni(failing, failing == inject::Jni::FindClass ? GetParam().find_class_nth : 1);
    // Must go back to 0: with the status of the previous round still set, the builder would return
    // at once, and the checks below would pass without testing anything.
    status = 0;
    EXPECT_EQ(GetParam().build(1, dims, &status), nullptr);
    EXPECT_NE(status, 0);
    // Each round stops a build at a different step, so this covers cleaning up the values array
    // alone as well as the arrays and class held when the object cannot be made.
    EXPECT_EQ(jvm::local_refs(), refs) << static_cast<int>(failing);
  }
}

INSTANTIATE_TEST_SUITE_P(FiveTypes, ValueBuilders, ::testing::ValuesIn(kValueRows),
                         [](const ::testing::TestParamInfo<ValueRow>& info) { return std::string(info.param.name); });

TEST_F(StringArrayBuilder, AValueWithAnElementNotMadeIsNotBuilt) {
  const int32_t dims[] = {4};
  int32_t status = 0;
  // The first string is the initial element and the second is "AB", so the fill fails at its first
  // text. The String array exists by then but is incomplete, and the value builder must drop it
  // and return null.
  inject::fail_jni(inject::Jni::NewStringUTF, 2);
  EXPECT_EQ(morv1_creArrPValC(1, dims, kTexts, 4, &status), nullptr);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CRESTRINGARRAY_1", "morv1_creStringArray: Failed to create String",
                                            STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::calls(inject::Jni::FindClass), 1);  // String only: no value class lookup
}

}  // namespace
}  // namespace arrays
