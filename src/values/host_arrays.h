// The JNI functions of the four primitive host array types, by element
// type, for the array builders and the array getters alike.
#ifndef MORV_HOST_ARRAYS_H
#define MORV_HOST_ARRAYS_H

#include <cstddef>
#include <cstring>

#include "activation.h"

namespace morv {

template <class Host>
struct HostArray;

#define MORV_HOST_ARRAY(Type, jtype)                                                           \
  template <>                                                                                  \
  struct HostArray<jtype> {                                                                    \
    using Array = jtype##Array;                                                                \
    static Array create(jsize n) { return parenv->New##Type##Array(n); }                       \
    static jtype* elements(Array array) { return parenv->Get##Type##ArrayElements(array, nullptr); } \
    /* mode 0: the buffer is written back into the array and freed */                          \
    static void release(Array array, jtype* buffer) { parenv->Release##Type##ArrayElements(array, buffer, 0); } \
  };
MORV_HOST_ARRAY(Double, jdouble)
MORV_HOST_ARRAY(Int, jint)
MORV_HOST_ARRAY(Boolean, jboolean)
MORV_HOST_ARRAY(Float, jfloat)
#undef MORV_HOST_ARRAY

// n elements whose bytes cross unchanged, in either direction.
template <class From, class To>
void copy_bytes(const From* from, To* to, std::size_t n) {
  static_assert(sizeof(From) == sizeof(To), "elements of the same size");
  std::memcpy(to, from, n * sizeof(To));
}

}  // namespace morv

#endif
