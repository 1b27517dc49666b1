/*
 * Makes chosen JNI calls and mallocs fail, and keeps account of what the project's libraries take
 * and give back. install() puts interceptors into the JVM's function table; each asks
 * should_fail() and then raises a Java exception, returns null or goes on to the saved original.
 * Buffer getters and releasers also write to a ledger that unpaired() reports on. The process's
 * malloc and free consult similar plans, choosing the library by the return address. Tests arm
 * plans, run code, read the counters and then call reset(), with forget_held() for the ledger.
 */
#include "inject.h"

#include <dlfcn.h>
#include <jvmti.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace inject {
namespace {

// A countdown to failure, used for JNI functions and for malloc alike. With nth 2 the first call
// passes and the second fails; then a single-shot plan is spent, while a from plan fails the third
// and later calls as well.
struct Plan {
  int nth = 0;      // the call that fails, counted from arming; 0: none
  bool from = false; // every call from the nth on fails
  int seen = 0;     // calls since arming

  // Counts one call; true when this call is to fail.
  bool next() {
    if (nth == 0) return false;
    ++seen;
    if (seen == nth) {
      // Zero disarms the plan, so a retry after the one failure succeeds.
      if (!from) nth = 0;
      return true;
    }
    return from && seen > nth;
  }
};

// The JVM's own functions, copied before the table is changed. Interceptors must call through this
// copy, since a call through env would come back to them.
JNINativeInterface_ original{};
// A JNIEnv belongs to one thread, so comparing it with this pointer is enough to tell the test
// thread's calls.
JNIEnv* test_thread_env = nullptr;
std::array<Plan, static_cast<int>(Jni::count)> jni_plans{};
std::array<int, static_cast<int>(Jni::count)> jni_calls{};

// Counts the call even with no plan armed, which is what calls() reports. It goes by thread and
// not by caller, so JNI calls of the test code itself use up the countdown too.
bool should_fail(JNIEnv* env, Jni function) {
  if (env != test_thread_env) return false;  // JVM threads of their own are left alone
  const int index = static_cast<int>(function);
  ++jni_calls[index];
  return jni_plans[index].next();
}

// Uses the originals throughout, so raising an injected exception neither counts as a call nor
// trips another plan. If the class cannot be found, the exception of FindClass is what stays
// pending.
void throw_new(JNIEnv* env, const char* class_name, const char* message) {
  jclass klass = original.FindClass(env, class_name);
  if (klass) {
    original.ThrowNew(env, klass, message);
    original.DeleteLocalRef(env, klass);
  }
}
void out_of_memory(JNIEnv* env) { throw_new(env, "java/lang/OutOfMemoryError", "injected: no memory"); }

// --- the ledger of what libmorv takes from the JVM ------------------------

bool module_of(void* caller, Module* module);

// Indexed by Held, so the order here must be that of its enumerators; the assertion below compares
// only the number. The Get or Release prefix is added by unpaired().
const char* const kHeldNames[] = {"StringUTFChars", "DoubleArrayElements", "IntArrayElements",
                                  "BooleanArrayElements", "FloatArrayElements"};
static_assert(sizeof kHeldNames / sizeof kHeldNames[0] == static_cast<int>(Held::count));

struct Ledger {
  // Buffers held, with the function that gave each: a routine holds one or
  // two at a time, so a short list is searched.
  std::vector<std::pair<const void*, Held>> taken;
  // Counts takings since forget_held() and is not lowered by a release: one buffer taken and
  // released leaves 1 here and nothing in taken.
  std::array<int, static_cast<int>(Held::count)> taken_count{};
  std::array<int, static_cast<int>(Held::count)> stray_releases{};
  std::unordered_map<void*, bool> from_morv;  // return address -> inside libmorv.so
};
// Never destroyed: the JVM outlives every static object of the process.
Ledger& ledger() {
  static Ledger* const the_ledger = new Ledger;
  return *the_ledger;
}

// Only libmorv's calls on the test thread count; a call site is looked up once.
bool counts_for_ledger(JNIEnv* env, void* caller) {
  if (env != test_thread_env) return false;
  auto [site, added] = ledger().from_morv.try_emplace(caller, false);
  if (added) {
    Module module;
    site->second = module_of(caller, &module) && module == Module::morv;
  }
  return site->second;
}

// A null buffer was never handed out, so there is nothing to release and it is not entered.
void note_taken(JNIEnv* env, void* caller, const void* buffer, Held kind) {
  if (!buffer || !counts_for_ledger(env, caller)) return;
  ledger().taken.emplace_back(buffer, kind);
  ++ledger().taken_count[static_cast<int>(kind)];
}

// Strikes off one matching entry, the latest first, so a buffer taken twice needs two releases.
// The kind must match as well as the address; a release with no such entry is counted as stray.
void note_released(JNIEnv* env, void* caller, const void* buffer, Held kind) {
  if (!counts_for_ledger(env, caller)) return;
  Ledger& l = ledger();
  for (auto entry = l.taken.rbegin(); entry != l.taken.rend(); ++entry) {
    if (entry->first == buffer && entry->second == kind) {
      // The base() of a reverse iterator points one past its element, so the iterator is advanced
      // by one to erase the entry that was found.
      l.taken.erase(std::next(entry).base());
      return;
    }
  }
  ++l.stray_releases[static_cast<int>(kind)];
}

// The pending NoClassDefFoundError carries the requested name as its message, as code that reports
// the exception would see it.
jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  if (should_fail(env, Jni::FindClass)) {
    throw_new(env, "java/lang/NoClassDefFoundError", name);
    return nullptr;
  }
  return original.FindClass(env, name);
}
jmethodID JNICALL GetMethodID(JNIEnv* env, jclass klass, const char* name, const char* sig) {
  if (should_fail(env, Jni::GetMethodID)) {
    throw_new(env, "java/lang/NoSuchMethodError", name);
    return nullptr;
  }
  return original.GetMethodID(env, klass, name, sig);
}
jclass JNICALL GetObjectClass(JNIEnv* env, jobject object) {
  if (should_fail(env, Jni::GetObjectClass)) return nullptr;  // the JVM leaves nothing pending
  return original.GetObjectClass(env, object);
}
jstring JNICALL NewStringUTF(JNIEnv* env, const char* text) {
  if (should_fail(env, Jni::NewStringUTF)) {
    out_of_memory(env);
    return nullptr;
  }
  return original.NewStringUTF(env, text);
}
const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring string, jboolean* is_copy) {
  if (should_fail(env, Jni::GetStringUTFChars)) {
    out_of_memory(env);
    return nullptr;
  }
  const char* chars = original.GetStringUTFChars(env, string, is_copy);
  // The return address has to be read in the interceptor itself, where it lies in the code that
  // called JNI. Inside note_taken it would lie in this file.
  note_taken(env, __builtin_return_address(0), chars, Held::StringUTFChars);
  return chars;
}
void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
  // Noted before the real release, while the address still belongs to this buffer.
  note_released(env, __builtin_return_address(0), chars, Held::StringUTFChars);
  original.ReleaseStringUTFChars(env, string, chars);
}
// The C++ wrapper NewObject(...) forwards to this va_list entry, so intercepting it covers the
// usual calls. The same holds for the three Call...MethodV functions below.
jobject JNICALL NewObjectV(JNIEnv* env, jclass klass, jmethodID ctor, va_list args) {
  if (should_fail(env, Jni::NewObjectV)) {
    out_of_memory(env);
    return nullptr;
  }
  return original.NewObjectV(env, klass, ctor, args);
}
jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass klass, jobject initial) {
  if (should_fail(env, Jni::NewObjectArray)) {
    out_of_memory(env);
    return nullptr;
  }
  return original.NewObjectArray(env, length, klass, initial);
}
jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
  if (should_fail(env, Jni::GetObjectArrayElement)) {
    throw_new(env, "java/lang/ArrayIndexOutOfBoundsException", "injected");
    return nullptr;
  }
  return original.GetObjectArrayElement(env, array, index);
}
jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
  // The result is dropped, so a plan armed for this function has no effect on the call; only
  // calls() shows it.
  should_fail(env, Jni::GetArrayLength);  // counted only: the JVM cannot fail it
  return original.GetArrayLength(env, array);
}
jobject JNICALL CallObjectMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args) {
  should_fail(env, Jni::CallObjectMethodV);  // counted only
  return original.CallObjectMethodV(env, object, method, args);
}
jint JNICALL CallIntMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args) {
  should_fail(env, Jni::CallIntMethodV);
  return original.CallIntMethodV(env, object, method, args);
}
void JNICALL CallVoidMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args) {
  should_fail(env, Jni::CallVoidMethodV);
  original.CallVoidMethodV(env, object, method, args);
}
void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
  should_fail(env, Jni::DeleteLocalRef);
  original.DeleteLocalRef(env, ref);
}

