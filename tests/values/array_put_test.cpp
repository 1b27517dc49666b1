// Storing a Fortran array of each type as a parameter's value.
#include <climits>

#include "array_types.h"
#include "brel_spy.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace arrays {
namespace {

Report at(Report r, int32_t status) {
  r.status = status;
  return r;
}

template <class T>
class ArrayPut : public ArrayTest {
 protected:
  using E = typename T::Element;
  void SetUp() override {
    ArrayTest::SetUp();
    activate_filled({Param::of_class("ARR", "ArrayParameter"),     // 1
              Param::throwing("NUL", "null", "no value"),   // 2
              Param::throwing("ABO", "abort", "stop"),      // 3
              Param::throwing("THR", "other", "it broke"),  // 4
              Param::of_class("BARE", "BareParameter")});   // 5
    brel_spy::reset();
  }
  // Puts the first `count` of `values` as parameter `namecode`'s value.
  // Every local reference the routine takes is gone when it returns.
  int32_t put(int32_t count, Guarded<E>& values, int32_t status = 0, int32_t namecode = 1) {
    const long refs = local_refs();
    T::put1(&namecode, &count, values.data(), &status);
    EXPECT_EQ(jvm::local_refs(), refs) << "local references left";
    return status;
  }
  Guarded<E> inputs(int n, int from = 0) {
    Guarded<E> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = T::input(from + i);
    return values;
  }
};
TYPED_TEST_SUITE(ArrayPut, FiveTypes, TypeNames);

TYPED_TEST(ArrayPut, TheFirstCountValuesReachTheHostAsOneDimension) {
  Guarded<typename TypeParam::Element> values = this->inputs(3, 7);
  EXPECT_EQ(this->put(3, values), 0);
  EXPECT_THAT(this->reports(), IsEmpty());
  EXPECT_THAT(this->parameter_calls(1), ElementsAre("putArray"));
  EXPECT_TRUE(elements_are(this->template stored<TypeParam>(1), written<TypeParam>(seeds(3, 7))));
  jobject value = this->last_value(1);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(this->ndims_of(value), 1);
  EXPECT_THAT(this->dims_of(value), ElementsAre(3));

  EXPECT_EQ(this->put(2, values), 0);  // a count of 2 stores two only
  EXPECT_EQ(this->template stored<TypeParam>(1).size(), 2u);
  EXPECT_THAT(this->dims_of(this->last_value(1)), ElementsAre(2));
  EXPECT_TRUE(values.untouched_from(3));  // the caller's array is not written
}

TYPED_TEST(ArrayPut, ACountOfZeroOrOneStoresThatMany) {
  Guarded<typename TypeParam::Element> values = this->inputs(1, 5);
  EXPECT_EQ(this->put(0, values), 0);
  EXPECT_TRUE(this->template stored<TypeParam>(1).empty());
  EXPECT_THAT(this->dims_of(this->last_value(1)), ElementsAre(0));
  EXPECT_EQ(this->put(1, values), 0);
  EXPECT_TRUE(elements_are(this->template stored<TypeParam>(1), written<TypeParam>({5})));
  EXPECT_THAT(this->reports(), IsEmpty());
}

TYPED_TEST(ArrayPut, WithTheStatusSetNothingIsCalled) {
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  EXPECT_EQ(this->put(2, values, STATUS_ABORT_VALUE), STATUS_ABORT_VALUE);
  EXPECT_THAT(this->list_calls(), IsEmpty());
  EXPECT_THAT(this->parameter_calls(1), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
  EXPECT_EQ(this->stored_value(1), nullptr);
}

TYPED_TEST(ArrayPut, AParameterThatCannotBeHadGivesTheFetchReports) {
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  EXPECT_EQ(this->put(2, values, 0, 40), STATUS_BRIDGE_ERROR);
  EXPECT_THAT(this->reports(), ElementsAre(Report{"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 40",
                                                  STATUS_BRIDGE_ERROR}));
}

TYPED_TEST(ArrayPut, AMissingPutArrayIsReportedAfterTheLookupsException) {
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  inject::count_malloc(true);
  EXPECT_EQ(this->put(2, values, 0, 5), STATUS_BRIDGE_ERROR);
  const std::string message =
      no_such_method("BareParameter", "putArray(L" MORV_HOST_PACKAGE_PREFIX "ArrayParameterValue;)V");
  EXPECT_THAT(this->reports(),
              ElementsAre(Report{"MRV1_CHECKEXC_3a", message, STATUS_BRIDGE_ERROR},
                          Report{"MRV1_CHECKEXC_3", "Error obtaining parameter BARE", STATUS_BRIDGE_ERROR},
                          at(TypeParam::missing_put, STATUS_BRIDGE_ERROR)));
  EXPECT_EQ(brel_spy::imprta_calls(), 0);             // no text converted
  EXPECT_EQ(inject::calls(TypeParam::new_array), 0);  // the values are not read
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TYPED_TEST(ArrayPut, HostExceptionsBecomeStatusValues) {
  const std::vector<HostExceptionCase> cases = host_exception_cases();
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  for (const HostExceptionCase& c : cases) {
    SCOPED_TRACE(c.namecode);
    recording::clear();
    inject::count_malloc(true);
    EXPECT_EQ(this->put(2, values, 0, c.namecode), c.status);
    EXPECT_EQ(this->reports(), c.reports);
    EXPECT_THAT(this->parameter_calls(c.namecode), ElementsAre("putArray", "getKeyword"));
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
    this->clear_parameter_calls(c.namecode);
  }
}

TYPED_TEST(ArrayPut, AValuesArrayNotCreatedStopsBeforeTheHost) {
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  inject::count_malloc(true);
  inject::fail_jni(TypeParam::new_array);
  EXPECT_EQ(this->put(2, values), STATUS_BRIDGE_ERROR);
  EXPECT_THAT(this->reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                           at(TypeParam::not_created, STATUS_BRIDGE_ERROR)));
  EXPECT_THAT(this->parameter_calls(1), IsEmpty());
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

TYPED_TEST(ArrayPut, AValueObjectNotCreatedStopsBeforeTheHost) {
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  inject::count_malloc(true);
  inject::fail_jni(inject::Jni::NewObjectV);
  EXPECT_EQ(this->put(2, values), STATUS_BRIDGE_ERROR);
  ASSERT_EQ(this->reports().size(), 2u);
  EXPECT_EQ(this->reports()[1].identifier, TypeParam::value_not_created);
  EXPECT_THAT(this->parameter_calls(1), IsEmpty());
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

// The four numeric and LOGICAL types.
template <class T>
class NumericArrayPut : public ArrayPut<T> {};
using NumericTypes = ::testing::Types<DoubleType, IntegerType, LogicalType, RealType>;
TYPED_TEST_SUITE(NumericArrayPut, NumericTypes, TypeNames);

TYPED_TEST(NumericArrayPut, TheHostRefusesANegativeCount) {
  Guarded<typename TypeParam::Element> values = this->inputs(1);
  EXPECT_EQ(this->put(-1, values), STATUS_BRIDGE_ERROR);
  EXPECT_THAT(this->reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "-1", STATUS_BRIDGE_ERROR},
                                           at(TypeParam::not_created, STATUS_BRIDGE_ERROR)));
  EXPECT_THAT(this->parameter_calls(1), IsEmpty());
}

TYPED_TEST(NumericArrayPut, NoElementBufferStopsBeforeTheHost) {
  Guarded<typename TypeParam::Element> values = this->inputs(2);
  inject::fail_jni(TypeParam::elements);
  EXPECT_EQ(this->put(2, values), STATUS_BRIDGE_ERROR);
  EXPECT_THAT(this->reports(), ElementsAre(Report{"MRV1_CHECKEXC_3a", "injected: no memory", STATUS_BRIDGE_ERROR},
                                           at(TypeParam::builder_no_buffer, STATUS_BRIDGE_ERROR)));
  EXPECT_THAT(this->parameter_calls(1), IsEmpty());
}

class LogicalArrayPut : public ArrayPut<LogicalType> {};

TEST_F(LogicalArrayPut, AnyValueButZeroIsTrue) {
  Guarded<int32_t> values(5);
  const int32_t logicals[] = {0, 1, -1, 2, INT32_MIN};
  std::memcpy(values.data(), logicals, sizeof logicals);
  EXPECT_EQ(put(5, values), 0);
  EXPECT_THAT(stored<LogicalType>(1), ElementsAre(0, 1, 1, 1, 1));
}

// CHARACTER: the conversion buffer.
class CharacterArrayPut : public ArrayPut<CharacterType> {
 protected:
  int32_t put_text(const char* values, int32_t count, int32_t length) {
    int32_t status = 0;
    const int32_t namecode = 1;
    const long refs = local_refs();
    morv_put1c_(&namecode, &count, values, &status, length);
    EXPECT_EQ(jvm::local_refs(), refs) << "local references left";
    return status;
  }
  std::vector<std::string> stored_texts() {
    jobject value = stored_value(1);
    std::vector<std::string> out = jvm::texts(static_cast<jobjectArray>(value));
    env()->DeleteLocalRef(value);
    return out;
  }
  const Report no_memory{"MRV_PUT1C_1", "MORV1_PUT1C: Failed to obtain memory", STATUS_BRIDGE_ERROR};
};

TEST_F(CharacterArrayPut, TrailingBlanksGoLeadingBlanksStay) {
  inject::count_malloc(true);
  EXPECT_EQ(put_text("AB    " "      " " C    ", 3, 6), 0);
  EXPECT_THAT(stored_texts(), ElementsAre("AB", "", " C"));
  EXPECT_EQ(brel_spy::imprta_calls(), 1);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0);
}

TEST_F(CharacterArrayPut, ElementLengthsOfOneAndZero) {
  EXPECT_EQ(put_text("A C", 3, 1), 0);
  EXPECT_THAT(stored_texts(), ElementsAre("A", "", "C"));
  EXPECT_EQ(put_text("", 3, 0), 0);
  EXPECT_THAT(stored_texts(), ElementsAre("", "", ""));
}

TEST_F(CharacterArrayPut, ANegativeCountIsMemoryThatCannotBeHad) {
  inject::count_malloc(true);
  EXPECT_EQ(put_text("AB", -1, 2), STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(no_memory));
  EXPECT_EQ(inject::mallocs(inject::Module::morv), 0);
  EXPECT_EQ(brel_spy::imprta_calls(), 0);
  EXPECT_THAT(parameter_calls(1), IsEmpty());
}

TEST_F(CharacterArrayPut, ASizeBeyondWhatCanBeHadFailsBeforeAnythingIsRead) {
  // Nothing of the caller's array may be read: one element stands in for all.
  const char one[8] = "ABCDEFG";
  struct Case {
    int32_t count;
    int32_t length;
  };
  std::vector<Case> cases = {
      {INT32_MAX, INT32_MAX - 1},  // more than any address space
      {2, INT32_MAX},              // a slot of 2^31 bytes is no 32-bit stride
      {3, -2},                     // a slot of -1 bytes
  };
  // (65535 + 1) x 65537 wraps to 65536 in 32 bits; a 32-bit size_t cannot hold it.
  if (sizeof(void*) == 4) cases.push_back({65537, 65535});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.length));
    recording::clear();
    brel_spy::reset();
    inject::count_malloc(true);
    EXPECT_EQ(put_text(one, c.count, c.length), STATUS_BRIDGE_ERROR);
    EXPECT_THAT(reports(), ElementsAre(no_memory));
    EXPECT_EQ(brel_spy::imprta_calls(), 0);
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
    EXPECT_THAT(parameter_calls(1), IsEmpty());
    EXPECT_EQ(inject::calls(inject::Jni::NewObjectArray), 0);
    inject::reset();
  }
}

