// Any bytes, counts, maxima and lengths a Fortran caller may hand over, in
// every CHARACTER path in both directions, from a fixed seed. No crash, no
// -Xcheck:jni warning (CTest fails the run on one), no byte written outside
// the caller's argument, and text that arrives as the one rule for
// malformed modified UTF-8 says: each byte that is not part of a
// well-formed sequence becomes '?'.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bridge_test.h"

using ::testing::ElementsAreArray;

namespace {

constexpr int kRounds = 300;
constexpr unsigned kSeed = 20261231;

class Random {
 public:
  Random() : engine_(kSeed) {}
  // 0 <= n < bound, the same on every target (no library distribution).
  int below(int bound) { return static_cast<int>(engine_() % static_cast<unsigned>(bound)); }
  int between(int low, int high) { return low + below(high - low + 1); }

 private:
  std::mt19937 engine_;
};

// Pieces of Fortran text: plain ASCII, blanks, and every kind of byte the
// JVM's modified UTF-8 reader mistakes or that Fortran code may carry.
const char* const kPieces[] = {
    "a", "Zq", "7", " ", "  ", ",", "!", "\"",
    "",                            // stands for a NUL byte (see random_bytes)
    "\xC0\x80",                    // the two-byte form of NUL
    "\xED\xA0\x80",                // a lone high surrogate
    "\xED\xB0\x80",                // a lone low surrogate
    "\xED\xA0\xBD\xED\xB8\x80",    // a surrogate pair
    "\xC3\xA9", "\xE2\x82\xAC",    // two- and three-byte forms
    "\xFF", "\xFE", "\x80", "\xBF",  // never valid where they stand
    "\xC3", "\xE2\x82",            // cut short
    "\xF0\x9F\x98\x80",            // four-byte UTF-8: not modified UTF-8
    "\xC0\xAF", "\xC1\xBF", "\xE0\x80\x80",  // overlong forms
};

std::string random_bytes(Random& random) {
  std::string text;
  const int pieces = random.between(0, 10);
  for (int i = 0; i < pieces; ++i) {
    const int choice = random.below(sizeof kPieces / sizeof kPieces[0] + 2);
    if (choice == 8) {
      text.push_back('\0');
    } else if (choice >= static_cast<int>(sizeof kPieces / sizeof kPieces[0])) {
      text.push_back(static_cast<char>(random.below(256)));  // any byte at all
    } else {
      text += kPieces[choice];
    }
  }
  return text;
}

// The rule, written out as the list of well-formed sequences.
std::string as_host_gets_it(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  struct Range { unsigned char low, high; };
  static const std::vector<std::vector<Range>> kWellFormed = {
      {{0x01, 0x7F}},
      {{0xC0, 0xC0}, {0x80, 0x80}},
      {{0xC2, 0xDF}, {0x80, 0xBF}},
      {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
      {{0xE1, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t matched = 0;
    for (const auto& sequence : kWellFormed) {
      if (i + sequence.size() > text.size()) continue;
      bool all = true;
      for (std::size_t k = 0; k < sequence.size(); ++k) {
        const unsigned char byte = static_cast<unsigned char>(text[i + k]);
        all = all && byte >= sequence[k].low && byte <= sequence[k].high;
      }
      if (all) matched = sequence.size();
    }
    if (matched == 0) {
      out.push_back('?');
      ++i;
    } else {
      out.append(text, i, matched);
      i += matched;
    }
  }
  return out;
}

// A host text of any UTF-16 units: NUL, Latin-1, BMP, surrogates alone and
// in pairs, U+FFFF.
std::u16string random_host_text(Random& random) {
  static const char16_t kUnits[] = {u'a', u'Q', u'0', u' ', u',', 0x0000, 0x00E9, 0x00FF, 0x0100,
                                    0x07FF, 0x0800, 0x20AC, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};
  std::u16string text;
  const int length = random.between(0, 24);
  for (int i = 0; i < length; ++i) {
    if (random.below(6) == 0) {
      text += u'\xD83D';
      text += u'\xDE00';
    } else {
      text += kUnits[random.below(sizeof kUnits / sizeof kUnits[0])];
    }
  }
  return text;
}

// The JVM's modified UTF-8 form of a host text, written out independently.
std::string modified_utf8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    const unsigned u = unit;
    if (u >= 0x01 && u <= 0x7F) {
      out.push_back(static_cast<char>(u));
    } else if (u <= 0x7FF) {  // U+0000 too: C0 80
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// What a CHARACTER variable of the given length holds after a copy.
std::string fitted(const std::string& text, int length) {
  if (length <= 0) return "";
  std::string out = text.substr(0, static_cast<std::size_t>(length));
  out.resize(static_cast<std::size_t>(length), ' ');
  return out;
}

// A caller's argument with guard bytes on both sides.
class Guarded {
 public:
  static constexpr std::size_t kGuard = 32;
  Guarded(std::size_t size, char fill) : bytes_(size + 2 * kGuard, '\xA5'), size_(size) {
    std::fill(bytes_.begin() + kGuard, bytes_.begin() + kGuard + size, fill);
  }
  char* get() { return bytes_.data() + kGuard; }
  std::string content() const { return std::string(bytes_.data() + kGuard, size_); }
  bool guards_intact() const {
    return std::all_of(bytes_.begin(), bytes_.begin() + kGuard, [](char c) { return c == '\xA5'; }) &&
           std::all_of(bytes_.end() - kGuard, bytes_.end(), [](char c) { return c == '\xA5'; });
  }
  std::vector<char> snapshot() const { return bytes_; }

 private:
  std::vector<char> bytes_;
  std::size_t size_;
};

class Hostile : public BridgeTest {
 protected:
  // A Fortran CHARACTER argument: random bytes, blank-padded to a random
  // capacity, with a declared length that may cut the text or be 0 or less.
  struct Argument {
    Guarded buffer;
    int length;
    std::string declared;  // the bytes the declared length covers
  };
  Argument fortran_argument(Random& random) {
    const std::string text = random_bytes(random);
    const std::size_t capacity = text.size() + static_cast<std::size_t>(random.between(0, 6));
    Argument argument{Guarded(capacity, ' '), 0, ""};
    std::memcpy(argument.buffer.get(), text.data(), text.size());
    argument.length = random.below(8) == 0 ? random.between(-2, 0)
                                           : random.between(0, static_cast<int>(capacity));
    argument.declared = argument.buffer.content().substr(0, std::max(argument.length, 0));
    return argument;
  }

  jstring new_host_string(const std::u16string& text) {
    return env()->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
  }

  void host_string_value(int32_t namecode, const std::u16string& text) {
    jstring value = new_host_string(text);
    host_put(namecode, "putString", "(Ljava/lang/String;)V", value);
    env()->DeleteLocalRef(value);
  }

  // Stores a host array of strings (null where a slot is left empty).
  void host_string_array(int32_t namecode, const std::vector<std::u16string>& texts, int null_at) {
    jclass string_class = env()->FindClass("java/lang/String");
    jobjectArray values = env()->NewObjectArray(static_cast<jsize>(texts.size()), string_class, nullptr);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (static_cast<int>(i) == null_at) continue;
      jstring element = new_host_string(texts[i]);
      env()->SetObjectArrayElement(values, static_cast<jsize>(i), element);
      env()->DeleteLocalRef(element);
    }
    jintArray dims = env()->NewIntArray(1);
    const jint length = static_cast<jint>(texts.size());
    env()->SetIntArrayRegion(dims, 0, 1, &length);
    jclass value_class = jvm::host_class("ArrayParameterValue");
    jobject value = env()->NewObject(
        value_class, env()->GetMethodID(value_class, "<init>", "([Ljava/lang/String;I[I)V"), values, 1, dims);
    ASSERT_NE(value, nullptr) << jvm::take_exception();
    host_put(namecode, "putArray", "(L" MORV_HOST_PACKAGE_PREFIX "ArrayParameterValue;)V", value);
    for (jobject ref : {static_cast<jobject>(string_class), static_cast<jobject>(values),
                        static_cast<jobject>(dims), value}) {
      env()->DeleteLocalRef(ref);
    }
  }

  std::string held_text(jobject value) {
    std::string text = jvm::text(static_cast<jstring>(value));
    env()->DeleteLocalRef(value);
    return text;
  }
};

TEST_F(Hostile, TheJvmAloneManglesMalformedText) {
  // The finding the rule rests on: NewStringUTF takes malformed bytes with
  // no exception and no warning, and builds a string that loses the text
  // after them. The library must not hand it such bytes.
  jstring mangled = env()->NewStringUTF("ab\xF0\x9F\x98\x80" "cd");
  ASSERT_NE(mangled, nullptr);
  EXPECT_FALSE(env()->ExceptionCheck());
  const std::string back = jvm::text(mangled);
  env()->DeleteLocalRef(mangled);
  EXPECT_EQ(back.find("cd"), std::string::npos) << "this JVM keeps text after a malformed byte";
}

TEST_F(Hostile, NamesReachFindIdAsTheRuleSays) {
  activate({Param::unset("GOOD")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    Argument name = fortran_argument(random);
    const std::vector<char> before = name.buffer.snapshot();
    int32_t namecode = -99, status = 0;
    morv_findpar_(name.buffer.get(), &namecode, &status, name.length);
    const std::string expected = as_host_gets_it(name.declared);
    ASSERT_EQ(list_calls().back(), "findID " + expected) << "round " << round;
    ASSERT_EQ(name.buffer.snapshot(), before) << "round " << round;
    // Found or not, the namecode is written only on success.
    ASSERT_EQ(namecode, status == 0 ? 1 : -99) << "round " << round;
    recording::clear();
  }
}

TEST_F(Hostile, ValuesAndDynamicDefaultsReachTheHostAsTheRuleSays) {
  activate({Param::unset("TEXT")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    Argument value = fortran_argument(random);
    const std::vector<char> before = value.buffer.snapshot();
    const std::string expected = as_host_gets_it(value.declared);
    const int32_t namecode = 1;
    int32_t status = 0;
    if (round % 2 == 0) {
      morv_put0c_(&namecode, value.buffer.get(), &status, value.length);
      ASSERT_EQ(status, 0) << "round " << round;
      ASSERT_EQ(held_text(stored_value(1)), expected) << "round " << round;
    } else {
      morv_def0c_(&namecode, value.buffer.get(), &status, value.length);
      ASSERT_EQ(status, 0) << "round " << round;
      ASSERT_EQ(held_text(stored_dynamic(1)), expected) << "round " << round;
    }
    ASSERT_EQ(value.buffer.snapshot(), before) << "round " << round;
  }
  EXPECT_THAT(reports(), ::testing::IsEmpty());
}

TEST_F(Hostile, LinesReachTheHostAsTheRuleSays) {
  activate({Param::unset("ANY")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    Argument line = fortran_argument(random);
    const std::vector<char> before = line.buffer.snapshot();
    int32_t status = 0;
    morv_write_(line.buffer.get(), &status, line.length);
    ASSERT_EQ(status, 0) << "round " << round;
    ASSERT_EQ(message_lines().back(), as_host_gets_it(line.declared)) << "round " << round;
    ASSERT_EQ(line.buffer.snapshot(), before) << "round " << round;
  }
}

TEST_F(Hostile, ArrayElementsReachTheHostAsTheRuleSays) {
  activate({Param::unset("TEXTS")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    const int count = random.between(-1, 8);
    const int element_length = random.between(0, 14);
    const std::size_t elements = static_cast<std::size_t>(std::max(count, 0));
    Guarded values(elements * static_cast<std::size_t>(element_length), ' ');
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < elements; ++i) {
      const std::string element = fitted(random_bytes(random), element_length);
      std::memcpy(values.get() + i * element_length, element.data(), element.size());
      expected.push_back(as_host_gets_it(element));
    }
    const std::vector<char> before = values.snapshot();
    const int32_t namecode = 1;
    int32_t status = 0;
    morv_put1c_(&namecode, &count, values.get(), &status, element_length);
    ASSERT_EQ(values.snapshot(), before) << "round " << round;
    if (count < 0) {
      ASSERT_EQ(status, STATUS_BRIDGE_ERROR) << "round " << round;
      continue;
    }
    ASSERT_EQ(status, 0) << "round " << round;
    jobject held = stored_value(1);
    ASSERT_THAT(jvm::texts(static_cast<jobjectArray>(held)), ElementsAreArray(expected)) << "round " << round;
    env()->DeleteLocalRef(held);
    recording::clear();
  }
}

TEST_F(Hostile, NumericArraysTakeAnyCountAndMaximum) {
  activate({Param::unset("NUMBERS")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    const int count = random.between(-3, 40);
    std::vector<int32_t> source(static_cast<std::size_t>(std::max(count, 0)));
    for (auto& v : source) v = static_cast<int32_t>(random.below(1 << 30)) - (1 << 29);
    const int32_t namecode = 1;
    int32_t status = 0;
    morv_put1i_(&namecode, &count, source.data(), &status);
    if (count < 0) {
      ASSERT_NE(status, 0) << "round " << round;
      recording::clear();
      continue;
    }
    ASSERT_EQ(status, 0) << "round " << round;

    const int maximum = random.between(-2, 45);
    const std::size_t room = static_cast<std::size_t>(std::max(maximum, 0));
    std::vector<int32_t> target(room + 16, 0x5A5A5A5A);
    int32_t got = -7;
    morv_get1i_(&namecode, &maximum, target.data() + 8, &got, &status);
    ASSERT_EQ(got, count) << "round " << round;
    for (std::size_t i = 0; i < target.size(); ++i) {
      const bool written = status == 0 && i >= 8 && i < 8 + source.size();
      ASSERT_EQ(target[i], written ? source[i - 8] : 0x5A5A5A5A) << "round " << round << " slot " << i;
    }
    ASSERT_EQ(status, count > maximum ? STATUS_TOO_MANY_VALUES : 0) << "round " << round;
    recording::clear();
  }
}

TEST_F(Hostile, HostTextReachesAVariableOfAnyLength) {
  activate({Param::unset("TEXT")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    const std::u16string text = random_host_text(random);
    host_string_value(1, text);
    const int length = random.between(0, 40);
    Guarded value(static_cast<std::size_t>(length), '#');
    const int32_t namecode = 1;
    int32_t status = 0;
    morv_get0c_(&namecode, value.get(), &status, length);
    ASSERT_EQ(status, 0) << "round " << round;
    ASSERT_EQ(value.content(), fitted(modified_utf8(text), length)) << "round " << round;
    ASSERT_TRUE(value.guards_intact()) << "round " << round;
  }
}

TEST_F(Hostile, HostTextReachesCurrentValueOfAnyLength) {
  activate({Param::unset("TEXT")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    const std::u16string text = random_host_text(random);
    host_string_value(1, text);
    const int length = random.between(0, 40);
    Guarded value(static_cast<std::size_t>(length), '#');
    const int32_t namecode = 1;
    int32_t status = 0;
    morv_curval_(&namecode, value.get(), &status, length);
    ASSERT_EQ(status, 0) << "round " << round;
    ASSERT_EQ(value.content(), fitted(modified_utf8(text), length)) << "round " << round;
    ASSERT_TRUE(value.guards_intact()) << "round " << round;
  }
}

TEST_F(Hostile, HostTextArraysReachElementsOfAnyLengthWithinTheMaximum) {
  // A QuietParameter hands its string array back as stored, null elements too.
  activate({Param::of_class("TEXTS", "QuietParameter")});
  Random random;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::u16string> texts(static_cast<std::size_t>(random.between(0, 8)));
    for (auto& text : texts) text = random_host_text(random);
    const int null_at = random.below(10) == 0 && !texts.empty() ? random.below(static_cast<int>(texts.size())) : -1;
    host_string_array(1, texts, null_at);

    const int maximum = random.between(-1, 10);
    const int element_length = random.between(0, 14);
    const std::size_t room = static_cast<std::size_t>(std::max(maximum, 0)) * element_length;
    Guarded values(room, '#');
    const int32_t namecode = 1;
    int32_t count = -7, status = 0;
    morv_get1c_(&namecode, &maximum, values.get(), &count, &status, element_length);
    ASSERT_TRUE(values.guards_intact()) << "round " << round;
    ASSERT_EQ(count, static_cast<int32_t>(texts.size())) << "round " << round;

    std::string expected = std::string(room, '#');
    if (count > maximum) {
      ASSERT_EQ(status, STATUS_TOO_MANY_VALUES) << "round " << round;
    } else if (null_at >= 0) {
      ASSERT_EQ(status, STATUS_BRIDGE_ERROR) << "round " << round;
    } else {
      ASSERT_EQ(status, 0) << "round " << round;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        expected.replace(i * element_length, element_length, fitted(modified_utf8(texts[i]), element_length));
      }
    }
    ASSERT_EQ(values.content(), expected) << "round " << round;
    recording::clear();
  }
}

}  // namespace
