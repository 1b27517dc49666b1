// Questions about one parameter, stepping through namecodes, cancelling.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "activation.h"
#include "bridge_test.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A CHARACTER variable with guard bytes on both sides; it starts as '#'s,
// so "untouched" is visible.
class Variable {
 public:
  // Lays out guard, variable, guard in one block. For a length of 8 that is 24 bytes, with the
  // variable at 8 to 15. With a length of 0 the two guards touch, so a single byte written at
  // data() already shows.
  explicit Variable(std::size_t length) : length_(length), bytes_(length + 2 * kGuard, kGuardByte) {
    std::memset(data(), '#', length);
  }
  char* data() { return bytes_.data() + kGuard; }
  morv_length length() const { return static_cast<morv_length>(length_); }
  std::string text() const { return std::string(bytes_.data() + kGuard, length_); }
  // True for an empty variable whatever happened, so for length 0 only guards_intact tells
  // anything.
  bool untouched() const { return text() == std::string(length_, '#'); }
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      // Compares the byte at i before the variable and its counterpart after the end, so a write
      // just outside on either side is seen, up to kGuard bytes away.
      if (bytes_[i] != kGuardByte || bytes_[kGuard + length_ + i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kGuard = 8;
  static constexpr char kGuardByte = 0x5A;
  std::size_t length_;
  std::vector<char> bytes_;
};

Report report(const char* identifier, const std::string& text, int32_t status) {
  return Report{identifier, text, status};
}

// Total JNI calls made through the intercepted functions since the last reset.
int jni_calls() {
  int total = 0;
  // Relies on the enumerators of Jni running from 0 without gaps up to count, which is the end
  // mark and not a function.
  for (int f = 0; f < static_cast<int>(inject::Jni::count); ++f) total += inject::calls(static_cast<inject::Jni>(f));
  return total;
}

// The values follow the order of the list in SetUp, from 1 to 10, and have to be kept in step with
// it. Several tests use the bare numbers as well, and take 11 as the first namecode without a
// parameter.
enum Code : int32_t {
  kGood = 1, kNullValue, kThrowsNull, kThrowsAbort, kThrowsOther, kBare, kNullAnswers, kLongName,
  kUnset, kUtf8Name
};

class QueriesTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The first entry has a different keyword (KEY1), name (A_NAME) and value (abc), so a routine
    // that gives back the wrong one of the three is caught.
    activate({{"KEY1", "A_NAME", "abc", "Parameter", {}},
              Param::with("NUL", "!"),
              Param::throwing("THN", "null", "gone"),
              Param::throwing("THA", "abort", "stop"),
              Param::throwing("THO", "other", "it broke"),
              Param::of_class("BARE", "BareParameter"),
              Param::of_class("NULLP", "NullParameter"),
              {"LONG", "A_VERY_LONG_PARAMETER_NAME", "x", "Parameter", {}},
              Param::unset("UNSET"),
              {"UTF", "Gr\xc3\xb6\xc3\x9f" "e", "y", "Parameter", {}}});
  }
  // Fills the get cache, so that an armed GetMethodID failure hits the
  // routine's own lookup, and the exception class caches, which are kept
  // on purpose.
  void warm_up() {
    int32_t status = 0;
    jobject parameter = morv1_getParameter(kGood, &status);
    // The parameter comes back as a local reference that nothing else would delete, and warm_up is
    // called many times in the reference test.
    env()->DeleteLocalRef(parameter);
    // Done beforehand, so that filling these caches does not fall between two counts of local
    // references and look like a leak.
    morv1_getClass("ParameterNullException", &ParameterNullException, &status);
    morv1_getClass("ParameterAbortException", &ParameterAbortException, &status);
    // Wipes the traces of the warming up, so that the counts and calls a test reads afterwards are
    // its own.
    recording::clear();
    inject::reset();
    clear_parameter_calls(kGood);
  }
};

// ---- Routines that write text: cut at the variable's length, blanks after.

struct TextRow {
  const char* name;
  // Takes the namecode by value and passes on its address, since the routines receive their
  // arguments by reference, as from Fortran.
  std::function<void(int32_t, Variable&, int32_t*)> call;
  std::string good;  // what namecode 1 gives
};

void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

