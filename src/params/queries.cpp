// Questions about one parameter, stepping through the namecodes, and
// cancelling a parameter's value. Everything is asked of the host's
// parameter object; nothing is kept between calls.
#include <cstring>

#include "activation.h"

namespace {

using morv::LocalRef;
using morv::Report;

// toString and getName: one string from the parameter object, copied into
// the caller's variable. Only the method, the report, what follows a
// missing string and the length output differ.
struct StringQuery {
  const char* method;
  Report missing;
  bool recheck_without_string;  // toString examines the exception once more
};

constexpr StringQuery kCurrentValue{
    "toString", {"MRV_CURVAL_2", "MORV1_CURVAL: Can't find parameter toString() method."}, true};
constexpr StringQuery kParameterName{
    "getName", {"MRV_PARNAME_2", "MORV1_PARNAME: Can't find parameter getName() method."}, false};

void query_string(const StringQuery& query, const int32_t* namecode, char* value,
                  int32_t* byte_count, int32_t* status, morv_length value_length) {
  morv::ParameterObject parameter;
  jmethodID method = nullptr;
  if (!morv::fetch_with_method(namecode, status, query.method, "()Ljava/lang/String;", namecode,
                               query.missing, &parameter, &method))
    return;
  LocalRef<jstring> text(static_cast<jstring>(parenv->CallObjectMethod(parameter.object.get(), method)));
  morv1_checkexc(namecode, status);
  if (*status != 0) return;

  morv::UtfChars chars(text.get());
  if (!chars) {
    *status = STATUS_BRIDGE_ERROR;
    if (query.recheck_without_string) morv1_checkexc(namecode, status);
    // The OutOfMemoryError of a failed conversion must not stay pending.
    morv::discard_pending_exception();
    return;
  }
  // Counted before the cut: the caller learns how much did not fit.
  if (byte_count) *byte_count = static_cast<int32_t>(std::strlen(chars.get()));
  brelExprt(chars.get(), value, value_length);
}

// The class of the parameter object, taken by the routine itself; on
// failure the routine's own report follows the exception's.
jclass class_of(jobject object, int32_t* status, Report missing) {
  jclass klass = parenv->GetObjectClass(object);
  if (!klass) morv::fail(status, nullptr, missing);
  return klass;
}

}  // namespace

extern "C" void morv_getname_(const int32_t* namecode, char* value, int32_t* status,
                              morv_length value_length) {
  if (*status != 0) return;
  morv_get0c_(namecode, value, status, value_length);
}

extern "C" void morv_fetchc_(const int32_t* namecode, char* value, int32_t* status,
                             morv_length value_length) {
  if (*status != 0) return;
  morv_get0c_(namecode, value, status, value_length);
}

extern "C" void morv_getkey_(const int32_t* namecode, char* keyword, int32_t* status,
                             morv_length keyword_length) {
  if (*status != 0) return;
  morv::MallocBuffer copy(morv1_getkey(*namecode, status));
  if (*status == 0) brelExprt(copy.get(), keyword, keyword_length);
}

extern "C" void morv_getloc_(const int32_t* /*namecode*/, int32_t* flag, void* /*unused*/,
                             int32_t* status) {
  if (*status == 0) *flag = 1;
}

extern "C" void morv_partype_(const int32_t* /*namecode*/, int32_t* type, int32_t* status) {
  if (*status == 0) *type = 21;  // the one type code given to every parameter
}

extern "C" void morv_state_(const int32_t* namecode, int32_t* state, int32_t* status) {
  if (*status != 0) return;
  LocalRef<jobject> object(morv1_getParameter(*namecode, status));
  if (*status != 0) return;
  LocalRef<jclass> klass(
      class_of(object.get(), status, {"MORV_STATE", "MORV_STATE: Can't find parameter class."}));
  if (!klass) return;
  jmethodID get_state = morv::find_method(klass.get(), "getState", "()I", status, nullptr,
                                          {"MORV_STATE", "MORV_STATE: Can't find parameter.getState() method."});
  if (!get_state) return;
  // Stored at once: after an exception it holds what the call returned.
  *state = parenv->CallIntMethod(object.get(), get_state);
  morv1_checkexc(namecode, status);
}

extern "C" void morv_curval_(const int32_t* namecode, char* value, int32_t* status,
                             morv_length value_length) {
  query_string(kCurrentValue, namecode, value, nullptr, status, value_length);
}

extern "C" void morv_parname_(const int32_t* namecode, char* name, int32_t* name_length,
                              int32_t* status, morv_length name_capacity) {
  query_string(kParameterName, namecode, name, name_length, status, name_capacity);
}

extern "C" void morv_index_(int32_t* namecode, int32_t* status) {
  if (*status != 0) return;
  // With no namecode to visit, 0 ends a walk at once instead of never.
  if (plistSize <= 1) {
    *namecode = 0;
    return;
  }
  const int32_t last = plistSize - 1;
  if (*namecode <= 0 || *namecode > last) {
    *namecode = 1;
  } else if (*namecode == last) {
    *namecode = 0;
  } else {
    ++*namecode;
  }
}

// Runs whatever the caller's status; failures of the lookups report with
// the caller's status, those of the fetch and of cancel itself with the
// routine's own, which reaches the caller only when it had none.
extern "C" void morv_cancl_(const int32_t* namecode, int32_t* status) {
  int32_t own_status = 0;
  LocalRef<jobject> object(morv1_getParameter(*namecode, &own_status));
  if (own_status == 0) {
    LocalRef<jclass> klass(
        class_of(object.get(), status, {"MORV_CANCL2", "MORV_CANCL: Can't find parameter class."}));
    jmethodID cancel =
        klass ? morv::find_method(klass.get(), "cancel", "()V", status, nullptr,
                                  {"MORV_CANCL2", "MORV_CANCL: Can't find parameter cancel() method."})
              : nullptr;
    if (cancel) {
      parenv->CallVoidMethod(object.get(), cancel);
      morv1_checkexc(namecode, &own_status);
    }
  }
  if (*status == 0 && own_status != 0) *status = own_status;
}

// A read that cannot change the application's status: its reports stay
// inside a context of their own.
extern "C" int32_t morv_gref_(const int32_t* namecode, char* reference, int32_t* reference_length,
                              morv_length reference_capacity) {
  vaskMark();
  int32_t own_status = 0;
  morv_get0c_(namecode, reference, &own_status, reference_capacity);
  int32_t found;
  if (own_status == 0) {
    *reference_length = brelLenf(reference, reference_capacity);
    found = 1;
  } else {
    brelExprt(" ", reference, reference_capacity);
    *reference_length = 1;
    found = 0;
  }
  vaskRlse();
  return found;
}
