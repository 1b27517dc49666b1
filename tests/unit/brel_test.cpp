// The Fortran string library stand-in, as a Fortran caller sees it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "services.h"

namespace {

// Checks the brel string functions against fixed-length, blank-padded text, looking at both the
// results and the bytes next to each output. Guarded supplies the output buffers, with one guard
// byte at each end that a write outside the field would change. The scalar tests run tables of
// texts and lengths through one function at a time. The array tests write texts out with
// brelExprtap and read that same buffer back with brelImprta, while count_of and fitted work out
// the expected count and texts independently.
constexpr char kGuard = '#';

// A Fortran buffer of the given length with guard bytes on both sides.
struct Guarded {
  // The two extra bytes hold the guards, so a length of 0 still gives a valid buffer. The fill '?'
  // is neither a blank nor a terminator, so bytes that were never written stay recognisable.
  explicit Guarded(std::size_t length, char fill = '?')
      : bytes(length + 2, fill), length(length) {
    bytes.front() = kGuard;
    bytes.back() = kGuard;
  }
  // With length 0 this points at the back guard itself, so a write of even one byte shows up in
  // guards_intact, unless that byte is '#'.
  char* data() { return bytes.data() + 1; }
  // Built from pointer and length, not as a C string, so that terminators inside the field are
  // kept and can be compared.
  std::string text() const { return std::string(bytes.data() + 1, length); }
  bool guards_intact() const { return bytes.front() == kGuard && bytes.back() == kGuard; }
  std::vector<char> bytes;
  std::size_t length;
};

// Takes the text into a std::string before releasing the C copy with brelFree. A null result is
// recorded as a failure and then read as "", so the remaining cases of a table still run.
std::string creim(const std::string& fortran, int32_t length) {
  char* copy = brelCreim(fortran.data(), length);
  EXPECT_NE(copy, nullptr);
  std::string result = copy ? copy : "";
  brelFree(copy);
  return result;
}

struct CreimCase {
  std::string fortran;
  // Passed on separately from the text's own size, so a case can give fewer characters than are
  // stored, none, or a negative count.
  int32_t length;
  std::string expected;
};

TEST(BrelCreim, TrimsOnlyTrailingBlanks) {
  const CreimCase cases[] = {
      {"abc   ", 6, "abc"},
      {"  abc ", 6, "  abc"},
      {"a b c", 5, "a b c"},
      {"      ", 6, ""},
      {"abc\t ", 5, "abc\t"},  // only ' ' is a blank
      {"abcdef", 3, "abc"},    // the length bounds what is read
      {"abc", 0, ""},
      {"abc", -4, ""},
  };
  for (const CreimCase& c : cases) {
    EXPECT_EQ(creim(c.fortran, c.length), c.expected) << "'" << c.fortran << "' length " << c.length;
  }
}

TEST(BrelCreim, CopyIsIndependentOfTheSource) {
  std::string fortran = "name  ";
  char* copy = brelCreim(fortran.data(), 6);
  ASSERT_NE(copy, nullptr);
  fortran[0] = 'X';
  EXPECT_STREQ(copy, "name");
  brelFree(copy);
}

// There is nothing to compare: the test passes when both calls return normally.
TEST(BrelFree, AcceptsNullAndPlainMalloc) {
  brelFree(nullptr);
  brelFree(std::malloc(16));
}

struct ExprtCase {
  const char* text;
  std::size_t length;
  std::string expected;
};

TEST(BrelExprt, CutsAndFillsWithBlanks) {
  const ExprtCase cases[] = {
      {"abc", 6, "abc   "},
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"", 4, "    "},
      {"  x", 4, "  x "},
      {"abc", 0, ""},
  };
  for (const ExprtCase& c : cases) {
    // The field is exactly as long as the case says. For "abc" into 3, a terminator written after
    // the text would replace the back guard and fail the check below.
    Guarded buffer(c.length);
    brelExprt(c.text, buffer.data(), static_cast<int32_t>(c.length));
    EXPECT_EQ(buffer.text(), c.expected) << "'" << c.text << "' into " << c.length;
    EXPECT_TRUE(buffer.guards_intact()) << "'" << c.text << "' into " << c.length;
  }
}

TEST(BrelExprt, NegativeLengthWritesNothing) {
  Guarded buffer(0);
  brelExprt("abc", buffer.data(), -1);
  EXPECT_TRUE(buffer.guards_intact());
}

// The result is a position, not a count of non-blanks: "  a  " gives 3 because the leading blanks
// are included.
TEST(BrelLenf, CountsUpToTheLastNonBlank) {
  const struct {
    std::string fortran;
    int32_t length;
    int32_t expected;
  } cases[] = {
      {"abc   ", 6, 3}, {"  a  ", 5, 3}, {"     ", 5, 0}, {"abc", 0, 0}, {"abc", -2, 0}, {"ab c", 4, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brelLenf(c.fortran.data(), c.length), c.expected) << "'" << c.fortran << "'";
  }
}

// Arrays: the texts go out into a Fortran array and come back as C texts.
struct ArrayCase {
  int32_t element_length;
  std::vector<int32_t> dims;
  std::vector<const char*> texts;
};

