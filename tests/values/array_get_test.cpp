// Reading all values of a parameter into a Fortran array of each type.
#include "array_types.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace arrays {
namespace {

std::string too_many_text(int32_t maximum, const std::string& keyword) {
  return "MORV: No more than " + std::to_string(maximum) + " elements are allowed for parameter " + keyword;
}

template <class T>
class ArrayGet : public ArrayTest {
 protected:
  using E = typename T::Element;
  void SetUp() override {
    ArrayTest::SetUp();
    activate_filled({Param::of_class("ARR", "ArrayParameter"),       // 1
              Param::with("NUL", "!"),                        // 2
              Param::with("ABO", "!!"),                       // 3
              Param::throwing("THR", "other", "it broke"),    // 4
              Param::of_class("BARE", "BareParameter"),       // 5
              Param::of_class("NONE", "NullParameter")});     // 6
  }
  // Reads parameter 1 into an array of `size` elements.
  // Every local reference the routine takes is gone when it returns.
  int32_t read(int32_t maximum, Guarded<E>& values, int32_t* count, int32_t status = 0,
               int32_t namecode = 1) {
    const long refs = local_refs();
    T::get1(&namecode, &maximum, values.data(), count, &status);
    EXPECT_EQ(jvm::local_refs(), refs) << "local references left";
    return status;
  }
};
TYPED_TEST_SUITE(ArrayGet, FiveTypes, TypeNames);

TYPED_TEST(ArrayGet, AHostArrayOfTheMaximumsLengthIsReadInFull) {
  this->template set_host_values<TypeParam>(1, seeds(3, 10));
  Guarded<typename TypeParam::Element> values(5);
  int32_t count = -7;
  EXPECT_EQ(this->read(3, values, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(elements_are(values.data(), written<TypeParam>(seeds(3, 10))));
  EXPECT_TRUE(values.untouched_from(3));  // elements 4 and 5 and the guards
  EXPECT_THAT(this->reports(), IsEmpty());
  EXPECT_THAT(this->parameter_calls(1), ElementsAre(TypeParam::getter));
}

TYPED_TEST(ArrayGet, OneElementAndALargerMaximum) {
  this->template set_host_values<TypeParam>(1, seeds(1, 4));
  Guarded<typename TypeParam::Element> values(3);
  int32_t count = 0;
  EXPECT_EQ(this->read(3, values, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(elements_are(values.data(), written<TypeParam>({4})));
  EXPECT_TRUE(values.untouched_from(1));
}

TYPED_TEST(ArrayGet, OneElementMoreThanTheMaximumIsRefused) {
  this->template set_host_values<TypeParam>(1, seeds(4));
  Guarded<typename TypeParam::Element> values(3);
  int32_t count = 0;
  EXPECT_EQ(this->read(3, values, &count), STATUS_TOO_MANY_VALUES);
  EXPECT_EQ(count, 4);  // the host's length, for the caller to act on
  EXPECT_TRUE(values.untouched());
  EXPECT_THAT(this->reports(),
              ElementsAre(Report{TypeParam::too_many, too_many_text(3, "ARR"), STATUS_TOO_MANY_VALUES}));
}

TYPED_TEST(ArrayGet, AMaximumOfZeroTakesOnlyAnEmptyArrayAndANegativeOneNone) {
  this->template set_host_values<TypeParam>(1, {});
  Guarded<typename TypeParam::Element> values(2);
  int32_t count = 99;
  EXPECT_EQ(this->read(0, values, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(values.untouched());
  EXPECT_THAT(this->reports(), IsEmpty());

  count = 99;
  EXPECT_EQ(this->read(-1, values, &count), STATUS_TOO_MANY_VALUES);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(values.untouched());
  EXPECT_THAT(this->reports(),
              ElementsAre(Report{TypeParam::too_many, too_many_text(-1, "ARR"), STATUS_TOO_MANY_VALUES}));

  this->template set_host_values<TypeParam>(1, seeds(1));
  recording::clear();
  EXPECT_EQ(this->read(0, values, &count), STATUS_TOO_MANY_VALUES);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(values.untouched());
}

TYPED_TEST(ArrayGet, TooManyWithoutAKeywordStillReports) {
  this->template set_host_values<TypeParam>(1, seeds(2));
  Guarded<typename TypeParam::Element> values(1);
  int32_t count = 0;
  // The keyword's bytes cannot be had: morv1_getkey fails without a report.
  inject::fail_jni(inject::Jni::GetStringUTFChars);
  EXPECT_EQ(this->read(1, values, &count), STATUS_TOO_MANY_VALUES);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(values.untouched());
  ASSERT_EQ(this->reports().size(), 1u);
  EXPECT_EQ(this->reports()[0].identifier, TypeParam::too_many);
  EXPECT_EQ(this->reports()[0].status, STATUS_TOO_MANY_VALUES);
  EXPECT_THAT(this->reports()[0].text, ::testing::StartsWith("MORV: No more than 1 elements are allowed"));
  // The token is set from the caller's maximum, after the keyword.
  const auto& events = recording::events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].kind, "seti");
  EXPECT_EQ(events[events.size() - 2].identifier, "MAXVAL");
}

TYPED_TEST(ArrayGet, WithTheStatusSetNothingIsCalledOrWritten) {
  this->template set_host_values<TypeParam>(1, seeds(2));
  Guarded<typename TypeParam::Element> values(2);
  int32_t count = 55;
  EXPECT_EQ(this->read(2, values, &count, STATUS_NULL_VALUE), STATUS_NULL_VALUE);
  EXPECT_EQ(count, 55);
  EXPECT_TRUE(values.untouched());
  EXPECT_THAT(this->list_calls(), IsEmpty());
  EXPECT_THAT(this->parameter_calls(1), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TYPED_TEST(ArrayGet, AParameterThatCannotBeHadGivesTheFetchReports) {
  Guarded<typename TypeParam::Element> values(2);
  int32_t count = 55;
  EXPECT_EQ(this->read(2, values, &count, 0, 40), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 55);
  EXPECT_TRUE(values.untouched());
  EXPECT_THAT(this->reports(), ElementsAre(Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 40",
                                                  STATUS_BRIDGE_ERROR}));

  recording::clear();
  inject::fail_jni(inject::Jni::GetObjectClass);
  EXPECT_EQ(this->read(2, values, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 55);
  EXPECT_THAT(this->reports(), ElementsAre(Report{"MORV_GETOBJECTCLASS", "MORV_GETOBJECTCLASS: Can't find Object class.",
                                                  STATUS_BRIDGE_ERROR}));
}

TYPED_TEST(ArrayGet, AMissingGetterIsReportedAfterTheLookupsException) {
  Guarded<typename TypeParam::Element> values(2);
  int32_t count = 55;
  EXPECT_EQ(this->read(2, values, &count, 0, 5), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 55);
  EXPECT_TRUE(values.untouched());
  const std::string message =
      no_such_method("BareParameter", std::string(TypeParam::getter) + TypeParam::getter_signature);
  Report own = TypeParam::missing_get;
  own.status = STATUS_BRIDGE_ERROR;
  EXPECT_THAT(this->reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", message, STATUS_BRIDGE_ERROR},
                          Report{"MRV1_CHECKEXC_3", "Error obtaining parameter BARE", STATUS_BRIDGE_ERROR}, own));
}

TYPED_TEST(ArrayGet, HostExceptionsBecomeStatusValues) {
  const std::vector<HostExceptionCase> cases = host_exception_cases();
  for (const HostExceptionCase& c : cases) {
    SCOPED_TRACE(c.namecode);
    recording::clear();
    Guarded<typename TypeParam::Element> values(2);
    int32_t count = 55;
    EXPECT_EQ(this->read(2, values, &count, 0, c.namecode), c.status);
    EXPECT_EQ(count, 55);
    EXPECT_TRUE(values.untouched());
    EXPECT_EQ(this->reports(), c.reports);
  }
}

TYPED_TEST(ArrayGet, ANullAnswerWithoutAnExceptionChangesNothing) {
  Guarded<typename TypeParam::Element> values(2);
  int32_t count = 55;
  EXPECT_EQ(this->read(2, values, &count, 0, 6), 0);
  EXPECT_EQ(count, 55);
  EXPECT_TRUE(values.untouched());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TYPED_TEST(ArrayGet, TheVectorReaderHasTheSameEffect) {
  this->template set_host_values<TypeParam>(1, seeds(3, 20));
  for (int32_t maximum : {3, 2}) {
    SCOPED_TRACE(maximum);
    recording::clear();
    Guarded<typename TypeParam::Element> by_get1(4), by_getv(4);
    int32_t count1 = 0, countv = 0, status1 = 0, statusv = 0;
    const int32_t namecode = 1;
    TypeParam::get1(&namecode, &maximum, by_get1.data(), &count1, &status1);
    const std::vector<Report> reports1 = this->reports();
    recording::clear();
    TypeParam::getv(&namecode, &maximum, by_getv.data(), &countv, &statusv);
    EXPECT_EQ(statusv, status1);
    EXPECT_EQ(countv, count1);
    EXPECT_EQ(this->reports(), reports1);
    EXPECT_EQ(std::memcmp(by_get1.data(), by_getv.data(), 4 * sizeof(typename TypeParam::Element)), 0);
  }
}

TYPED_TEST(ArrayGet, EveryBlockTakenIsGivenBack) {
  this->template set_host_values<TypeParam>(1, seeds(5));
  Guarded<typename TypeParam::Element> values(5);
  int32_t count = 0;
  inject::count_malloc(true);
  EXPECT_EQ(this->read(5, values, &count), 0);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
  EXPECT_EQ(this->read(4, values, &count), STATUS_TOO_MANY_VALUES);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

// The four numeric and LOGICAL types: an element buffer the host does not give.
template <class T>
class NumericArrayGet : public ArrayGet<T> {};
using NumericTypes = ::testing::Types<DoubleType, IntegerType, LogicalType, RealType>;
TYPED_TEST_SUITE(NumericArrayGet, NumericTypes, TypeNames);

TYPED_TEST(NumericArrayGet, NoElementBufferCopiesNothingAndFails) {
  this->template set_host_values<TypeParam>(1, seeds(3));
  Guarded<typename TypeParam::Element> values(3);
  int32_t count = 0;
  inject::fail_jni(TypeParam::elements);
  EXPECT_EQ(this->read(3, values, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(values.untouched());
  Report own = TypeParam::no_buffer;
  own.status = STATUS_BRIDGE_ERROR;
  EXPECT_THAT(this->reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                          Report{"MRV1_CHECKEXC_3", "Error obtaining parameter ARR", STATUS_BRIDGE_ERROR}, own));
}

// CHARACTER: the copies, the cut and the blanks.
class CharacterArrayGet : public ArrayGet<CharacterType> {
 protected:
  void set_strings(int32_t namecode, const std::vector<const char*>& texts) {
    JNIEnv* e = env();
    jobjectArray a = e->NewObjectArray(static_cast<jsize>(texts.size()), jvm::host_class("java/lang/String"), nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i]) continue;
      jstring s = e->NewStringUTF(texts[i]);
      e->SetObjectArrayElement(a, static_cast<jsize>(i), s);
      e->DeleteLocalRef(s);
    }
    jobject parameter = host_parameter(namecode);
    jclass klass = e->GetObjectClass(parameter);
    e->CallVoidMethod(parameter, e->GetMethodID(klass, "setStrings", "([Ljava/lang/String;)V"), a);
    if (e->ExceptionCheck()) ADD_FAILURE() << jvm::take_exception();
    e->DeleteLocalRef(klass);
    e->DeleteLocalRef(parameter);
    e->DeleteLocalRef(a);
  }
  // Reads parameter 1 into `n` elements of `length` characters between guards.
  int32_t read_text(int32_t maximum, std::vector<char>& buffer, int32_t length, int32_t* count) {
    int32_t status = 0;
    const int32_t namecode = 1;
    const long refs = local_refs();
    morv_get1c_(&namecode, &maximum, buffer.data() + 16, count, &status, length);
    EXPECT_EQ(jvm::local_refs(), refs) << "local references left";
    return status;
  }
};

TEST_F(CharacterArrayGet, TextsAreCutOrBlankFilledToTheElement) {
  set_strings(1, {"LONGER THAN EIGHT", "SHORT", "", "EXACTLY8", " LEAD"});
  std::vector<char> buffer(16 + 5 * 8 + 16, '#');
  int32_t count = 0;
  EXPECT_EQ(read_text(5, buffer, 8, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()),
            std::string(16, '#') + "LONGER T" "SHORT   " "        " "EXACTLY8" " LEAD   " + std::string(16, '#'));
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(CharacterArrayGet, ElementLengthsOfOneAndZero) {
  set_strings(1, {"AB", "", "C"});
  std::vector<char> one(16 + 3 + 16, '#');
  int32_t count = 0;
  EXPECT_EQ(read_text(3, one, 1, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(one.begin(), one.end()), std::string(16, '#') + "A C" + std::string(16, '#'));

  std::vector<char> zero(32, '#');
  count = 0;
  EXPECT_EQ(read_text(3, zero, 0, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(zero.begin(), zero.end()), std::string(32, '#'));
}

TEST_F(CharacterArrayGet, NullElementsFailEachButEveryElementIsTried) {
  set_strings(1, {"A", nullptr, "C", nullptr});
  std::vector<char> buffer(16 + 4 * 8 + 16, '#');
  int32_t count = 0;
  inject::count_malloc(true);
  EXPECT_EQ(read_text(4, buffer, 8, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));  // nothing exported
  const Report no_element{"MRV_GET1C_3", "MORV_GET1C: Can't get array elements", STATUS_BRIDGE_ERROR};
  EXPECT_THAT(reports(), ElementsAre(no_element, no_element));
  EXPECT_EQ(inject::calls(inject::Jni::GetStringUTFChars), 2);  // elements 1 and 3 were still read
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TEST_F(CharacterArrayGet, AnElementThatCannotBeTakenIsReportedWithItsException) {
  set_strings(1, {"A", "B", "C"});
  std::vector<char> buffer(16 + 3 * 8 + 16, '#');
  int32_t count = 0;
  inject::count_malloc(true);
  inject::fail_jni(inject::Jni::GetObjectArrayElement, 2);
  EXPECT_EQ(read_text(3, buffer, 8, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected", STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CHECKEXC_3", "Error obtaining parameter ARR", STATUS_BRIDGE_ERROR},
                                     Report{"MRV_GET1C_3", "MORV_GET1C: Can't get array elements", STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::calls(inject::Jni::GetObjectArrayElement), 3);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TEST_F(CharacterArrayGet, BytesThatCannotBeHadAreOutOfMemory) {
  set_strings(1, {"A", "B", "C"});
  std::vector<char> buffer(16 + 3 * 8 + 16, '#');
  int32_t count = 0;
  inject::count_malloc(true);
  inject::fail_jni(inject::Jni::GetStringUTFChars, 2);
  EXPECT_EQ(read_text(3, buffer, 8, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                     Report{"MRV1_CHECKEXC_3", "Error obtaining parameter ARR", STATUS_BRIDGE_ERROR},
                                     Report{"MRV_GET1C_2", "MORV_GET1C: Out of memory", STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TEST_F(CharacterArrayGet, ACopyThatCannotBeMadeIsOutOfMemory) {
  set_strings(1, {"A", "B", "C"});
  std::vector<char> buffer(16 + 3 * 8 + 16, '#');
  int32_t count = 0;
  inject::count_malloc(true);
  inject::fail_malloc(inject::Module::morv, 3);  // the table, element 1's copy, then element 2's
  EXPECT_EQ(read_text(3, buffer, 8, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV_GET1C_2", "MORV_GET1C: Out of memory", STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::mallocs(inject::Module::morv), 4);  // element 3 was still copied
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TEST_F(CharacterArrayGet, NoTableOfCopiesIsOutOfMemoryToo) {
  set_strings(1, {"A", "B"});
  std::vector<char> buffer(16 + 2 * 8 + 16, '#');
  int32_t count = 0;
  inject::count_malloc(true);
  inject::fail_malloc(inject::Module::morv, 1);
  EXPECT_EQ(read_text(2, buffer, 8, &count), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), '#'));
  EXPECT_THAT(reports(), ElementsAre(Report{"MRV_GET1C_5", "MORV_GET1C: Out of memory for the table of copies",
                                            STATUS_BRIDGE_ERROR}));
  EXPECT_EQ(inject::calls(inject::Jni::GetObjectArrayElement), 0);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TEST_F(CharacterArrayGet, MoreElementsThanAFixedTableWouldHold) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back("T" + std::to_string(i));
  std::vector<const char*> pointers;
  for (const std::string& t : texts) pointers.push_back(t.c_str());
  set_strings(1, pointers);
  std::vector<char> buffer(16 + 1000 * 8 + 16, '#');
  int32_t count = 0;
  EXPECT_EQ(read_text(1000, buffer, 8, &count), 0);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(std::string(buffer.data() + 16 + 999 * 8, 8), "T999    ");
  EXPECT_EQ(std::string(buffer.end() - 16, buffer.end()), std::string(16, '#'));
}

}  // namespace
}  // namespace arrays
