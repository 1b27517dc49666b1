// Reading one value of one of the five Fortran types. The four numeric and
// LOGICAL routines are one template over a row of traits; the CHARACTER
// routine keeps its own course after the getter call.
#include <cstring>

#include "activation.h"

namespace {

using morv::Report;

struct DoubleGet {
  using Fortran = double;
  static constexpr const char* getter = "getDouble";
  static constexpr const char* signature = "()D";
  static Fortran call(jobject object, jmethodID id) { return parenv->CallDoubleMethod(object, id); }
};
struct IntegerGet {
  using Fortran = int32_t;
  static constexpr const char* getter = "getInt";
  static constexpr const char* signature = "()I";
  static Fortran call(jobject object, jmethodID id) { return parenv->CallIntMethod(object, id); }
};
struct LogicalGet {
  using Fortran = int32_t;
  static constexpr const char* getter = "getBoolean";
  static constexpr const char* signature = "()Z";
  // The JNI boolean widened with zeros: true (1) gives 1, false gives 0.
  static Fortran call(jobject object, jmethodID id) {
    return static_cast<Fortran>(parenv->CallBooleanMethod(object, id));
  }
};
struct RealGet {
  using Fortran = float;
  static constexpr const char* getter = "getFloat";
  static constexpr const char* signature = "()F";
  static Fortran call(jobject object, jmethodID id) { return parenv->CallFloatMethod(object, id); }
};

// The getters examine a failed lookup's exception without the namecode.
template <class Type>
void get_scalar(const int32_t* namecode, typename Type::Fortran* value, int32_t* status,
                Report missing) {
  morv::ParameterObject parameter;
  jmethodID getter = nullptr;
  if (!morv::fetch_with_method(namecode, status, Type::getter, Type::signature, nullptr, missing,
                               &parameter, &getter))
    return;
  // Stored at once: after an exception the variable holds what the call
  // returned, and the status tells whether it may be used.
  *value = Type::call(parameter.object.get(), getter);
  morv1_checkexc(namecode, status);
}

}  // namespace

extern "C" void morv_get0c_(const int32_t* namecode, char* value, int32_t* status,
                            morv_length value_length) {
  morv::ParameterObject parameter;
  jmethodID getter = nullptr;
  if (!morv::fetch_with_method(namecode, status, "getString", "()Ljava/lang/String;", nullptr,
                               {"MORV_GET0C1", "MORV_GET0C: Can't find parameter getString() method."},
                               &parameter, &getter))
    return;

  morv::LocalRef<jstring> text(
      static_cast<jstring>(parenv->CallObjectMethod(parameter.object.get(), getter)));
  morv1_checkexc(namecode, status);
  if (*status != 0) return;
  if (!text) {
    *status = STATUS_BRIDGE_ERROR;
    vaskRep("MORV_GET0C2", "MORV_GET0C: Parameter getString() method gave no string.", status);
    return;
  }
  morv::UtfChars chars(text.get());
  if (!chars) {
    morv::discard_pending_exception();  // the OutOfMemoryError of the failed conversion
    *status = STATUS_BRIDGE_ERROR;
    vaskRep("MORV_GET0C3", "MORV_GET0C: Out of memory", status);
    return;
  }
  brelExprt(chars.get(), value, value_length);
}

extern "C" void morv_get0d_(const int32_t* namecode, double* value, int32_t* status) {
  get_scalar<DoubleGet>(namecode, value, status,
                        {"MORV_GET0D2", "MORV_GET0D: Can't find parameter getDouble() method."});
}
extern "C" void morv_get0i_(const int32_t* namecode, int32_t* value, int32_t* status) {
  get_scalar<IntegerGet>(namecode, value, status,
                         {"MORV_GET0I1", "MORV_GET0I: Can't find parameter getInt() method."});
}
extern "C" void morv_get0l_(const int32_t* namecode, int32_t* value, int32_t* status) {
  get_scalar<LogicalGet>(namecode, value, status,
                         {"MORV_GET0L1", "MORV_GET0L: Can't find parameter getBoolean() method."});
}
extern "C" void morv_get0r_(const int32_t* namecode, float* value, int32_t* status) {
  get_scalar<RealGet>(namecode, value, status,
                      {"MORV_GET0R1", "MORV_GET0R: Can't find parameter getFloat() method."});
}