// The getname and fetchc rows expect the value "abc", not the name; only parname gives A_NAME.
const TextRow kTextRows[] = {
    {"getname", [](int32_t c, Variable& v, int32_t* s) { morv_getname_(&c, v.data(), s, v.length()); }, "abc"},
    {"fetchc", [](int32_t c, Variable& v, int32_t* s) { morv_fetchc_(&c, v.data(), s, v.length()); }, "abc"},
    {"getkey", [](int32_t c, Variable& v, int32_t* s) { morv_getkey_(&c, v.data(), s, v.length()); }, "KEY1"},
    {"curval", [](int32_t c, Variable& v, int32_t* s) { morv_curval_(&c, v.data(), s, v.length()); }, "abc"},
    {"parname",
     [](int32_t c, Variable& v, int32_t* s) {
       // The routine needs somewhere to put the length, but these tests do not look at it; the
       // StringQuery tests do.
       int32_t length = -1;
       morv_parname_(&c, v.data(), &length, s, v.length());
     },
     "A_NAME"},
};

class TextQuery : public QueriesTest, public ::testing::WithParamInterface<TextRow> {};

TEST_P(TextQuery, TheTextIsCutToTheVariableAndBlankFilled) {
  const std::string good = GetParam().good;
  // Covers no room, a cut and filling up: "abc" becomes "a" at length 1, "ab" at length 2, and
  // "abc" with nine blanks at 12. A cut is not an error, so the status stays 0.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{12}}) {
    SCOPED_TRACE(length);
    Variable v(length);
    int32_t status = 0;
    GetParam().call(kGood, v, &status);
    EXPECT_EQ(status, 0);
    std::string expected = good.substr(0, length);
    expected.resize(length, ' ');
    EXPECT_EQ(v.text(), expected);
    EXPECT_TRUE(v.guards_intact());
  }
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_P(TextQuery, WithTheStatusSetNothingIsAskedOrWritten) {
  Variable v(8);
  int32_t status = STATUS_NULL_VALUE;
  GetParam().call(kGood, v, &status);
  EXPECT_EQ(status, STATUS_NULL_VALUE);
  EXPECT_TRUE(v.untouched());
  // Zero calls show that the status is tested before the parameter is even fetched from the host.
  EXPECT_EQ(jni_calls(), 0);
  EXPECT_THAT(list_calls(), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TEST_P(TextQuery, ANamecodeWithoutAParameterGivesTheFetchReport) {
  // Below, at and beyond the ends of the list of ten, where 11 is the first number past it.
  // INT_MIN shows that the number is also printed properly in the report.
  for (int32_t namecode : {0, -1, INT_MIN, 11, 99}) {
    SCOPED_TRACE(namecode);
    recording::clear();
    Variable v(8);
    int32_t status = 0;
    GetParam().call(namecode, v, &status);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_TRUE(v.untouched());
    // The exact list matters: the failed fetch has reported already, and none of the routines adds
    // a line of its own.
    EXPECT_THAT(reports(), ElementsAre(report("MORV1_GETPARAMETER1",
                                              "MORV1_GETPARAMETER: Can't get parameter id " + std::to_string(namecode),
                                              STATUS_BRIDGE_ERROR)));
  }
}

TEST_P(TextQuery, NoCopyIsLeftBehindOnAnyPath) {
  inject::count_malloc(true);
  // One namecode for each way out: a value, a null value, a null exception, another exception, a
  // class without the methods, null answers, and no parameter. Only the blocks are checked here;
  // the results are covered by the other tests.
  for (int32_t namecode : {1, 2, 3, 5, 6, 7, 99}) {
    Variable v(8);
    int32_t status = 0;
    GetParam().call(namecode, v, &status);
  }
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0);
  EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0);
}

INSTANTIATE_TEST_SUITE_P(Routines, TextQuery, ::testing::ValuesIn(kTextRows),
                         [](const ::testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

// ---- getname and fetchc hand everything on to get0c.

TEST_F(QueriesTest, GetnameAndFetchcAnswerAsGet0cInEveryCase) {
  using Routine = void (*)(const int32_t*, char*, int32_t*, morv_length);
  struct Outcome {
    std::string text;
    int32_t status;
    std::vector<Report> reports;
  };
  // The status comes in by value and goes back in the Outcome, so every call starts from the same
  // state, with an empty recording.
  auto run = [](Routine routine, int32_t namecode, int32_t status) {
    recording::clear();
    Variable v(6);
    routine(&namecode, v.data(), &status, v.length());
    return Outcome{v.text(), status, recording::reports()};
  };
  for (int32_t namecode : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 99}) {
    for (int32_t status : {0, int32_t{STATUS_ABORT_VALUE}}) {
      SCOPED_TRACE(testing::Message() << namecode << " " << status);
      // The expectation is taken from get0c itself instead of being written down, so the test goes
      // on holding if get0c's answers or reports change, as long as the two others follow.
      const Outcome expected = run(morv_get0c_, namecode, status);
      for (Routine routine : {morv_getname_, morv_fetchc_}) {
        const Outcome got = run(routine, namecode, status);
        EXPECT_EQ(got.text, expected.text);
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.reports, expected.reports);
      }
    }
  }
}

