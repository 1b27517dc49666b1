// What the other subsystems may use of activation and host access: the
// internal exported routines, the guards for what a routine takes from the
// JVM, and the one failure sequence every routine ends through.
#ifndef MORV_ACTIVATION_H
#define MORV_ACTIVATION_H

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "morv.h"
#include "services.h"

extern "C" {
#pragma GCC visibility push(default)
void morv1_getClass(const char* simple_name, jclass* cache, int32_t* status);
jclass morv1_getObjectClass(jobject object, int32_t* status);
jobject morv1_getParameter(int32_t namecode, int32_t* status);
jmethodID morv1_getParameterIsMethod(const char* method_name, int32_t* status);
char* morv1_getkey(int32_t namecode, int32_t* status);
void morv1_checkexc(const int32_t* namecode, int32_t* status);
#pragma GCC visibility pop
}

namespace morv {

// Full JNI name of a host class: the build's package prefix and a simple name.
inline constexpr const char kHostPackagePrefix[] = MORV_HOST_PACKAGE_PREFIX;

// An identifier and a text as handed to the report service.
struct Report {
  const char* identifier;
  const char* text;
};

// A token set just before a report refers to it.
struct Token {
  enum class Kind { none, text, integer };
  Kind kind = Kind::none;
  const char* name = nullptr;
  const char* text = nullptr;
  int32_t value = 0;
  static Token none() { return {}; }
  static Token of_text(const char* name, const char* text) { return {Kind::text, name, text, 0}; }
  static Token of_integer(const char* name, int32_t value) { return {Kind::integer, name, nullptr, value}; }
};

// The failure sequence: examine the pending exception (with the namecode
// or without), make the status STATUS_BRIDGE_ERROR if it is still 0, set
// the token, then report whatever the status.
void fail(int32_t* status, const int32_t* namecode, Report report, Token token = Token::none());

// Sets the status to STATUS_BRIDGE_ERROR unless it is already set.
inline void set_bridge_error(int32_t* status) {
  if (*status == 0) *status = STATUS_BRIDGE_ERROR;
}

// Clears an exception left pending by a call whose failure the caller has
// already handled, so that no later JNI call runs with one pending.
inline void discard_pending_exception() {
  if (parenv->ExceptionCheck()) parenv->ExceptionClear();
}

// Deletes its local reference when it goes out of scope.
template <class T>
class LocalRef {
 public:
  explicit LocalRef(T ref = nullptr) : ref_(ref) {}
  LocalRef(LocalRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  LocalRef& operator=(LocalRef&& other) noexcept {
    if (this != &other) {
      reset();
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  ~LocalRef() { reset(); }
  void reset(T ref = nullptr) {
    if (ref_) parenv->DeleteLocalRef(ref_);
    ref_ = ref;
  }
  T get() const { return ref_; }
  T release() { return std::exchange(ref_, nullptr); }  // for an object handed to the caller
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  T ref_;
};

// The modified UTF-8 bytes of a host string, given back when done.
class UtfChars {
 public:
  explicit UtfChars(jstring string)
      : string_(string), chars_(string ? parenv->GetStringUTFChars(string, nullptr) : nullptr) {}
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;
  ~UtfChars() { reset(); }
  void reset() {
    if (chars_) parenv->ReleaseStringUTFChars(string_, chars_);
    chars_ = nullptr;
  }
  const char* get() const { return chars_; }
  explicit operator bool() const { return chars_ != nullptr; }

 private:
  jstring string_;
  const char* chars_;
};

// A buffer from malloc (released with free) or from the string library
// (released with brelFree).
template <void (*Release)(void*)>
class OwnedBuffer {
 public:
  explicit OwnedBuffer(void* pointer = nullptr) : pointer_(pointer) {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { reset(); }
  void reset(void* pointer = nullptr) {
    if (pointer_) Release(pointer_);
    pointer_ = pointer;
  }
  template <class T = char>
  T* get() const { return static_cast<T*>(pointer_); }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  void* pointer_;
};

inline void release_with_free(void* pointer) { std::free(pointer); }
inline void release_with_brel(void* pointer) { brelFree(pointer); }
using MallocBuffer = OwnedBuffer<release_with_free>;
using BrelText = OwnedBuffer<release_with_brel>;

// The parameter object of a namecode and its class, both deleted when done.
// Callers test the status once, after both.
struct ParameterObject {
  LocalRef<jobject> object;
  LocalRef<jclass> klass;
};
ParameterObject fetch_parameter(int32_t namecode, int32_t* status);

// Looks a method up by name and signature on the class of the very object.
// When none comes back: the failure sequence with the routine's report, the
// lookup's exception examined with the namecode given (or without, null).
jmethodID find_method(jclass klass, const char* name, const char* signature, int32_t* status,
                      const int32_t* examine_with, Report missing);

// The parameter of a namecode, its class and one of its methods, as every
// routine that asks a parameter something begins. False when the routine
// must end: the status was set on entry, or is set now with the reports.
bool fetch_with_method(const int32_t* namecode, int32_t* status, const char* name,
                       const char* signature, const int32_t* examine_with, Report missing,
                       ParameterObject* parameter, jmethodID* method);

}  // namespace morv

#endif
