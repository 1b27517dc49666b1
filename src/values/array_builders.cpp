// Host arrays and ArrayParameterValue objects from values in the library's
// memory. The four primitive element builders are one template over a row
// of traits, the five value builders another; the String array keeps its
// own course, one host string per element.
#include "array_builders.h"

#include <cstddef>
#include <cstring>

#include "activation.h"
#include "host_arrays.h"

namespace {

using morv::LocalRef;
using morv::Report;

// Reports of one primitive element builder.
struct ElementReports {
  Report not_created;  // "_2"
  Report no_buffer;    // "_1"
};

// Elements whose bytes cross unchanged (a REAL is never widened).
template <class MemoryType, class HostType>
struct SameElements {
  using Memory = MemoryType;
  using Host = HostType;
  static void copy(const Memory* from, Host* to, std::size_t n) { morv::copy_bytes(from, to, n); }
};
using DoubleElements = SameElements<double, jdouble>;
using IntElements = SameElements<int32_t, jint>;
using FloatElements = SameElements<float, jfloat>;
struct BooleanElements {  // a 32-bit LOGICAL: any value but 0 is true
  using Memory = int32_t;
  using Host = jboolean;
  static void copy(const Memory* from, Host* to, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i] != 0 ? JNI_TRUE : JNI_FALSE;
  }
};

// One pass through one element buffer. A negative n is the host's to refuse.
template <class Type>
typename morv::HostArray<typename Type::Host>::Array build_elements(
    int32_t n, const typename Type::Memory* values, int32_t* status, const ElementReports& reports) {
  using Host = morv::HostArray<typename Type::Host>;
  if (*status != 0) return nullptr;
  typename Host::Array array = Host::create(n);
  if (!array) {
    morv::fail(status, nullptr, reports.not_created);
    return nullptr;
  }
  typename Type::Host* buffer = Host::elements(array);
  if (!buffer) {
    // Nothing is read from a missing buffer; the caller gets the empty array.
    morv::fail(status, nullptr, reports.no_buffer);
    return array;
  }
  if (n > 0) Type::copy(values, buffer, static_cast<std::size_t>(n));
  Host::release(array, buffer);
  morv1_checkexc(nullptr, status);
  return array;
}

// Reports of one value builder.
struct ValueReports {
  Report no_class;        // "_3"
  Report no_constructor;  // "_2"
  Report not_created;     // "_1"
};

constexpr char kValueClass[] = MORV_HOST_PACKAGE_PREFIX "ArrayParameterValue";

// make_values(n) builds the values array with the type's element builder.
// Stops at the first failure; every reference but the value object is
// deleted before returning.
template <class MakeValues>
jobject build_value(int32_t ndims, const int32_t* dims, int32_t* status, const char* signature,
                    const ValueReports& reports, MakeValues make_values) {
  const int32_t n = morv1_arrsize(ndims, dims);
  LocalRef<jarray> values(make_values(n));
  if (*status != 0) return nullptr;
  LocalRef<jintArray> sizes(morv1_creIntArray(ndims, dims, status));
  if (*status != 0) return nullptr;

  LocalRef<jclass> klass(parenv->FindClass(kValueClass));
  if (!klass) {
    morv::fail(status, nullptr, reports.no_class);
    return nullptr;
  }
  jmethodID constructor = parenv->GetMethodID(klass.get(), "<init>", signature);
  if (!constructor) {
    morv::fail(status, nullptr, reports.no_constructor);
    return nullptr;
  }
  jobject value = parenv->NewObject(klass.get(), constructor, values.get(), static_cast<jint>(ndims),
                                    sizes.get());
  if (!value) {
    morv::fail(status, nullptr, reports.not_created);  // also when the constructor threw
    return nullptr;
  }
  return value;
}

}  // namespace

extern "C" int32_t morv1_arrsize(int32_t ndims, const int32_t* dims) {
  if (ndims <= 0) return 0;
  // Signed 32-bit product that wraps on overflow, taken without undefined behaviour.
  uint32_t product = 1;
  for (int32_t i = 0; i < ndims; ++i) product *= static_cast<uint32_t>(dims[i]);
  return static_cast<int32_t>(product);
}

extern "C" jobjectArray morv1_creStringArray(int32_t n, const char* first, int32_t stride,
                                             int32_t* status) {
  if (*status != 0) return nullptr;
  LocalRef<jclass> string_class(parenv->FindClass("java/lang/String"));
  if (!string_class) {
    morv::fail(status, nullptr,
               {"MRV1_CRESTRINGARRAY_3", "morv1_creStringArray: Failed to get String class"});
    return nullptr;
  }
  const Report not_created{"MRV1_CRESTRINARRAY_2", "morv1_creStringArray: Failed create array"};
  // Without the initial element the array is not made: no JNI call may
  // follow the exception that the failed string left.
  LocalRef<jstring> blank(parenv->NewStringUTF(" "));
  if (!blank) {
    morv::fail(status, nullptr, not_created);
    return nullptr;
  }
  jobjectArray array = parenv->NewObjectArray(n, string_class.get(), blank.get());
  if (!array) {
    morv::fail(status, nullptr, not_created);
    return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) {
    // The offset in the width of a pointer: i * stride may pass 2^31.
    const char* text = first + static_cast<std::ptrdiff_t>(i) * stride;
    LocalRef<jstring> element(parenv->NewStringUTF(text));
    if (!element) {
      morv::fail(status, nullptr,
                 {"MRV1_CRESTRINGARRAY_1", "morv1_creStringArray: Failed to create String"});
      break;  // the rest keep the one-blank string
    }
    parenv->SetObjectArrayElement(array, i, element.get());
  }
  morv1_checkexc(nullptr, status);
  return array;
}

