// Every block the library or the string library obtains, and every string's
// characters and array's elements the library takes from the JVM, is
// released on every path. Each routine runs against parameters that
// answer, throw each kind of exception, lack the methods, or are missing;
// and again with each JNI function it calls, and each malloc it makes,
// failing in turn at every call it makes of them. After every run nothing
// is outstanding and no exception is left pending.
#include <functional>
#include <string>
#include <vector>

#include "bridge_test.h"


namespace {

using Call = std::function<void(const int32_t* namecode, int32_t* status)>;

// One row of the table: a label for test names and failure output, and a wrapper that brings every
// routine to one shape, so that run can call it with a namecode and a status alone. Further
// arguments come from the shared buffers below or from locals of the wrapper, and the values read
// are thrown away, since only the releases matter here.
struct Routine {
  const char* name;
  Call call;
};

// GoogleTest finds this by argument-dependent lookup and prints the row by its name; without it a
// failing parameter would be shown as raw bytes.
void PrintTo(const Routine& routine, std::ostream* os) { *os << routine.name; }

// A Fortran text of 12 characters, blank-padded and without a terminating zero, so the hidden
// length passed with it is its only end.
char text_in[12] = {'A', 'B', ' ', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// Three elements of four characters laid end to end, as Fortran stores them: "ab", one that is all
// blanks, and "xyz". The put1c row passes 3 as the count and 4 as the element length.
char texts_in[3 * 4] = {'a', 'b', ' ', ' ', ' ', ' ', ' ', ' ', 'x', 'y', 'z', ' '};
char text_out[12];
// Room for four elements of six characters, which must agree with kFour and the hidden length 6 in
// the get1c row.
char texts_out[4 * 6];
double doubles[4] = {1.5, -2, 3, 4};
// Serves the integer and the logical routines alike; the 0-dimensional ones are given only the
// address of the first element.
int32_t integers[4] = {1, 0, -1, 7};
float reals[4] = {0.5f, 1, 2, 3};

const int32_t kThree = 3;
const int32_t kFour = 4;

// Two tests below pick rows by position (1, 6 and 18) and check the name they find there, so a row
// inserted before those means changing the indices.
const Routine kRoutines[] = {
    {"findpar",  [](const int32_t*, int32_t* s) { int32_t n = 0; morv_findpar_(text_in, &n, s, 12); }},
    {"get0c",  [](const int32_t* n, int32_t* s) { morv_get0c_(n, text_out, s, 12); }},
    {"get0d",  [](const int32_t* n, int32_t* s) { double v; morv_get0d_(n, &v, s); }},
    {"get0i",  [](const int32_t* n, int32_t* s) { int32_t v; morv_get0i_(n, &v, s); }},
    {"get0l",  [](const int32_t* n, int32_t* s) { int32_t v; morv_get0l_(n, &v, s); }},
    {"get0r",  [](const int32_t* n, int32_t* s) { float v; morv_get0r_(n, &v, s); }},
    {"put0c",  [](const int32_t* n, int32_t* s) { morv_put0c_(n, text_in, s, 12); }},
    {"put0d",  [](const int32_t* n, int32_t* s) { morv_put0d_(n, doubles, s); }},
    {"put0i",  [](const int32_t* n, int32_t* s) { morv_put0i_(n, integers, s); }},
    {"put0l",  [](const int32_t* n, int32_t* s) { morv_put0l_(n, integers, s); }},
    {"put0r",  [](const int32_t* n, int32_t* s) { morv_put0r_(n, reals, s); }},
    {"def0c",  [](const int32_t* n, int32_t* s) { morv_def0c_(n, text_in, s, 12); }},
    {"def0d",  [](const int32_t* n, int32_t* s) { morv_def0d_(n, doubles, s); }},
    {"def0i",  [](const int32_t* n, int32_t* s) { morv_def0i_(n, integers, s); }},
    {"def0l",  [](const int32_t* n, int32_t* s) { morv_def0l_(n, integers, s); }},
    {"def0r",  [](const int32_t* n, int32_t* s) { morv_def0r_(n, reals, s); }},
    {"get1c", 
     [](const int32_t* n, int32_t* s) { int32_t c; morv_get1c_(n, &kFour, texts_out, &c, s, 6); }},
    {"get1d", 
     [](const int32_t* n, int32_t* s) { double v[4]; int32_t c; morv_get1d_(n, &kFour, v, &c, s); }},
    {"get1i", 
     [](const int32_t* n, int32_t* s) { int32_t v[4]; int32_t c; morv_get1i_(n, &kFour, v, &c, s); }},
    {"get1l", 
     [](const int32_t* n, int32_t* s) { int32_t v[4]; int32_t c; morv_get1l_(n, &kFour, v, &c, s); }},
    {"get1r", 
     [](const int32_t* n, int32_t* s) { float v[4]; int32_t c; morv_get1r_(n, &kFour, v, &c, s); }},
    {"put1c",  [](const int32_t* n, int32_t* s) { morv_put1c_(n, &kThree, texts_in, s, 4); }},
    {"put1d",  [](const int32_t* n, int32_t* s) { morv_put1d_(n, &kFour, doubles, s); }},
    {"put1i",  [](const int32_t* n, int32_t* s) { morv_put1i_(n, &kFour, integers, s); }},
    {"put1l",  [](const int32_t* n, int32_t* s) { morv_put1l_(n, &kFour, integers, s); }},
    {"put1r",  [](const int32_t* n, int32_t* s) { morv_put1r_(n, &kFour, reals, s); }},
    {"write",  [](const int32_t*, int32_t* s) { morv_write_(text_in, s, 12); }},
    {"curval",  [](const int32_t* n, int32_t* s) { morv_curval_(n, text_out, s, 12); }},
    {"getkey",  [](const int32_t* n, int32_t* s) { morv_getkey_(n, text_out, s, 12); }},
    {"parname", 
     [](const int32_t* n, int32_t* s) { int32_t l; morv_parname_(n, text_out, &l, s, 12); }},
    {"state",  [](const int32_t* n, int32_t* s) { int32_t v; morv_state_(n, &v, s); }},
    {"cancl",  [](const int32_t* n, int32_t* s) { morv_cancl_(n, s); }},
    {"gref", 
     [](const int32_t* n, int32_t*) { char r[8]; int32_t l; morv_gref_(n, r, &l, sizeof r); }},
};

// Every JNI function that can be made to fail as the JVM fails it.
const inject::Jni kFailable[] = {
    inject::Jni::FindClass,          inject::Jni::GetMethodID,          inject::Jni::GetObjectClass,
    inject::Jni::NewStringUTF,       inject::Jni::GetStringUTFChars,    inject::Jni::NewObjectV,
    inject::Jni::NewObjectArray,     inject::Jni::NewDoubleArray,       inject::Jni::NewIntArray,
    inject::Jni::NewBooleanArray,    inject::Jni::NewFloatArray,        inject::Jni::GetDoubleArrayElements,
    inject::Jni::GetIntArrayElements, inject::Jni::GetBooleanArrayElements,
    inject::Jni::GetFloatArrayElements, inject::Jni::GetObjectArrayElement,
};

// Runs parallel to kFailable, because Plan::function indexes both. The assertion below compares
// only the lengths, so a new function has to go to the same position in each table by hand.
const char* const kFailableNames[] = {
    "FindClass", "GetMethodID", "GetObjectClass", "NewStringUTF", "GetStringUTFChars", "NewObjectV",
    "NewObjectArray", "NewDoubleArray", "NewIntArray", "NewBooleanArray", "NewFloatArray",
    "GetDoubleArrayElements", "GetIntArrayElements", "GetBooleanArrayElements", "GetFloatArrayElements",
    "GetObjectArrayElement",
};
static_assert(sizeof kFailableNames / sizeof kFailableNames[0] == sizeof kFailable / sizeof kFailable[0]);

// Namecodes of the table below; kMissing names no parameter at all.
constexpr int32_t kParameters = 7;
// Has to stay above kParameters, or it would name a real entry of the list.
constexpr int32_t kMissing = 99;

// The sweep works in two stages: a run without failures counts how often the routine calls each
// function and malloc, then one more run is made for each counted call with just that call
// failing. The list and the messages object are made once in SetUp and shared by all runs of a
// test.
class Released : public BridgeTest, public ::testing::WithParamInterface<Routine> {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // The position in this list is the namecode, so kParameters has to grow with it, or the sweep
    // stops short of the new entry.
    list_ = new_list({Param::with("GOOD", "5"),                   // 1
                      Param::throwing("NUL", "null"),             // 2
                      Param::throwing("ABO", "abort"),            // 3
                      Param::throwing("THR", "other", "refused"),  // 4
                      Param::throwing("BAD", "badmessage"),       // 5
                      Param::throwing("NOMSG", "nullmessage"),    // 6
                      Param::of_class("BARE", "BareParameter")});  // 7
    jclass msg_class = jvm::host_class("Msg");
    // A local reference of the frame that is current here. Each run pushes and pops a frame of its
    // own above it, so the object stays valid from one run to the next.
    messages_ = env()->NewObject(msg_class, env()->GetMethodID(msg_class, "<init>", "()V"));
  }

  // The one call that is to fail in a run; a plan of {} fails nothing. The function field has a
  // meaning only for Kind::jni, and the malloc plans pass 0 for it.
  struct Plan {
    enum class Kind { none, jni, morv_malloc, brel_malloc } kind = Kind::none;
    std::size_t function = 0;  // index into kFailable
    // Counted from 1; it stays 0 only when nothing is to fail.
    int nth = 0;
  };

  // Names a run in the failure output, as one test makes many of them. For namecode 4 and the plan
  // {jni, 0, 2} it gives "namecode 4, FindClass failing at call 2".
  static std::string describe(int32_t namecode, const Plan& plan) {
    std::string text = "namecode " + std::to_string(namecode);
    switch (plan.kind) {
      case Plan::Kind::none: return text;
      case Plan::Kind::jni:
        return text + ", " + kFailableNames[plan.function] + " failing at call " + std::to_string(plan.nth);
      case Plan::Kind::morv_malloc: return text + ", libmorv's malloc failing at " + std::to_string(plan.nth);
      case Plan::Kind::brel_malloc: return text + ", libbrel's malloc failing at " + std::to_string(plan.nth);
    }
    return text;
  }

  // One run in its own frame and activation (so that first-time class
  // lookups are made, and may fail, in every run). Gives the routine's
  // calls of every injectable function and its mallocs, for the sweep.
  struct Counts {
    // One count for each entry of kFailable at the same index, so the sweep can hand its index
    // straight to Plan::function.
    std::vector<int> jni;
    int morv_mallocs = 0;
    int brel_mallocs = 0;
    int utf_chars_taken = 0;
    int int_elements_taken = 0;
  };
  Counts run(const Routine& routine, int32_t namecode, const Plan& plan) {
    Counts counts;
    // Local references that activation or the routine leaves go with this frame, so they cannot
    // pile up over a long sweep.
    EXPECT_EQ(env()->PushLocalFrame(kFrameCapacity), 0);
    int32_t status = 0;
    morv_activ(env(), nullptr, list_, messages_, &status);
    EXPECT_EQ(status, 0);
    recording::clear();
    // Comes after activation, which makes JNI calls of its own: those would otherwise enter the
    // counts and shift which call is the nth.
    inject::reset();
    inject::count_malloc(true);
    switch (plan.kind) {
      case Plan::Kind::none: break;
      case Plan::Kind::jni: inject::fail_jni(kFailable[plan.function], plan.nth); break;
      case Plan::Kind::morv_malloc: inject::fail_malloc(inject::Module::morv, plan.nth); break;
      case Plan::Kind::brel_malloc: inject::fail_malloc(inject::Module::brel, plan.nth); break;
    }
    // A failed expectation on the activation does not end the run, and a status left set would
    // make many routines return at once, with nothing exercised.
    status = 0;
    routine.call(&namecode, &status);
    // Read before the reset further down, which starts the counts again.
    for (inject::Jni function : kFailable) counts.jni.push_back(inject::calls(function));
    counts.morv_mallocs = inject::mallocs(inject::Module::morv);
    counts.brel_mallocs = inject::mallocs(inject::Module::brel);
    // Checked while the activation is still in force, so a block that only morv_deact would free
    // counts as not released by the routine.
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::morv), 0) << describe(namecode, plan);
    EXPECT_EQ(inject::outstanding_blocks(inject::Module::brel), 0) << describe(namecode, plan);
    counts.utf_chars_taken = inject::taken(inject::Held::StringUTFChars);
    counts.int_elements_taken = inject::taken(inject::Held::IntArrayElements);
    EXPECT_EQ(inject::unpaired(), "") << describe(namecode, plan);
    // Anything still held has been reported by now; forgetting it keeps it from being charged to
    // the next run.
    inject::forget_held();
    inject::reset();
    // Has to come before morv_deact and the next run, because JNI allows only a few functions to
    // be called while an exception is pending.
    if (env()->ExceptionCheck()) ADD_FAILURE() << describe(namecode, plan) << " left " << jvm::take_exception();
    // Deactivation gets a status of its own, since the routine may have left the other one set.
    int32_t final_status = 0;
    morv_deact(&final_status);
    env()->PopLocalFrame(nullptr);
    return counts;
  }
};

