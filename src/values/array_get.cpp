// Reading all values of a parameter into a one-dimensional Fortran array.
// The four numeric and LOGICAL routines are one template over a row of
// traits; the CHARACTER routine reads element by element into C copies.
#include <cstdint>
#include <cstring>

#include "activation.h"
#include "host_arrays.h"

namespace {

using morv::LocalRef;
using morv::Report;

// The reports of one routine: too many values, missing getter, no buffer.
struct GetReports {
  const char* too_many;
  Report missing;
  Report no_buffer;
};

struct DoubleGet {
  using Fortran = double;
  using Host = jdouble;
  static constexpr const char* getter = "getDoubleArray";
  static constexpr const char* signature = "()[D";
  static void copy(const Host* from, Fortran* to, std::size_t n) { morv::copy_bytes(from, to, n); }
};
struct IntegerGet {
  using Fortran = int32_t;
  using Host = jint;
  static constexpr const char* getter = "getIntArray";
  static constexpr const char* signature = "()[I";
  static void copy(const Host* from, Fortran* to, std::size_t n) { morv::copy_bytes(from, to, n); }
};
struct LogicalGet {  // 1 only for a host byte of 1 (true)
  using Fortran = int32_t;
  using Host = jboolean;
  static constexpr const char* getter = "getBooleanArray";
  static constexpr const char* signature = "()[Z";
  static void copy(const Host* from, Fortran* to, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i] == JNI_TRUE ? 1 : 0;
  }
};
struct RealGet {
  using Fortran = float;
  using Host = jfloat;
  static constexpr const char* getter = "getFloatArray";
  static constexpr const char* signature = "()[F";
  static void copy(const Host* from, Fortran* to, std::size_t n) { morv::copy_bytes(from, to, n); }
};

// The steps every routine shares up to the comparison with the maximum:
// the parameter, its getter, the host array and its length, stored in the
// count at once. Gives the array when its elements are to be read.
template <class Array>
LocalRef<Array> host_values(const int32_t* namecode, const int32_t* maximum, int32_t* count,
                            int32_t* status, const char* getter, const char* signature,
                            const GetReports& reports) {
  morv::ParameterObject parameter;
  jmethodID method = nullptr;
  if (!morv::fetch_with_method(namecode, status, getter, signature, namecode, reports.missing,
                               &parameter, &method))
    return LocalRef<Array>();
  LocalRef<Array> array(static_cast<Array>(parenv->CallObjectMethod(parameter.object.get(), method)));
  if (!array || parenv->ExceptionCheck()) {
    morv1_checkexc(namecode, status);  // 0 still when the getter answered null
    return LocalRef<Array>();
  }
  const jsize length = parenv->GetArrayLength(array.get());
  *count = length;
  if (length > *maximum) {  // a negative maximum refuses every array
    char* keyword = morv1_getkey(*namecode, status);
    *status = STATUS_TOO_MANY_VALUES;
    if (keyword) {
      vaskSetc("NAME", keyword);
      std::free(keyword);
    }
    vaskSeti("MAXVAL", *maximum);
    vaskRep(reports.too_many, "MORV: No more than ^MAXVAL elements are allowed for parameter ^NAME",
            status);
    morv1_checkexc(namecode, status);
    return LocalRef<Array>();
  }
  return array;
}

template <class Type>
void get_array(const int32_t* namecode, const int32_t* maximum, typename Type::Fortran* values,
               int32_t* count, int32_t* status, const GetReports& reports) {
  using Host = morv::HostArray<typename Type::Host>;
  LocalRef<typename Host::Array> array = host_values<typename Host::Array>(
      namecode, maximum, count, status, Type::getter, Type::signature, reports);
  if (!array) return;
  typename Type::Host* buffer = Host::elements(array.get());
  if (!buffer) {
    // Nothing is copied, and the routine never ends as if it had read.
    morv::fail(status, namecode, reports.no_buffer);
    return;
  }
  if (*count > 0) Type::copy(buffer, values, static_cast<std::size_t>(*count));
  Host::release(array.get(), buffer);
  morv1_checkexc(namecode, status);
}

// The table of copies of the CHARACTER routine, one entry per host element
// in order (null for an element that failed); every copy is freed with it.
class Copies {
 public:
  explicit Copies(int32_t n) {
    // Sized at run time, so no number of elements writes past its end; the
    // product is checked, as a 32-bit size_t could wrap.
    const std::size_t entries = n > 0 ? static_cast<std::size_t>(n) : 1;
    if (entries <= SIZE_MAX / sizeof(char*)) table_ = static_cast<char**>(std::malloc(entries * sizeof(char*)));
  }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;
  ~Copies() { release(); }
  explicit operator bool() const { return table_ != nullptr; }
  char** table() const { return table_; }
  void add(char* copy) { table_[filled_++] = copy; }
  void release() {
    if (!table_) return;
    for (int32_t i = 0; i < filled_; ++i) std::free(table_[i]);
    std::free(table_);
    table_ = nullptr;
  }

 private:
  char** table_ = nullptr;
  int32_t filled_ = 0;
};