TEST_F(CharacterArrayPut, NoBufferIsNoMemory) {
  inject::count_malloc(true);
  inject::fail_malloc(inject::Module::morv);
  EXPECT_EQ(put_text("AB", 1, 2), STATUS_BRIDGE_ERROR);
  EXPECT_THAT(reports(), ElementsAre(no_memory));
  EXPECT_EQ(brel_spy::imprta_calls(), 0);
  EXPECT_THAT(parameter_calls(1), IsEmpty());
}

TEST_F(CharacterArrayPut, TheBufferIsReleasedOnEveryPath) {
  struct Case {
    inject::Jni function;
    int nth;
    const char* last_report;
  };
  const Case cases[] = {
      {inject::Jni::FindClass, 1, "MRV1_CRESTRINGARRAY_3"},
      {inject::Jni::NewStringUTF, 1, "MRV1_CRESTRINARRAY_2"},
      {inject::Jni::NewStringUTF, 3, "MRV1_CRESTRINGARRAY_1"},
      {inject::Jni::NewObjectArray, 1, "MRV1_CRESTRINARRAY_2"},
      {inject::Jni::NewIntArray, 1, "MRV1_CREINTARRAY_2"},
      {inject::Jni::FindClass, 2, "MRV1_CREARRPVALC_3"},
      {inject::Jni::NewObjectV, 1, "MRV1_CREARRPValC_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_report);
    recording::clear();
    inject::count_malloc(true);
    inject::fail_jni(c.function, c.nth);
    EXPECT_EQ(put_text("AB" "CD" "EF", 3, 2), STATUS_BRIDGE_ERROR);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().identifier, c.last_report);
    EXPECT_THAT(parameter_calls(1), IsEmpty());
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
    inject::reset();
  }
  // The constructor lookup, counted from after the parameter's own lookups.
  recording::clear();
  inject::count_malloc(true);
  EXPECT_EQ(put_text("AB", 1, 2), 0);
  const int lookups = inject::calls(inject::Jni::GetMethodID);
  inject::reset();
  inject::count_malloc(true);
  inject::fail_jni(inject::Jni::GetMethodID, lookups);
  EXPECT_EQ(put_text("AB", 1, 2), STATUS_BRIDGE_ERROR);
  EXPECT_EQ(reports().back().identifier, "MRV1_CREARRPVALC_2");
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
}

}  // namespace
}  // namespace arrays