// The element is stored first and the exception raised afterwards, since the real call must not
// run with an exception pending. An injected failure therefore leaves the new value in the array.
void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
  original.SetObjectArrayElement(env, array, index, value);
  if (should_fail(env, Jni::SetObjectArrayElement)) throw_new(env, "java/lang/ArrayStoreException", "injected");
}

// One interceptor set per primitive array type.
#define MORV_PRIMITIVE_INTERCEPTORS(Type, jtype)                                          \
  jtype##Array JNICALL New##Type##Array(JNIEnv* env, jsize length) {                      \
    if (should_fail(env, Jni::New##Type##Array)) {                                        \
      out_of_memory(env);                                                                 \
      return nullptr;                                                                     \
    }                                                                                     \
    return original.New##Type##Array(env, length);                                        \
  }                                                                                       \
  jtype* JNICALL Get##Type##ArrayElements(JNIEnv* env, jtype##Array array, jboolean* c) { \
    if (should_fail(env, Jni::Get##Type##ArrayElements)) {                                \
      out_of_memory(env);                                                                 \
      return nullptr;                                                                     \
    }                                                                                     \
    jtype* buffer = original.Get##Type##ArrayElements(env, array, c);                     \
    note_taken(env, __builtin_return_address(0), buffer, Held::Type##ArrayElements);     \
    return buffer;                                                                        \
  }                                                                                       \
  void JNICALL Release##Type##ArrayElements(JNIEnv* env, jtype##Array array, jtype* buffer, \
                                            jint mode) {                                  \
    /* JNI_COMMIT writes back and keeps the buffer */                                     \
    if (mode != JNI_COMMIT) {                                                             \
      note_released(env, __builtin_return_address(0), buffer, Held::Type##ArrayElements); \
    }                                                                                     \
    original.Release##Type##ArrayElements(env, array, buffer, mode);                      \
    if (should_fail(env, Jni::Release##Type##ArrayElements)) out_of_memory(env);          \
  }
// Each use defines the New, Get and Release functions for one type, whose names install() puts in
// the table. A planned Release failure strikes after the real release, so the buffer is gone and
// off the ledger although an exception is pending.
MORV_PRIMITIVE_INTERCEPTORS(Double, jdouble)
MORV_PRIMITIVE_INTERCEPTORS(Int, jint)
MORV_PRIMITIVE_INTERCEPTORS(Boolean, jboolean)
MORV_PRIMITIVE_INTERCEPTORS(Float, jfloat)
#undef MORV_PRIMITIVE_INTERCEPTORS

// --- malloc ---------------------------------------------------------------

struct MallocPlan {
  // The plan and the count are separate: arming a plan starts its countdown afresh but leaves
  // count as it was.
  Plan plan;
  int count = 0;
};
// Indexed by Module, as is outstanding below.
std::array<MallocPlan, 2> malloc_plans{};
// Keeps the common path of malloc and free to one cheap test. It starts as a constant false, so
// allocations made before static constructors run go straight to glibc.
bool malloc_armed = false;   // any plan armed, or counting
bool counting = false;
// Set while the bookkeeping runs, as dladdr and the map may allocate: their mallocs on this thread
// then bypass the hooks and cannot recurse into them. Other threads are not affected.
thread_local bool inside = false;
std::unordered_map<void*, int>* owners = nullptr;  // block -> module, while counting
std::array<long, 2> outstanding{};

bool module_of(void* caller, Module* module) {
  Dl_info info;
  if (!dladdr(caller, &info) || !info.dli_fname) return false;
  const char* base = std::strrchr(info.dli_fname, '/');
  base = base ? base + 1 : info.dli_fname;
  if (std::strncmp(base, "libmorv.so", 10) == 0) *module = Module::morv;
  else if (std::strncmp(base, "libbrel.so", 10) == 0) *module = Module::brel;
  else return false;
  return true;
}

}  // namespace

// Call it once, on the thread that runs the tests. A second call would save the interceptors as
// the originals, and they would then call themselves without end.
void install(JavaVM* vm, JNIEnv* env) {
  test_thread_env = env;
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || !jvmti) {
    std::fprintf(stderr, "no JVMTI environment: failure injection is not available\n");
    std::abort();
  }
  jniNativeInterface* table = nullptr;
  if (jvmti->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE) std::abort();
  // Has to be copied before the entries below are overwritten.
  original = *table;
  table->FindClass = FindClass;
  table->GetMethodID = GetMethodID;
  table->GetObjectClass = GetObjectClass;
  table->NewStringUTF = NewStringUTF;
  table->GetStringUTFChars = GetStringUTFChars;
  table->ReleaseStringUTFChars = ReleaseStringUTFChars;
  table->NewObjectV = NewObjectV;
  table->NewObjectArray = NewObjectArray;
  table->GetObjectArrayElement = GetObjectArrayElement;
  table->GetArrayLength = GetArrayLength;
  table->CallObjectMethodV = CallObjectMethodV;
  table->CallIntMethodV = CallIntMethodV;
  table->CallVoidMethodV = CallVoidMethodV;
  table->DeleteLocalRef = DeleteLocalRef;
  table->NewDoubleArray = NewDoubleArray;
  table->NewIntArray = NewIntArray;
  table->NewBooleanArray = NewBooleanArray;
  table->NewFloatArray = NewFloatArray;
  table->GetDoubleArrayElements = GetDoubleArrayElements;
  table->GetIntArrayElements = GetIntArrayElements;
  table->GetBooleanArrayElements = GetBooleanArrayElements;
  table->GetFloatArrayElements = GetFloatArrayElements;
  table->SetObjectArrayElement = SetObjectArrayElement;
  table->ReleaseDoubleArrayElements = ReleaseDoubleArrayElements;
  table->ReleaseIntArrayElements = ReleaseIntArrayElements;
  table->ReleaseBooleanArrayElements = ReleaseBooleanArrayElements;
  table->ReleaseFloatArrayElements = ReleaseFloatArrayElements;
  if (jvmti->SetJNIFunctionTable(table) != JVMTI_ERROR_NONE) std::abort();
  // The JVM copies the table when it is set, so this one, allocated by JVMTI, can be released.
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
}

// Replaces any plan for the function and counts from now: nth 1 is the next call on the test
// thread, and nth 0 disarms.
void fail_jni(Jni function, int nth) { jni_plans[static_cast<int>(function)] = {nth, false, 0}; }
void fail_jni_from(Jni function, int nth) { jni_plans[static_cast<int>(function)] = {nth, true, 0}; }
int calls(Jni function) { return jni_calls[static_cast<int>(function)]; }

void fail_malloc(Module module, int nth) {
  malloc_plans[static_cast<int>(module)].plan = {nth, false, 0};
  malloc_armed = true;
}
void fail_malloc_from(Module module, int nth) {
  malloc_plans[static_cast<int>(module)].plan = {nth, true, 0};
  malloc_armed = true;
}
// Switching off stops the tracking of blocks but leaves outstanding readable and the hooks armed,
// so mallocs() goes on counting until reset().
void count_malloc(bool on) {
  counting = on;
  malloc_armed = true;
  if (on && !owners) {
    // The hooks are already armed here, so the map's own allocation is kept out of the accounts.
    inside = true;
    owners = new std::unordered_map<void*, int>();
    inside = false;
  }
}
int mallocs(Module module) { return malloc_plans[static_cast<int>(module)].count; }
long outstanding_blocks(Module module) { return outstanding[static_cast<int>(module)]; }

int taken(Held kind) { return ledger().taken_count[static_cast<int>(kind)]; }

// Returns an empty string when takes and releases balance. One string left unreleased gives the
// line "GetStringUTFChars: 1 not released"; stray releases get a line of their own for each kind.
std::string unpaired() {
  const Ledger& l = ledger();
  std::array<int, static_cast<int>(Held::count)> held{};
  for (const auto& entry : l.taken) ++held[static_cast<int>(entry.second)];
  std::string text;
  for (int kind = 0; kind < static_cast<int>(Held::count); ++kind) {
    if (held[kind] > 0) {
      text += std::string("Get") + kHeldNames[kind] + ": " + std::to_string(held[kind]) + " not released\n";
    }
    if (l.stray_releases[kind] > 0) {
      text += std::string("Release") + kHeldNames[kind] + ": " + std::to_string(l.stray_releases[kind]) +
              " of a buffer not taken with Get" + kHeldNames[kind] + "\n";
    }
  }
  return text;
}

void forget_held() {
  Ledger& l = ledger();
  l.taken.clear();
  l.taken_count.fill(0);
  l.stray_releases.fill(0);
}

// Leaves the buffer ledger alone. The block map is emptied along with outstanding, so that a later
// free of an older block cannot bring the count below zero.
void reset() {
  jni_plans.fill({});
  jni_calls.fill(0);
  malloc_plans.fill({});
  outstanding.fill(0);
  counting = false;
  malloc_armed = false;
  if (owners) {
    inside = true;
    owners->clear();
    inside = false;
  }
}

// Decides, for a malloc made from the given return address, whether it fails.
bool malloc_should_fail(void* caller) {
  Module module;
  if (!module_of(caller, &module)) return false;
  MallocPlan& entry = malloc_plans[static_cast<int>(module)];
  ++entry.count;
  return entry.plan.next();
}

// A malloc that was made to fail arrives here as null and is not counted as outstanding.
void note_block(void* caller, void* block) {
  Module module;
  if (!counting || !block || !module_of(caller, &module)) return;
  (*owners)[block] = static_cast<int>(module);
  ++outstanding[static_cast<int>(module)];
}

// Goes by the block and not by who frees it: memory taken by one library and freed by another is
// taken off the first one's count. Blocks from before counting began are not in the map and are
// ignored.
void forget_block(void* block) {
  if (!counting || !block || !owners) return;
  auto found = owners->find(block);
  if (found == owners->end()) return;
  --outstanding[found->second];
  owners->erase(found);
}

bool armed() { return malloc_armed && !inside; }
void enter() { inside = true; }
void leave() { inside = false; }

}  // namespace inject

// The test process's malloc and free: glibc's, with the plan consulted for
// calls made from the project's libraries.
extern "C" void* __libc_malloc(size_t size);
// glibc's own entry points. The definitions below replace malloc and free for the process, so
// calling those names here would recurse.
extern "C" void __libc_free(void* block);

extern "C" void* malloc(size_t size) {
  if (__builtin_expect(!inject::armed(), 1)) return __libc_malloc(size);
  // Read in malloc itself, before any helper is called, so that it names the code that asked for
  // the memory.
  void* caller = __builtin_return_address(0);
  inject::enter();
  void* block = inject::malloc_should_fail(caller) ? nullptr : __libc_malloc(size);
  inject::note_block(caller, block);
  inject::leave();
  return block;
}

extern "C" void free(void* block) {
  if (__builtin_expect(inject::armed(), 0)) {
    inject::enter();
    inject::forget_block(block);
    inject::leave();
  }
  // Reached with or without the hooks, so arming never keeps a block from being freed.
  __libc_free(block);
}