// ---- getkey

TEST_F(QueriesTest, GetkeyWithoutAKeywordLeavesTheVariable) {
  Variable v(8);
  int32_t status = 0;
  const int32_t namecode = kNullAnswers;  // getKeyword answers null
  morv_getkey_(&namecode, v.data(), &status, v.length());
  // The status is the only sign of this failure, because no report goes with it.
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_TRUE(v.untouched());
  EXPECT_THAT(reports(), IsEmpty());
}

// ---- Fixed answers

TEST_F(QueriesTest, GetlocAndPartypeAnswerWithoutReadingTheNamecodeOrAskingTheHost) {
  const int32_t lowest = INT_MIN;
  // A null pointer would crash a routine that read its namecode, and INT_MIN would give a bad
  // answer to one that checked it.
  for (const int32_t* namecode : {static_cast<const int32_t*>(nullptr), &lowest}) {
    int32_t flag = -1, type = -1, status = 0;
    // The third argument may be null because it is not written; the loop below passes a real
    // variable and finds its 77 unchanged.
    morv_getloc_(namecode, &flag, nullptr, &status);
    morv_partype_(namecode, &type, &status);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(type, 21);
    EXPECT_EQ(status, 0);
  }
  for (int32_t namecode : {0, 1, 99, -5}) {
    int32_t flag = -1, type = -1, third = 77, status = 0;
    morv_getloc_(&namecode, &flag, &third, &status);
    morv_partype_(&namecode, &type, &status);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(type, 21);
    EXPECT_EQ(third, 77);
    EXPECT_EQ(status, 0);
  }
  // Holds for both loops together: the answers are constants and cost no JNI call.
  EXPECT_EQ(jni_calls(), 0);
  EXPECT_THAT(list_calls(), IsEmpty());
  EXPECT_THAT(recording::events(), IsEmpty());
}

TEST_F(QueriesTest, GetlocAndPartypeWithTheStatusSetWriteNothing) {
  int32_t flag = -1, type = -1, status = STATUS_BRIDGE_ERROR;
  const int32_t namecode = 1;
  morv_getloc_(&namecode, &flag, nullptr, &status);
  morv_partype_(&namecode, &type, &status);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
}

// ---- state