// A malloc copy of element i's bytes, or null after the element's reports.
// The element and its bytes are given back before the next is taken.
char* copy_element(jobjectArray array, jsize i, const int32_t* namecode, int32_t* status) {
  LocalRef<jstring> element(static_cast<jstring>(parenv->GetObjectArrayElement(array, i)));
  if (!element) {
    morv::fail(status, namecode, {"MRV_GET1C_3", "MORV_GET1C: Can't get array elements"});
    return nullptr;
  }
  const Report no_memory{"MRV_GET1C_2", "MORV_GET1C: Out of memory"};
  morv::UtfChars bytes(element.get());
  if (!bytes) {
    morv::fail(status, namecode, no_memory);
    return nullptr;
  }
  const std::size_t length = std::strlen(bytes.get());
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) {
    morv::fail(status, namecode, no_memory);
    return nullptr;
  }
  std::memcpy(copy, bytes.get(), length + 1);
  return copy;
}

}  // namespace

extern "C" void morv_get1c_(const int32_t* namecode, const int32_t* maximum, char* values,
                            int32_t* count, int32_t* status, morv_length element_length) {
  LocalRef<jobjectArray> array = host_values<jobjectArray>(
      namecode, maximum, count, status, "getStringArray", "()[Ljava/lang/String;",
      {"MRV_GET1C_1", {"MRV_GET1C_4", "MORV1_GET1C: Can't find parameter getStringArray() method."}, {}});
  if (!array) return;

  const int32_t n = *count;
  Copies copies(n);
  if (!copies) {
    morv::fail(status, namecode, {"MRV_GET1C_5", "MORV_GET1C: Out of memory for the table of copies"});
    return;
  }
  // Every element is tried, each failed one with its own reports.
  for (int32_t i = 0; i < n; ++i) copies.add(copy_element(array.get(), i, namecode, status));
  if (*status == 0) {
    int32_t exported = n;
    brelExprtap(copies.table(), values, element_length, 1, &exported);
  }
  copies.release();
  morv1_checkexc(namecode, status);
}

extern "C" void morv_get1d_(const int32_t* namecode, const int32_t* maximum, double* values,
                            int32_t* count, int32_t* status) {
  get_array<DoubleGet>(namecode, maximum, values, count, status,
                       {"MRV_GET1D_1", {"MRV_GET1D_2", "MORV1_GET1D: Can't find parameter getDoubleArray() method."},
                        {"MRV_GET1D_3", "MORV1_GET1D: Can't get array elements"}});
}
extern "C" void morv_get1i_(const int32_t* namecode, const int32_t* maximum, int32_t* values,
                            int32_t* count, int32_t* status) {
  get_array<IntegerGet>(namecode, maximum, values, count, status,
                        {"MRV_GET1I_1", {"MRV_GET1I_2", "MORV1_GET1I: Can't find parameter getIntArray() method."},
                         {"MRV_GET1I_3", "MORV1_GET1I: Can't get array elements"}});
}
extern "C" void morv_get1l_(const int32_t* namecode, const int32_t* maximum, int32_t* values,
                            int32_t* count, int32_t* status) {
  get_array<LogicalGet>(namecode, maximum, values, count, status,
                        {"MRV_GET1L_1", {"MRV_GET1L_2", "MORV1_GET1L: Can't find parameter getBooleanArray() method."},
                         {"MRV_GET1L_3", "MORV1_GET1L: Can't get array elements"}});
}
extern "C" void morv_get1r_(const int32_t* namecode, const int32_t* maximum, float* values,
                            int32_t* count, int32_t* status) {
  get_array<RealGet>(namecode, maximum, values, count, status,
                     {"MRV_GET1R_1", {"MRV_GET1R_2", "MORV1_GET1R: Can't find parameter getFloatArray() method."},
                      {"MRV_GET1R_3", "MORV1_GET1R: Can't get array elements"}});
}

// The vector readers are the array readers under another name.
extern "C" void morv_getvc_(const int32_t* namecode, const int32_t* maximum, char* values,
                            int32_t* count, int32_t* status, morv_length element_length) {
  morv_get1c_(namecode, maximum, values, count, status, element_length);
}
extern "C" void morv_getvd_(const int32_t* namecode, const int32_t* maximum, double* values,
                            int32_t* count, int32_t* status) {
  morv_get1d_(namecode, maximum, values, count, status);
}
extern "C" void morv_getvi_(const int32_t* namecode, const int32_t* maximum, int32_t* values,
                            int32_t* count, int32_t* status) {
  morv_get1i_(namecode, maximum, values, count, status);
}
extern "C" void morv_getvl_(const int32_t* namecode, const int32_t* maximum, int32_t* values,
                            int32_t* count, int32_t* status) {
  morv_get1l_(namecode, maximum, values, count, status);
}
extern "C" void morv_getvr_(const int32_t* namecode, const int32_t* maximum, float* values,
                            int32_t* count, int32_t* status) {
  morv_get1r_(namecode, maximum, values, count, status);
}
