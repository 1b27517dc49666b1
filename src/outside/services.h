// The error-report service, its front end, and the Fortran string library.
// The library only calls these; the report service comes from the process
// (the library does not name it), the string library is libbrel.so.
#ifndef MORV_OUTSIDE_SERVICES_H
#define MORV_OUTSIDE_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error-report service. Every text is NUL-terminated; "^NAME", "^ID",
// "^MAXVAL" and "^STAT" in a report text are replaced by token values.
void vaskRep(const char* identifier, const char* text, int32_t* status);
void vaskSetc(const char* token, const char* text);
void vaskSeti(const char* token, int32_t value);
void vaskFacer(const char* token, int32_t status_value);
void vaskMark(void);
void vaskRlse(void);
void vaskTune(const char* name, int32_t value, int32_t* status);

// Front end of the error system.
void haldStart(void);
void haldStop(int32_t* status);

// Fortran string library: Fortran strings are a pointer and a length,
// blank-padded and not NUL-terminated.
char* brelCreim(const char* fortran_text, int32_t length);
void brelFree(void* pointer);
void brelExprt(const char* text, char* fortran_buffer, int32_t length);
int32_t brelLenf(const char* fortran_text, int32_t length);
void brelExprtap(char* const* texts, char* fortran_array, int32_t element_length,
                 int32_t ndims, const int32_t* dims);
void brelImprta(const char* fortran_array, int32_t element_length, char* c_buffer,
                int32_t slot_size, int32_t ndims, const int32_t* dims);

#ifdef __cplusplus
}
#endif

#endif