TEST_F(QueriesTest, StateIsTheHostsAnswer) {
  struct Case {
    int32_t namecode;
    int32_t state;
  };
  // A set value gives 1, the null value "!" gives 2 and an unset parameter 0. The variable starts
  // at -7, which none of these answers equals.
  for (const Case& c : std::vector<Case>{{kGood, 1}, {kNullValue, 2}, {kUnset, 0}}) {
    SCOPED_TRACE(c.namecode);
    int32_t state = -7, status = 0;
    morv_state_(&c.namecode, &state, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(state, c.state);
    EXPECT_THAT(parameter_calls(c.namecode), ElementsAre("getState"));
  }
  // Changes the host's object directly, so the new answer 3 shows that the state is asked for at
  // each call and not remembered from the loop above.
  host_put(kUnset, "setAbort", "()V");
  int32_t state = -7, status = 0;
  const int32_t namecode = kUnset;
  morv_state_(&namecode, &state, &status);
  EXPECT_EQ(state, 3);
  EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(QueriesTest, StateFailures) {
  struct Case {
    int32_t namecode;
    int32_t status;
    int32_t state;  // what the variable holds afterwards
    std::vector<Report> reports;
  };
  // The variable tells how far the routine got. If getState was called and threw, its result of 0
  // has been stored; if the fetch or the lookup failed before that, the variable keeps -7.
  const std::vector<Case> cases = {
      {kThrowsNull, STATUS_NULL_VALUE, 0, {report("MRV1_CHECKEXC_1", "Null value (!) for parameter THN", STATUS_NULL_VALUE)}},
      {kThrowsAbort, STATUS_ABORT_VALUE, 0, {report("MRV1_CHECKEXC_2", "Abort value (!!) for parameter THA", STATUS_ABORT_VALUE)}},
      {kThrowsOther, STATUS_BRIDGE_ERROR, 0,
       {report("MRV1_CHECKEXC_3a", "it broke", STATUS_BRIDGE_ERROR),
        report("MRV1_CHECKEXC_3", "Error obtaining parameter THO", STATUS_BRIDGE_ERROR)}},
      // Examined without the namecode: no "Error obtaining" line.
      {kBare, STATUS_BRIDGE_ERROR, -7,
       {report("MRV1_CHECKEXC_3a", no_such_method("BareParameter", "getState()I"), STATUS_BRIDGE_ERROR),
        report("MORV_STATE", "MORV_STATE: Can't find parameter.getState() method.", STATUS_BRIDGE_ERROR)}},
      {0, STATUS_BRIDGE_ERROR, -7,
       {report("MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 0", STATUS_BRIDGE_ERROR)}},
      {-3, STATUS_BRIDGE_ERROR, -7,
       {report("MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id -3", STATUS_BRIDGE_ERROR)}},
      {11, STATUS_BRIDGE_ERROR, -7,
       {report("MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 11", STATUS_BRIDGE_ERROR)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.namecode);
    recording::clear();
    int32_t state = -7, status = 0;
    morv_state_(&c.namecode, &state, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(reports(), c.reports);
  }
}

TEST_F(QueriesTest, StateWithoutAClassReportsItsOwnText) {
  inject::fail_jni(inject::Jni::GetObjectClass);
  int32_t state = -7, status = 0;
  const int32_t namecode = kGood;
  morv_state_(&namecode, &state, &status);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  EXPECT_EQ(state, -7);
  // One line only: no exception message comes before it, as it does when the method lookup fails.
  EXPECT_THAT(reports(), ElementsAre(report("MORV_STATE", "MORV_STATE: Can't find parameter class.", STATUS_BRIDGE_ERROR)));
}

TEST_F(QueriesTest, StateWithTheStatusSetAsksNothing) {
  int32_t state = -7, status = STATUS_ABORT_VALUE;
  const int32_t namecode = kGood;
  morv_state_(&namecode, &state, &status);
  EXPECT_EQ(status, STATUS_ABORT_VALUE);
  EXPECT_EQ(state, -7);
  EXPECT_EQ(jni_calls(), 0);
  EXPECT_THAT(recording::events(), IsEmpty());
}

// ---- curval and parname: one shape

struct StringRow {
  const char* name;
  const char* method;
  // The routine's own report when the host method is not found; it is the last of three in that
  // case.
  Report missing;
  std::function<void(int32_t, Variable&, int32_t*, int32_t*)> call;  // last: the name length
  bool gives_length;
};

void PrintTo(const StringRow& row, std::ostream* os) { *os << row.name; }

// Both routines fetch a string from one host method and differ only in the method, the report and
// the extra length argument. Identifier and text are compared literally, so their different
// prefixes are to be left as they are.
const StringRow kStringRows[] = {
    {"curval", "toString",
     {"MRV_CURVAL_2", "MORV1_CURVAL: Can't find parameter toString() method.", STATUS_BRIDGE_ERROR},
     [](int32_t c, Variable& v, int32_t* s, int32_t*) { morv_curval_(&c, v.data(), s, v.length()); }, false},
    {"parname", "getName",
     {"MRV_PARNAME_2", "MORV1_PARNAME: Can't find parameter getName() method.", STATUS_BRIDGE_ERROR},
     [](int32_t c, Variable& v, int32_t* s, int32_t* n) { morv_parname_(&c, v.data(), n, s, v.length()); }, true},
};

class StringQuery : public QueriesTest, public ::testing::WithParamInterface<StringRow> {};

TEST_P(StringQuery, HostExceptionsBecomeStatusValuesAndNothingIsWritten) {
  struct Case {
    int32_t namecode;
    int32_t status;
    std::vector<Report> reports;
  };
  const std::vector<Case> cases = {
      {kThrowsNull, STATUS_NULL_VALUE, {report("MRV1_CHECKEXC_1", "Null value (!) for parameter THN", STATUS_NULL_VALUE)}},
      {kThrowsAbort, STATUS_ABORT_VALUE, {report("MRV1_CHECKEXC_2", "Abort value (!!) for parameter THA", STATUS_ABORT_VALUE)}},
      {kThrowsOther, STATUS_BRIDGE_ERROR,
       {report("MRV1_CHECKEXC_3a", "it broke", STATUS_BRIDGE_ERROR),
        report("MRV1_CHECKEXC_3", "Error obtaining parameter THO", STATUS_BRIDGE_ERROR)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.namecode);
    recording::clear();
    Variable v(8);
    int32_t status = 0, length = -1;
    GetParam().call(c.namecode, v, &status, &length);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reports(), c.reports);
    EXPECT_TRUE(v.untouched());
    // The length is held back together with the text, so after a failure neither output has
    // changed.
    EXPECT_EQ(length, -1);
    // Shows that the host method was found and called, so the failure comes from the call and not
    // from the lookup.
    EXPECT_THAT(parameter_calls(c.namecode), Contains(GetParam().method));
  }
}

TEST_P(StringQuery, AMissingMethodIsExaminedWithTheNamecode) {
  // Without this the armed failure would hit the lookup made while fetching the parameter, and the
  // routine's own lookup would never be reached.
  warm_up();
  inject::fail_jni(inject::Jni::GetMethodID);
  Variable v(8);
  int32_t status = 0, length = -1;
  GetParam().call(kGood, v, &status, &length);
  EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  // First the exception's message, here the name of the method sought, then the line that names
  // the keyword, which needs the namecode, and last the routine's own line. The state routine
  // lacks the middle one.
  EXPECT_THAT(reports(), ElementsAre(report("MRV1_CHECKEXC_3a", GetParam().method, STATUS_BRIDGE_ERROR),
                                     report("MRV1_CHECKEXC_3", "Error obtaining parameter KEY1", STATUS_BRIDGE_ERROR),
                                     GetParam().missing));
  EXPECT_TRUE(v.untouched());
  EXPECT_EQ(length, -1);
  EXPECT_THAT(parameter_calls(kGood), Not(Contains(GetParam().method)));
}

TEST_P(StringQuery, NoStringOrNoBytesIsABridgeErrorWithoutAReport) {
  struct Case {
    const char* what;
    int32_t namecode;
    bool fail_bytes;
  };
  for (const Case& c : std::vector<Case>{{"null string", kNullAnswers, false}, {"no bytes", kGood, true}}) {
    SCOPED_TRACE(c.what);
    recording::clear();
    inject::reset();
    // Armed after the reset, which would otherwise disarm it.
    if (c.fail_bytes) inject::fail_jni(inject::Jni::GetStringUTFChars);
    Variable v(8);
    int32_t status = 0, length = -1;
    GetParam().call(c.namecode, v, &status, &length);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_TRUE(v.untouched());
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(env()->ExceptionCheck());
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, StringQuery, ::testing::ValuesIn(kStringRows),
                         [](const ::testing::TestParamInfo<StringRow>& info) { return std::string(info.param.name); });

TEST_F(QueriesTest, CurvalGivesTheHostsTextOfTheValue) {
  struct Case {
    int32_t namecode;
    std::string text;
  };
  // Any object answers toString: a BareParameter with Object's own text.
  std::string object_text = std::string(MORV_HOST_PACKAGE_PREFIX) + "BareParameter@";
  // The prefix is written with slashes, as JNI wants class names, while Java's toString prints
  // them with dots.
  for (char& ch : object_text) if (ch == '/') ch = '.';
  // Only the first eight characters are compared, because Object's text ends in a hash that
  // differs from run to run. An unset parameter gives an empty text and so eight blanks, with
  // status 0.
  for (const Case& c : std::vector<Case>{{kNullValue, "!"}, {kUnset, ""}, {kBare, object_text.substr(0, 8)}}) {
    SCOPED_TRACE(c.namecode);
    Variable v(8);
    int32_t status = 0;
    morv_curval_(&c.namecode, v.data(), &status, v.length());
    EXPECT_EQ(status, 0);
    std::string expected = c.text;
    expected.resize(8, ' ');
    EXPECT_EQ(v.text(), expected);
  }
}

TEST_F(QueriesTest, ParnameCountsTheNameBeforeItIsCut) {
  struct Case {
    int32_t namecode;
    std::size_t capacity;
    std::string text;
    int32_t length;
  };
  // The length is that of the whole name, so a caller can tell a cut by a length greater than its
  // variable: 26 with room for 4 means 22 bytes are missing. With no room at all the length is
  // still given.
  const std::vector<Case> cases = {
      {kLongName, 4, "A_VE", 26},
      {kLongName, 30, "A_VERY_LONG_PARAMETER_NAME    ", 26},
      {kLongName, 0, "", 26},
      {kGood, 1, "A", 6},
      {kUtf8Name, 9, "Gr\xc3\xb6\xc3\x9f" "e  ", 7},  // bytes of modified UTF-8, not characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Variable v(c.capacity);
    int32_t status = 0, length = -1;
    morv_parname_(&c.namecode, v.data(), &length, &status, v.length());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v.text(), c.text);
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(v.guards_intact());
  }
}

// ---- cancl

TEST_F(QueriesTest, CanclCancelsWhateverTheStatus) {
  for (int32_t entry : {0, int32_t{STATUS_NULL_VALUE}}) {
    SCOPED_TRACE(entry);
    // The pass before has cancelled the value, so it is put back for this cancel to have something
    // to remove.
    host_put(kGood, "putString", "(Ljava/lang/String;)V", env()->NewStringUTF("v"));
    // Drops the putString just made, so that "cancel" can be expected as the only call.
    clear_parameter_calls(kGood);
    int32_t status = entry;
    const int32_t namecode = kGood;
    morv_cancl_(&namecode, &status);
    // Success leaves the status as it came in: a set status neither stops the cancelling nor is
    // cleared by it.
    EXPECT_EQ(status, entry);
    EXPECT_THAT(parameter_calls(kGood), ElementsAre("cancel"));
    EXPECT_EQ(stored_value(kGood), nullptr);
    EXPECT_THAT(reports(), IsEmpty());
  }
}

TEST_F(QueriesTest, CanclFailuresDecideTheStatusOnlyWhenItWas0) {
  struct Case {
    int32_t namecode;
    int32_t entry;
    int32_t status;
    std::vector<Report> reports;
  };
  const Report abort = report("MRV1_CHECKEXC_2", "Abort value (!!) for parameter THA", STATUS_ABORT_VALUE);
  const std::vector<Report> other = {report("MRV1_CHECKEXC_3a", "it broke", STATUS_BRIDGE_ERROR),
                                     report("MRV1_CHECKEXC_3", "Error obtaining parameter THO", STATUS_BRIDGE_ERROR)};
  const Report missing_cancel = report("MORV_CANCL2", "MORV_CANCL: Can't find parameter cancel() method.", STATUS_BRIDGE_ERROR);
  const Report no_parameter = report("MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id 99", STATUS_BRIDGE_ERROR);
  // Where cancel itself throws, the report carries the status of the exception even when the
  // caller keeps another: an abort on entry with STATUS_NULL_VALUE is reported as
  // STATUS_ABORT_VALUE, but the variable stays at STATUS_NULL_VALUE.
  const std::vector<Case> cases = {
      {kThrowsAbort, 0, STATUS_ABORT_VALUE, {abort}},
      {kThrowsAbort, STATUS_NULL_VALUE, STATUS_NULL_VALUE, {abort}},
      {kThrowsNull, 0, STATUS_NULL_VALUE, {report("MRV1_CHECKEXC_1", "Null value (!) for parameter THN", STATUS_NULL_VALUE)}},
      {kThrowsOther, 0, STATUS_BRIDGE_ERROR, other},
      {kThrowsOther, STATUS_ABORT_VALUE, STATUS_ABORT_VALUE, other},
      {kBare, 0, STATUS_BRIDGE_ERROR,
       {report("MRV1_CHECKEXC_3a", no_such_method("BareParameter", "cancel()V"), STATUS_BRIDGE_ERROR), missing_cancel}},
      // The lookup's failure is examined with the caller's status: cleared, not reported.
      {kBare, STATUS_NULL_VALUE, STATUS_NULL_VALUE,
       {report("MORV_CANCL2", "MORV_CANCL: Can't find parameter cancel() method.", STATUS_NULL_VALUE)}},
      {99, 0, STATUS_BRIDGE_ERROR, {no_parameter}},
      {99, STATUS_ABORT_VALUE, STATUS_ABORT_VALUE, {no_parameter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.namecode << " " << c.entry);
    recording::clear();
    int32_t status = c.entry;
    morv_cancl_(&c.namecode, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reports(), c.reports);
    if (c.namecode == kThrowsAbort || c.namecode == kThrowsOther) {
      EXPECT_THAT(parameter_calls(c.namecode), Contains("cancel"));
      // The same namecode comes up again with another entry status; without the clearing, the
      // earlier "cancel" would satisfy that case too.
      clear_parameter_calls(c.namecode);
    }
  }
  for (int32_t namecode : {0, -1}) {
    int32_t status = 0;
    morv_cancl_(&namecode, &status);
    EXPECT_EQ(status, STATUS_BRIDGE_ERROR);
  }
}

TEST_F(QueriesTest, CanclWithoutAClassReportsWithTheCallersStatus) {
  for (int32_t entry : {0, int32_t{STATUS_ABORT_VALUE}}) {
    SCOPED_TRACE(entry);
    recording::clear();
    // Armed in each pass, as one failure serves one call.
    inject::fail_jni(inject::Jni::GetObjectClass);
    int32_t status = entry;
    const int32_t namecode = kGood;
    morv_cancl_(&namecode, &status);
    // A status set by the caller wins, both in the variable and in the report; only an entry of 0
    // turns into the bridge error.
    const int32_t expected = entry ? entry : int32_t{STATUS_BRIDGE_ERROR};
    EXPECT_EQ(status, expected);
    EXPECT_THAT(reports(), ElementsAre(report("MORV_CANCL2", "MORV_CANCL: Can't find parameter class.", expected)));
    EXPECT_THAT(parameter_calls(kGood), IsEmpty());
  }
}

// ---- gref

TEST_F(QueriesTest, GrefGivesTheValueAndItsLength) {
  Variable v(10);
  int32_t length = -1;
  const int32_t namecode = kGood;
  // This routine has no status argument, so its result, 1 or 0, is the only sign of success.
  EXPECT_EQ(morv_gref_(&namecode, v.data(), &length, v.length()), 1);
  EXPECT_EQ(v.text(), "abc       ");
  EXPECT_EQ(length, 3);
  // Exactly two events: the error context is opened and closed, and a successful read puts nothing
  // between them.
  ASSERT_EQ(recording::events().size(), 2u);
  EXPECT_EQ(recording::events().front().kind, "mark");
  EXPECT_EQ(recording::events().back().kind, "rlse");
}

TEST_F(QueriesTest, GrefOfAFailedReadIsBlanksOfLength1AndFalse) {
  for (int32_t namecode : {int32_t{kNullValue}, int32_t{kThrowsOther}, 0, -4, 99}) {
    SCOPED_TRACE(namecode);
    recording::clear();
    Variable v(6);
    int32_t length = -1;
    EXPECT_EQ(morv_gref_(&namecode, v.data(), &length, v.length()), 0);
    EXPECT_EQ(v.text(), "      ");
    // Not 0: a failed read gives one blank as its text, whatever the size of the variable.
    EXPECT_EQ(length, 1);
    // The read's reports are made inside the context, which is closed.
    const auto& events = recording::events();
    // Opening, at least one report and closing. It asserts so that front and back are not taken
    // from an empty list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, "mark");
    EXPECT_EQ(events.back().kind, "rlse");
    EXPECT_FALSE(reports().empty());
  }
}

TEST_F(QueriesTest, GrefKeepsToShortVariables) {
  struct Case {
    int32_t namecode;
    std::size_t capacity;
    int32_t result;
    std::string text;
    int32_t length;
  };
  // After a good read the length is that of the text as cut, 1 for "abc" in one character and 0 in
  // none, unlike parname, which counts before the cut. A failed read gives length 1 even where
  // there is no room for the blank.
  for (const Case& c : std::vector<Case>{{kGood, 1, 1, "a", 1}, {kGood, 0, 1, "", 0}, {kNullValue, 0, 0, "", 1},
                                         {kNullValue, 1, 0, " ", 1}}) {
    SCOPED_TRACE(testing::Message() << c.namecode << " " << c.capacity);
    Variable v(c.capacity);
    int32_t length = -1;
    EXPECT_EQ(morv_gref_(&c.namecode, v.data(), &length, v.length()), c.result);
    EXPECT_EQ(v.text(), c.text);
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(v.guards_intact());
  }
}

// ---- index

TEST_F(QueriesTest, IndexStepsFromTheStartToTheEnd) {
  // One more than the last namecode, so 4 stands for a list with namecodes 1 to 3. Setting the
  // count by hand is enough, as the routine asks nothing else.
  plistSize = 4;
  struct Case {
    int32_t from;
    int32_t to;
  };
  // Inside the list it goes one up, and 3, the last, gives 0 for the end. Any start outside the
  // list begins again at 1; INT_MAX is there because adding 1 to it before the comparison would
  // overflow.
  for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 1}, {-5, 1}, {INT_MAX, 1}, {INT_MIN, 1}}) {
    SCOPED_TRACE(c.from);
    int32_t namecode = c.from, status = 0;
    morv_index_(&namecode, &status);
    EXPECT_EQ(namecode, c.to);
    EXPECT_EQ(status, 0);
  }
  // The step is worked out from plistSize alone, without the host.
  EXPECT_EQ(jni_calls(), 0);
  EXPECT_THAT(recording::events(), IsEmpty());
}

TEST_F(QueriesTest, IndexWithTheStatusSetKeepsTheNamecode) {
  int32_t namecode = 2, status = STATUS_NULL_VALUE;
  morv_index_(&namecode, &status);
  EXPECT_EQ(namecode, 2);
  EXPECT_EQ(status, STATUS_NULL_VALUE);
}

// Walks from 0 until 0 comes back, with a bound so that a walk that would
// never end fails instead of hanging.
std::vector<int32_t> walk() {
  std::vector<int32_t> visited;
  int32_t namecode = 0, status = 0;
  for (int steps = 0; steps < 100; ++steps) {
    morv_index_(&namecode, &status);
    // The closing 0 is not put in the list, so an empty result means that the first step already
    // ended the walk.
    if (namecode == 0) return visited;
    visited.push_back(namecode);
  }
  ADD_FAILURE() << "the walk does not end";
  return visited;
}

TEST_F(QueriesTest, AWalkVisitsEveryNamecodeOnceAndEnds) {
  activate({Param::unset("A")});
  // A single parameter is visited, so activation has set the count to 2, in keeping with the rule
  // of one more than the last namecode.
  EXPECT_THAT(walk(), ElementsAre(1));
  activate({Param::unset("A"), Param::unset("B"), Param::unset("C")});
  EXPECT_THAT(walk(), ElementsAre(1, 2, 3));
  // No list of one entry or none activates; the count is set as it would be.
  for (int32_t size : {1, 0, -3, INT_MIN}) {
    // None of these counts leaves room for a namecode. INT_MIN is included because taking 1 from
    // it would overflow.
    SCOPED_TRACE(size);
    plistSize = size;
    EXPECT_THAT(walk(), IsEmpty());
    // A start outside the list gives 1 only if there is a namecode 1; here even 5 leads straight
    // to the end, so a caller never gets a namecode that does not exist.
    int32_t namecode = 5, status = 0;
    morv_index_(&namecode, &status);
    EXPECT_EQ(namecode, 0);
  }
}

// ---- Local references

TEST_F(QueriesTest, NoPathKeepsALocalReference) {
  using Call = std::function<void(int32_t, Variable&, int32_t*)>;
  // Brings routines with different arguments to one shape. The row "cancl, status set" ignores the
  // status it is given and uses its own, to reach the paths taken with the caller's status kept.
  const std::vector<std::pair<const char*, Call>> routines = {
      {"state", [](int32_t c, Variable&, int32_t* s) { int32_t state; morv_state_(&c, &state, s); }},
      {"curval", [](int32_t c, Variable& v, int32_t* s) { morv_curval_(&c, v.data(), s, v.length()); }},
      {"parname", [](int32_t c, Variable& v, int32_t* s) { int32_t n; morv_parname_(&c, v.data(), &n, s, v.length()); }},
      {"getkey", [](int32_t c, Variable& v, int32_t* s) { morv_getkey_(&c, v.data(), s, v.length()); }},
      {"getname", [](int32_t c, Variable& v, int32_t* s) { morv_getname_(&c, v.data(), s, v.length()); }},
      {"cancl", [](int32_t c, Variable&, int32_t* s) { morv_cancl_(&c, s); }},
      {"cancl, status set", [](int32_t c, Variable&, int32_t*) { int32_t s = STATUS_NULL_VALUE; morv_cancl_(&c, &s); }},
      {"gref", [](int32_t c, Variable& v, int32_t*) { int32_t n; morv_gref_(&c, v.data(), &n, v.length()); }},
  };
  warm_up();
  for (const auto& [name, call] : routines) {
    // Runs over all ten entries and one number beyond each end, so that good reads, exceptions,
    // missing methods and failed fetches are all counted.
    for (int32_t namecode = 0; namecode <= 11; ++namecode) {
      SCOPED_TRACE(testing::Message() << name << " " << namecode);
      // Taken before every single call, so a leak is charged to the routine and namecode named in
      // the trace.
      const int before = jvm::local_refs();
      Variable v(8);
      int32_t status = 0;
      call(namecode, v, &status);
      EXPECT_EQ(jvm::local_refs(), before);
    }
    // The lookups' failures too.
    for (inject::Jni function : {inject::Jni::GetObjectClass, inject::Jni::GetMethodID, inject::Jni::GetStringUTFChars}) {
      // Fills the caches and clears the counts again, so that the failure armed next strikes the
      // routine and not a first-time lookup. It has to come before the references are counted.
      warm_up();
      const int before = jvm::local_refs();
      inject::fail_jni(function);
      Variable v(8);
      int32_t status = 0;
      call(kGood, v, &status);
      // Not every routine calls each of these functions; state, for one, reads no string. A
      // failure that was not met would otherwise stay armed for what follows.
      inject::reset();
      EXPECT_EQ(jvm::local_refs(), before) << name << " " << static_cast<int>(function);
    }
  }
  EXPECT_FALSE(env()->ExceptionCheck());
}

}  // namespace
