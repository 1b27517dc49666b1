// Storing one value, or suggesting it as the dynamic default. The ten
// routines are one template over a row per host method; the two CHARACTER
// rows convert their text to a host string first.
#include "activation.h"
#include "host_text.h"

namespace {

using morv::Report;

// How one routine hands its value to the host method.
struct DoubleArg {
  using Fortran = double;
  static void call(jobject object, jmethodID id, const Fortran* value) {
    parenv->CallVoidMethod(object, id, *value);  // the eight bytes unchanged
  }
};
struct IntegerArg {
  using Fortran = int32_t;
  static void call(jobject object, jmethodID id, const Fortran* value) {
    parenv->CallVoidMethod(object, id, static_cast<jint>(*value));
  }
};
// putBoolean gets the LOGICAL's whole 32-bit value, as an INTEGER travels.
using WholeLogicalArg = IntegerArg;
struct LowByteLogicalArg {  // setDynamic: only the low 8 bits, as a JNI boolean
  using Fortran = int32_t;
  static void call(jobject object, jmethodID id, const Fortran* value) {
    parenv->CallVoidMethod(object, id, static_cast<jboolean>(static_cast<uint32_t>(*value) & 0xFFu));
  }
};
struct RealArg {  // promoted to a double by the variadic call; the host gets the float
  using Fortran = float;
  static void call(jobject object, jmethodID id, const Fortran* value) {
    parenv->CallVoidMethod(object, id, *value);
  }
};

struct Method {
  const char* name;
  const char* signature;
};

template <class Arg>
void store(const int32_t* namecode, const typename Arg::Fortran* value, int32_t* status,
           Method method, Report missing) {
  morv::ParameterObject parameter;
  jmethodID id = nullptr;
  // A failed lookup is examined with the namecode, as the call's exception is.
  if (!morv::fetch_with_method(namecode, status, method.name, method.signature, namecode, missing,
                               &parameter, &id))
    return;
  Arg::call(parameter.object.get(), id, value);
  morv1_checkexc(namecode, status);
}

// The CHARACTER rows: the text without its trailing blanks becomes a host
// string; the copy is released before the host method is called.
void store_text(const int32_t* namecode, const char* value, morv_length length, int32_t* status,
                Method method, Report missing, Report no_memory) {
  morv::ParameterObject parameter;
  jmethodID id = nullptr;
  // A failed lookup is examined with the namecode, as the call's exception is.
  if (!morv::fetch_with_method(namecode, status, method.name, method.signature, namecode, missing,
                               &parameter, &id))
    return;

  morv::BrelText copy(morv::host_text_copy(value, length));
  if (!copy) {
    *status = STATUS_BRIDGE_ERROR;
    vaskRep(no_memory.identifier, no_memory.text, status);
    return;
  }
  morv::LocalRef<jstring> text(parenv->NewStringUTF(copy.get()));
  copy.reset();
  if (!text) {
    morv::fail(status, nullptr, no_memory);  // clears the failed string's exception
    return;
  }
  parenv->CallVoidMethod(parameter.object.get(), id, text.get());
  morv1_checkexc(namecode, status);
}

constexpr Method kPutString{"putString", "(Ljava/lang/String;)V"};
constexpr Method kPutDouble{"putDouble", "(D)V"};
constexpr Method kPutInt{"putInt", "(I)V"};
constexpr Method kPutBoolean{"putBoolean", "(Z)V"};
constexpr Method kPutFloat{"putFloat", "(F)V"};
constexpr Method kDynamicObject{"setDynamic", "(Ljava/lang/Object;)V"};
constexpr Method kDynamicDouble{"setDynamic", "(D)V"};
constexpr Method kDynamicInt{"setDynamic", "(I)V"};
constexpr Method kDynamicBoolean{"setDynamic", "(Z)V"};
constexpr Method kDynamicFloat{"setDynamic", "(F)V"};

}  // namespace

extern "C" void morv_put0c_(const int32_t* namecode, const char* value, int32_t* status,
                            morv_length value_length) {
  store_text(namecode, value, value_length, status, kPutString,
             {"MRV_PUT0C_2", "MORV1_PUT0C: Can't find parameter putString() method."},
             {"MRV_PUT0C_3", "MORV1_PUT0C: Out of memory"});
}
extern "C" void morv_put0d_(const int32_t* namecode, const double* value, int32_t* status) {
  store<DoubleArg>(namecode, value, status, kPutDouble,
                   {"MRV_PUT0D_2", "MORV1_PUT0D: Can't find parameter putDouble() method."});
}
extern "C" void morv_put0i_(const int32_t* namecode, const int32_t* value, int32_t* status) {
  store<IntegerArg>(namecode, value, status, kPutInt,
                    {"MRV_PUT0I_2", "MORV1_PUT0I: Can't find parameter putInt() method."});
}
extern "C" void morv_put0l_(const int32_t* namecode, const int32_t* value, int32_t* status) {
  store<WholeLogicalArg>(namecode, value, status, kPutBoolean,
                         {"MRV_PUT0L_2", "MORV1_PUT0L: Can't find parameter putBoolean() method."});
}
extern "C" void morv_put0r_(const int32_t* namecode, const float* value, int32_t* status) {
  store<RealArg>(namecode, value, status, kPutFloat,
                 {"MRV_PUT0R_2", "MORV1_PUT0R: Can't find parameter putFloat() method."});
}

extern "C" void morv_def0c_(const int32_t* namecode, const char* value, int32_t* status,
                            morv_length value_length) {
  store_text(namecode, value, value_length, status, kDynamicObject,
             {"MRV_DEF0C_2", "MORV1_DEF0C: Can't find parameter setDynamic() method."},
             {"MRV_DEF0C_3", "MORV1_DEF0C: Out of memory"});
}
extern "C" void morv_def0d_(const int32_t* namecode, const double* value, int32_t* status) {
  store<DoubleArg>(namecode, value, status, kDynamicDouble,
                   {"MRV_DEF0D_2", "MORV1_DEF0D: Can't find parameter setDynamic() method."});
}
extern "C" void morv_def0i_(const int32_t* namecode, const int32_t* value, int32_t* status) {
  store<IntegerArg>(namecode, value, status, kDynamicInt,
                    {"MRV_DEF0I_2", "MORV1_DEF0I: Can't find parameter setDynamic() method."});
}
extern "C" void morv_def0l_(const int32_t* namecode, const int32_t* value, int32_t* status) {
  store<LowByteLogicalArg>(namecode, value, status, kDynamicBoolean,
                           {"MRV_DEF0L_2", "MORV1_DEF0L: Can't find parameter setDynamic() method."});
}
extern "C" void morv_def0r_(const int32_t* namecode, const float* value, int32_t* status) {
  store<RealArg>(namecode, value, status, kDynamicFloat,
                 {"MRV_DEF0R_2", "MORV1_DEF0R: Can't find parameter setDynamic() method."});
}