// If the plain run calls GetMethodID twice, two further runs follow for it, one failing the first
// call and one the second.
TEST_P(Released, EveryPathReleasesEveryBlock) {
  const Routine& routine = GetParam();
  std::vector<int32_t> namecodes;
  for (int32_t n = 1; n <= kParameters; ++n) namecodes.push_back(n);
  namecodes.push_back(kMissing);

  int runs = 0;
  for (int32_t namecode : namecodes) {
    const Counts counts = run(routine, namecode, {});
    ++runs;
    for (std::size_t f = 0; f < counts.jni.size(); ++f) {
      // The bound comes from the plain run. An early failure may cut the path short, but every
      // call the plain run made gets its turn to fail.
      for (int nth = 1; nth <= counts.jni[f]; ++nth) {
        run(routine, namecode, {Plan::Kind::jni, f, nth});
        ++runs;
      }
    }
    for (int nth = 1; nth <= counts.morv_mallocs; ++nth, ++runs) {
      run(routine, namecode, {Plan::Kind::morv_malloc, 0, nth});
    }
    for (int nth = 1; nth <= counts.brel_mallocs; ++nth, ++runs) {
      run(routine, namecode, {Plan::Kind::brel_malloc, 0, nth});
    }
    // Stops only after the whole sweep of a namecode, so the output shows all its failing runs
    // without repeating them for the remaining namecodes.
    if (HasFailure()) break;
  }
  // Goes into GoogleTest's XML or JSON output for information; nothing is expected of the number.
  RecordProperty("runs", runs);
}

