// The host's array objects built from values in the library's memory: the
// element count of an array, one host array per element type, and one
// ArrayParameterValue per Fortran type. Exported for the array putters.
#ifndef MORV_ARRAY_BUILDERS_H
#define MORV_ARRAY_BUILDERS_H

#include <cstdint>

#include <jni.h>

extern "C" {
#pragma GCC visibility push(default)
int32_t morv1_arrsize(int32_t ndims, const int32_t* dims);

// n C strings, string i starting stride * i bytes after the first.
jobjectArray morv1_creStringArray(int32_t n, const char* first, int32_t stride, int32_t* status);
jdoubleArray morv1_creDoubleArray(int32_t n, const double* values, int32_t* status);
jintArray morv1_creIntArray(int32_t n, const int32_t* values, int32_t* status);
jbooleanArray morv1_creBooleanArray(int32_t n, const int32_t* values, int32_t* status);
jfloatArray morv1_creFloatArray(int32_t n, const float* values, int32_t* status);

// The caller owns the object returned and deletes it when done.
jobject morv1_creArrPValC(int32_t ndims, const int32_t* dims, const char* first, int32_t stride,
                          int32_t* status);
jobject morv1_creArrPValD(int32_t ndims, const int32_t* dims, const double* values, int32_t* status);
jobject morv1_creArrPValI(int32_t ndims, const int32_t* dims, const int32_t* values, int32_t* status);
jobject morv1_creArrPValB(int32_t ndims, const int32_t* dims, const int32_t* values, int32_t* status);
jobject morv1_creArrPValF(int32_t ndims, const int32_t* dims, const float* values, int32_t* status);
#pragma GCC visibility pop
}

#endif