extern "C" jdoubleArray morv1_creDoubleArray(int32_t n, const double* values, int32_t* status) {
  return build_elements<DoubleElements>(
      n, values, status,
      {{"MRV1_CREDOUBLEARRAY_2", "morv1_creDoubleArray: Failed create array"},
       {"MRV1_CREDOUBLEARRAY_1", "morv1_creDoubleArray: Failed to get array elements"}});
}
extern "C" jintArray morv1_creIntArray(int32_t n, const int32_t* values, int32_t* status) {
  return build_elements<IntElements>(
      n, values, status,
      {{"MRV1_CREINTARRAY_2", "morv1_creIntArray: Failed create array"},
       {"MRV1_CREINTARRAY_1", "morv1_creIntArray: Failed to get array elements"}});
}
extern "C" jbooleanArray morv1_creBooleanArray(int32_t n, const int32_t* values, int32_t* status) {
  return build_elements<BooleanElements>(
      n, values, status,
      {{"MRV1_CREBOOLEANARRAY_2", "morv1_creBooleanArray: Failed create array"},
       {"MRV1_CREBOOLEANARRAY_1", "morv1_creBooleanArray: Failed to get array elements"}});
}
extern "C" jfloatArray morv1_creFloatArray(int32_t n, const float* values, int32_t* status) {
  return build_elements<FloatElements>(
      n, values, status,
      {{"MRV1_CREFLOATARRAY_2", "morv1_creFloatArray: Failed create array"},
       {"MRV1_CREFLOATARRAY_1", "morv1_creFloatArray: Failed to get array elements"}});
}

extern "C" jobject morv1_creArrPValC(int32_t ndims, const int32_t* dims, const char* first,
                                     int32_t stride, int32_t* status) {
  return build_value(
      ndims, dims, status, "([Ljava/lang/String;I[I)V",
      {{"MRV1_CREARRPVALC_3", "morv1_creArrPValC: Failed to get ArrayParameterValue class"},
       {"MRV1_CREARRPVALC_2", "morv1_creArrPValC: Failed to get ArrayParameterValue constructor"},
       {"MRV1_CREARRPValC_1", "morv1_creArrPValC: Failed to construct ArrayParameterValue"}},
      [&](int32_t n) { return morv1_creStringArray(n, first, stride, status); });
}
extern "C" jobject morv1_creArrPValD(int32_t ndims, const int32_t* dims, const double* values,
                                     int32_t* status) {
  return build_value(
      ndims, dims, status, "([DI[I)V",
      {{"MRV1_CREARRPVALS_3", "morv1_creArrPValD: Failed to get ArrayParameterValue class"},
       {"MRV1_CREARRPVALD_2", "morv1_creArrPValD: Failed to get ArrayParameterValue constructor"},
       {"MRV1_CREARRPVALD_1", "morv1_creArrPValD: Failed to construct ArrayParameterValue"}},
      [&](int32_t n) { return morv1_creDoubleArray(n, values, status); });
}
extern "C" jobject morv1_creArrPValI(int32_t ndims, const int32_t* dims, const int32_t* values,
                                     int32_t* status) {
  return build_value(
      ndims, dims, status, "([II[I)V",
      {{"MRV1_CREARRPVALI_3", "morv1_creArrPValI: Failed to get ArrayParameterValue class"},
       {"MRV1_CREARRPVALI_2", "morv1_creArrPValI: Failed to get ArrayParameterValue constructor"},
       {"MRV1_CREARRPVALI_1", "morv1_creArrPValI: Failed to construct ArrayParameterValue"}},
      [&](int32_t n) { return morv1_creIntArray(n, values, status); });
}
extern "C" jobject morv1_creArrPValB(int32_t ndims, const int32_t* dims, const int32_t* values,
                                     int32_t* status) {
  return build_value(
      ndims, dims, status, "([ZI[I)V",
      {{"MRV1_CREARRPVALB_3", "morv1_creArrPValB: Failed to get ArrayParameterValue class"},
       {"MRV1_CREARRPVALB_2", "morv1_creArrPValB: Failed to get ArrayParameterValue constructor"},
       {"MRV1_CREARRPVALB_1", "morv1_creArrPValB: Failed to construct ArrayParameterValue"}},
      [&](int32_t n) { return morv1_creBooleanArray(n, values, status); });
}
extern "C" jobject morv1_creArrPValF(int32_t ndims, const int32_t* dims, const float* values,
                                     int32_t* status) {
  return build_value(
      ndims, dims, status, "([FI[I)V",
      {{"MRV1_CREARRPVALF_3", "morv1_creArrPValF: Failed to get ArrayParameterValue class"},
       {"MRV1_CREARRPVALF_2", "morv1_creArrPValF: Failed to get ArrayParameterValue constructor"},
       {"MRV1_CREARRPVALF_1", "morv1_creArrPValF: Failed to construct ArrayParameterValue"}},
      [&](int32_t n) { return morv1_creFloatArray(n, values, status); });
}