// A plain TEST_F on the parameterized fixture works because run takes the routine as an argument;
// GetParam has no value here.
TEST_F(Released, TheSweepReachesBlocksThatAreMadeAndFreed) {
  // The counting itself works: a throwing parameter's message copy and
  // keyword copy are made by libmorv, and the text copy by libbrel.
  const Routine put0c = kRoutines[6];
  ASSERT_STREQ(put0c.name, "put0c");
  const Counts counts = run(put0c, 4, {});
  EXPECT_GE(counts.morv_mallocs, 2);
  EXPECT_GE(counts.brel_mallocs, 1);
}

TEST_F(Released, TheLedgerPairsTheLibrarysTakesAndNoOneElses) {
  // get0c takes the value's characters, get1i the array's elements, and
  // both give them back; the test's own take of a string is not counted.
  const Routine get0c = kRoutines[1];
  const Routine get1i = kRoutines[18];
  ASSERT_STREQ(get0c.name, "get0c");
  ASSERT_STREQ(get1i.name, "get1i");
  EXPECT_EQ(run(get0c, 1, {}).utf_chars_taken, 1);
  EXPECT_EQ(run(get1i, 1, {}).int_elements_taken, 1);

  jstring own = env()->NewStringUTF("the test's own");
  const char* chars = env()->GetStringUTFChars(own, nullptr);
  // Each run ended by resetting the counters and forgetting what was held, so a take counted here
  // could only be the one just made.
  EXPECT_EQ(inject::taken(inject::Held::StringUTFChars), 0);
  env()->ReleaseStringUTFChars(own, chars);
  env()->DeleteLocalRef(own);
  EXPECT_EQ(inject::unpaired(), "");
}

INSTANTIATE_TEST_SUITE_P(Routines, Released, ::testing::ValuesIn(kRoutines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
