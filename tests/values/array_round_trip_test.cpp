// Large arrays stored and read back within one small local frame: every
// local reference a routine takes must be gone before it returns.
#include "array_types.h"

namespace arrays {
namespace {

template <class T>
class ArrayRoundTrip : public ArrayTest {
 protected:
  void SetUp() override {
    ArrayTest::SetUp();
    activate_filled({Param::unset("BIG")});
  }
  static int size() { return T::numeric ? 1000000 : 100000; }
};
TYPED_TEST_SUITE(ArrayRoundTrip, FiveTypes, TypeNames);

TYPED_TEST(ArrayRoundTrip, EveryElementComesBackAndNoMemoryIsKept) {
  using E = typename TypeParam::Element;
  const int n = this->size();
  Guarded<E> out(static_cast<std::size_t>(n));
  {
    Guarded<E> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = TypeParam::input(i);
    inject::count_malloc(true);
    ASSERT_EQ(this->env()->PushLocalFrame(8), 0);
    const long refs = this->local_refs();
    const int32_t namecode = 1;
    int32_t status = 0;
    const int32_t count = n;
    TypeParam::put1(&namecode, &count, in.data(), &status);
    EXPECT_EQ(status, 0);
    int32_t got = 0;
    TypeParam::get1(&namecode, &count, out.data(), &got, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, n);
    EXPECT_EQ(jvm::local_refs(), refs);
    this->env()->PopLocalFrame(nullptr);
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0);
    inject::count_malloc(false);
  }
  EXPECT_TRUE(out.untouched_from(static_cast<std::size_t>(n)));
  for (int i = 0; i < n; ++i) {
    if (!same(out[static_cast<std::size_t>(i)], TypeParam::written(i))) {
      ADD_FAILURE() << "element " << i << " differs";
      break;
    }
  }
  EXPECT_TRUE(this->reports().empty());
}

}  // namespace
}  // namespace arrays
