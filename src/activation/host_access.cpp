// Finding host classes, parameter objects and keywords, and the one
// failure sequence.
#include <cstring>

#include "activation.h"

namespace morv {

// A status already set on entry reaches the report unchanged, except that morv1_checkexc, given a
// namecode, overwrites it when the pending exception is a null or abort one. With no exception
// pending that call returns at once and set_bridge_error supplies the value.
void fail(int32_t* status, const int32_t* namecode, Report report, Token token) {
  morv1_checkexc(namecode, status);
  set_bridge_error(status);
  // Set after the exception is examined, because morv1_checkexc may set NAME itself, to the
  // parameter's keyword, and would overwrite a token set earlier.
  switch (token.kind) {
    case Token::Kind::text: vaskSetc(token.name, token.text); break;
    case Token::Kind::integer: vaskSeti(token.name, token.value); break;
    case Token::Kind::none: break;
  }
  vaskRep(report.identifier, report.text, status);
}

ParameterObject fetch_parameter(int32_t namecode, int32_t* status) {
  ParameterObject parameter;
  parameter.object.reset(morv1_getParameter(namecode, status));
  // Safe to call after a failed fetch: with the status set it returns null before it looks at the
  // object.
  parameter.klass.reset(morv1_getObjectClass(parameter.object.get(), status));
  return parameter;
}

jmethodID find_method(jclass klass, const char* name, const char* signature, int32_t* status,
                      const int32_t* examine_with, Report missing) {
  jmethodID method = parenv->GetMethodID(klass, name, signature);
  if (!method) fail(status, examine_with, missing);
  return method;
}

bool fetch_with_method(const int32_t* namecode, int32_t* status, const char* name,
                       const char* signature, const int32_t* examine_with, Report missing,
                       ParameterObject* parameter, jmethodID* method) {
  if (*status != 0) return false;
  *parameter = fetch_parameter(*namecode, status);
  // Past this test both references are held, so find_method never looks up on a null class.
  if (*status != 0) return false;
  *method = find_method(parameter->klass.get(), name, signature, status, examine_with, missing);
  return *method != nullptr;
}

}  // namespace morv

using morv::fail;
using morv::Report;
using morv::Token;

// A cached class is returned whatever the status, and success leaves an earlier error in place.
// After a failure the cache stays null, so the next call tries again.
extern "C" void morv1_getClass(const char* simple_name, jclass* cache, int32_t* status) {
  if (*cache) return;
  // The full name is built at its own length: no simple name can overrun it.
  const std::size_t prefix_length = sizeof morv::kHostPackagePrefix - 1;
  const std::size_t name_length = std::strlen(simple_name);
  // The prefix is counted without its NUL and the name's NUL is copied with it: for "Msg" that is
  // prefix_length + 3 + 1 bytes.
  morv::MallocBuffer full_name(std::malloc(prefix_length + name_length + 1));
  jclass found = nullptr;
  if (full_name) {
    std::memcpy(full_name.get(), morv::kHostPackagePrefix, prefix_length);
    std::memcpy(full_name.get() + prefix_length, simple_name, name_length + 1);
    found = parenv->FindClass(full_name.get());
  }
  if (found) {
    *cache = found;
    return;
  }
  // No namecode is passed: with one, morv1_checkexc would call back here for the exception
  // classes, and a class that can't be found would recurse without end.
  fail(status, nullptr, {"MORV1_GETCLASS", "MORV1_GETCLASS: Can't find class ^NAME"},
       Token::of_text("NAME", simple_name));
}

extern "C" jclass morv1_getObjectClass(jobject object, int32_t* status) {
  if (*status != 0) return nullptr;
  jclass klass = object ? parenv->GetObjectClass(object) : nullptr;
  if (klass) return klass;
  fail(status, nullptr, {"MORV_GETOBJECTCLASS", "MORV_GETOBJECTCLASS: Can't find Object class."});
  return nullptr;
}

extern "C" jobject morv1_getParameter(int32_t namecode, int32_t* status) {
  if (*status != 0) return nullptr;
  // Looked up once per activation; morv_activ resets it, and a failed lookup leaves it null for
  // another try.
  if (!get) {
    get = ParameterList ? parenv->GetMethodID(ParameterList, "get", "(I)Ljava/lang/Object;")
                        : nullptr;
    if (!get) {
      fail(status, nullptr,
           {"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't find ParameterList.get()"});
      return nullptr;
    }
  }
  jobject parameter = parenv->CallObjectMethod(plist, get, static_cast<jint>(namecode));
  // A call that returns an object has raised nothing; the check is what JNI
  // asks for after every call of a Java method.
  if (parameter && !parenv->ExceptionCheck()) return parameter;
  // Also reached when get() answers null without an exception. The report names the number, not
  // the keyword, since morv1_getkey itself depends on this routine.
  fail(status, nullptr,
       {"MORV1_GETPARAMETER1", "MORV1_GETPARAMETER: Can't get parameter id ^ID"},
       Token::of_integer("ID", namecode));
  return nullptr;
}

// The status is not tested on entry. If the class is missing, two reports follow: morv1_getClass
// names the class, then this one names the method.
extern "C" jmethodID morv1_getParameterIsMethod(const char* method_name, int32_t* status) {
  morv1_getClass("Parameter", &Parameter, status);
  jmethodID method = Parameter ? parenv->GetMethodID(Parameter, method_name, "()Z") : nullptr;
  if (method) return method;
  fail(status, nullptr,
       {"MORV1_GETPARAMETERISMETHOD1", "MORV1_GETPARAMETERISMEYHOD: Can't find Parameter.^NAME()"},
       Token::of_text("NAME", method_name));
  return nullptr;
}

// The caller owns the result and releases it with free; on failure it is null and the status is
// set.
extern "C" char* morv1_getkey(int32_t namecode, int32_t* status) {
  morv::ParameterObject parameter;
  jmethodID get_keyword = nullptr;
  if (!morv::fetch_with_method(&namecode, status, "getKeyword", "()Ljava/lang/String;", nullptr,
                               {"MORV1_GETKEY1", "MORV1_GETKEY: Can't find parameter getKeyword() method."},
                               &parameter, &get_keyword))
    return nullptr;
  morv::LocalRef<jstring> keyword(
      static_cast<jstring>(parenv->CallObjectMethod(parameter.object.get(), get_keyword)));
  if (!keyword || parenv->ExceptionCheck()) {
    // Examined without the namecode, as morv1_checkexc would otherwise ask this routine for the
    // keyword again. A null keyword with no exception leaves the status at 0 here, hence the next
    // line.
    morv1_checkexc(nullptr, status);
    morv::set_bridge_error(status);
    return nullptr;
  }

  // Declared after keyword, so the bytes are given back before the string's reference is deleted.
  morv::UtfChars chars(keyword.get());
  if (!chars) {
    morv::discard_pending_exception();  // the OutOfMemoryError of the failed conversion
    *status = STATUS_BRIDGE_ERROR;
    return nullptr;
  }
  const std::size_t length = std::strlen(chars.get());
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy) {
    std::memcpy(copy, chars.get(), length + 1);
  } else {
    *status = STATUS_BRIDGE_ERROR;
  }
  return copy;
}
