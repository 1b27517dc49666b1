// Storing a one-dimensional Fortran array as a parameter's value: one
// ArrayParameterValue handed to the parameter's putArray. The four numeric
// and LOGICAL routines are one template; the CHARACTER routine goes through
// one conversion buffer of C strings first.
#include <cstdint>

#include "activation.h"
#include "array_builders.h"
#include "host_text.h"

namespace {

using morv::LocalRef;
using morv::Report;

constexpr char kPutArraySignature[] = "(L" MORV_HOST_PACKAGE_PREFIX "ArrayParameterValue;)V";

// Fetches the parameter and finds putArray on its class; false when the
// routine must end. The values are not read before this succeeds.
bool find_put_array(const int32_t* namecode, int32_t* status, Report missing,
                    morv::ParameterObject* parameter, jmethodID* method) {
  return morv::fetch_with_method(namecode, status, "putArray", kPutArraySignature, namecode, missing,
                                 parameter, method);
}

// Hands the value to the host when the builder made one; the value object
// and everything in it go when done.
void put_value(const int32_t* namecode, int32_t* status, const morv::ParameterObject& parameter,
               jmethodID method, jobject built) {
  LocalRef<jobject> value(built);
  if (value) parenv->CallVoidMethod(parameter.object.get(), method, value.get());
  morv1_checkexc(namecode, status);
}

template <class Fortran>
using ValueBuilder = jobject (*)(int32_t, const int32_t*, const Fortran*, int32_t*);

template <class Fortran, ValueBuilder<Fortran> build>
void put_array(const int32_t* namecode, const int32_t* count, const Fortran* values, int32_t* status,
               Report missing) {
  morv::ParameterObject parameter;
  jmethodID method = nullptr;
  if (!find_put_array(namecode, status, missing, &parameter, &method)) return;
  // The caller's count serves as the one dimension's size.
  put_value(namecode, status, parameter, method, build(1, count, values, status));
}

}  // namespace

extern "C" void morv_put1c_(const int32_t* namecode, const int32_t* count, const char* values,
                            int32_t* status, morv_length element_length) {
  morv::ParameterObject parameter;
  jmethodID method = nullptr;
  if (!find_put_array(namecode, status,
                      {"MRV_PUT1C_2", "MORV1_PUT1C: Can't find parameter putArray() method."},
                      &parameter, &method))
    return;

  // Count slots of element length + 1 bytes. The size is taken in 64 bits:
  // a negative count, a slot that is no positive 32-bit stride, or a size
  // beyond size_t is memory that cannot be had, found before anything is read.
  const int64_t slot = static_cast<int64_t>(element_length) + 1;
  const int64_t bytes = slot * static_cast<int64_t>(*count);
  morv::BrelText buffer;
  if (*count >= 0 && slot >= 1 && slot <= INT32_MAX && static_cast<uint64_t>(bytes) <= SIZE_MAX)
    buffer.reset(std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1));
  if (!buffer) {
    *status = STATUS_BRIDGE_ERROR;
    vaskRep("MRV_PUT1C_1", "MORV1_PUT1C: Failed to obtain memory", status);
    return;
  }
  int32_t slots = *count;
  const int32_t stride = static_cast<int32_t>(slot);
  brelImprta(values, element_length, buffer.get(), stride, 1, &slots);
  // Each element made well-formed for NewStringUTF, in its own slot.
  for (int32_t i = 0; i < *count; ++i) {
    morv::fit_host_text(buffer.get() + static_cast<std::ptrdiff_t>(i) * stride,
                        values + static_cast<std::ptrdiff_t>(i) * element_length, element_length);
  }
  // The host strings are made from the buffer: it goes after the host call.
  put_value(namecode, status, parameter, method,
            morv1_creArrPValC(1, count, buffer.get(), stride, status));
}

extern "C" void morv_put1d_(const int32_t* namecode, const int32_t* count, const double* values,
                            int32_t* status) {
  put_array<double, morv1_creArrPValD>(namecode, count, values, status,
                                       {"MRV_PUT1D_2", "MORV1_PUT1D: Can't find parameter putArray() method."});
}
extern "C" void morv_put1i_(const int32_t* namecode, const int32_t* count, const int32_t* values,
                            int32_t* status) {
  put_array<int32_t, morv1_creArrPValI>(namecode, count, values, status,
                                        {"MRV_PUT1I_2", "MORV1_PUT1I: Can't find parameter putArray() method."});
}
extern "C" void morv_put1l_(const int32_t* namecode, const int32_t* count, const int32_t* values,
                            int32_t* status) {
  put_array<int32_t, morv1_creArrPValB>(namecode, count, values, status,
                                        {"MRV_PUT1L_2", "MORV1_PUT1L: Can't find parameter putArray() method."});
}
extern "C" void morv_put1r_(const int32_t* namecode, const int32_t* count, const float* values,
                            int32_t* status) {
  put_array<float, morv1_creArrPValF>(namecode, count, values, status,
                                      {"MRV_PUT1R_2", "MORV1_PUT1R: Can't find parameter putArray() method."});
}