// An extent of zero or less makes the whole product 0, as in {3, 0}, and so does having no
// dimensions; {1, 3} gives 3.
std::size_t count_of(const std::vector<int32_t>& dims) {
  if (dims.empty()) return 0;
  std::size_t count = 1;
  for (int32_t d : dims) count *= d > 0 ? static_cast<std::size_t>(d) : 0;
  return count;
}

std::string fitted(const char* text, std::size_t length) {
  std::string s(text);
  // Cut first, then trim: the cut can expose blanks that were inside the text. "ab cd" cut to 3 is
  // "ab ", which must come back as "ab".
  s = s.substr(0, length);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class BrelArrays : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(BrelArrays, ExportThenImportGivesTheTextsBack) {
  const ArrayCase& c = GetParam();
  const std::size_t count = count_of(c.dims);
  const std::size_t width = static_cast<std::size_t>(c.element_length);
  // Stops here on a mismatch, because the loops below index texts by count.
  ASSERT_EQ(c.texts.size(), count);

  Guarded fortran(count * width);
  brelExprtap(const_cast<char* const*>(c.texts.data()), fortran.data(), c.element_length,
              static_cast<int32_t>(c.dims.size()), c.dims.data());
  EXPECT_TRUE(fortran.guards_intact());
  for (std::size_t i = 0; i < count; ++i) {
    // Exported elements lie next to each other without terminators: "ab" at width 5 is "ab" and
    // three blanks.
    std::string expected = std::string(c.texts[i]).substr(0, width);
    expected.resize(width, ' ');
    EXPECT_EQ(fortran.text().substr(i * width, width), expected) << "element " << i;
  }

  // One byte more than the element, so that a full-width text still fits with its terminator:
  // "abcdefg" at width 5 returns as "abcde" in a slot of 6.
  const std::size_t slot = width + 1;
  Guarded c_buffer(count * slot);
  brelImprta(fortran.data(), c.element_length, c_buffer.data(), static_cast<int32_t>(slot),
             static_cast<int32_t>(c.dims.size()), c.dims.data());
  EXPECT_TRUE(c_buffer.guards_intact());
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_STREQ(c_buffer.data() + i * slot, fitted(c.texts[i], width).c_str()) << "element " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LengthsAndCounts, BrelArrays,
    ::testing::Values(ArrayCase{0, {1}, {"x"}}, ArrayCase{0, {3}, {"a", "b", "c"}},
                      ArrayCase{1, {0}, {}}, ArrayCase{1, {1}, {"xyz"}},
                      ArrayCase{1, {3}, {"a", "", "bc"}}, ArrayCase{5, {0}, {}},
                      ArrayCase{5, {1}, {"ab"}}, ArrayCase{5, {3}, {"abcdefg", "  lead", ""}},
                      ArrayCase{5, {3, 0}, {}}, ArrayCase{5, {1, 3}, {"one", "two", "three"}}));

TEST(BrelArrays, NoDimensionsOrNonPositiveExtentsMeanNoElements) {
  // The first two cases carry a positive extent, so only the dimension count can make them empty;
  // the last two have a valid count and a negative extent.
  const struct {
    int32_t ndims;
    std::vector<int32_t> dims;
  } cases[] = {{0, {2}}, {-1, {2}}, {1, {-2}}, {2, {2, -1}}};
  char* texts[] = {const_cast<char*>("a"), const_cast<char*>("b")};
  for (const auto& c : cases) {
    Guarded fortran(0);
    brelExprtap(texts, fortran.data(), 3, c.ndims, c.dims.data());
    EXPECT_TRUE(fortran.guards_intact()) << "ndims " << c.ndims;
    Guarded c_buffer(0);
    brelImprta("abcdef", 3, c_buffer.data(), 4, c.ndims, c.dims.data());
    EXPECT_TRUE(c_buffer.guards_intact()) << "ndims " << c.ndims;
  }
}

TEST(BrelImprta, CutsToTheSlotLeavingRoomForTheTerminator) {
  const int32_t dims[] = {2};
  // Two slots of 3, each with room for two characters and a terminator: "abcdef" is cut to "ab",
  // and "xy" with its blanks fits at offset 3.
  Guarded c_buffer(2 * 3);
  brelImprta("abcdefxy    ", 6, c_buffer.data(), 3, 1, dims);
  EXPECT_TRUE(c_buffer.guards_intact());
  EXPECT_STREQ(c_buffer.data(), "ab");
  EXPECT_STREQ(c_buffer.data() + 3, "xy");
}

TEST(BrelImprta, SlotOfOneGivesEmptyTexts) {
  const int32_t dims[] = {2};
  Guarded c_buffer(2);
  brelImprta("abcd", 2, c_buffer.data(), 1, 1, dims);
  // The explicit length 2 is needed: without it the expected string would end at its first
  // terminator and be empty.
  EXPECT_EQ(c_buffer.text(), std::string("\0\0", 2));
  EXPECT_TRUE(c_buffer.guards_intact());
}

TEST(BrelImprta, SlotBelowOneWritesNothing) {
  const int32_t dims[] = {2};
  for (int32_t slot : {0, -3}) {
    Guarded c_buffer(4);
    brelImprta("abcd", 2, c_buffer.data(), slot, 1, dims);
    // All four bytes must still hold the fill, so not even a terminator may be written.
    EXPECT_EQ(c_buffer.text(), "????") << "slot " << slot;
    EXPECT_TRUE(c_buffer.guards_intact()) << "slot " << slot;
  }
}

}  // namespace
