/* Fortran string library: Fortran strings are blank-padded, not
   NUL-terminated, and come with their length. */
#include "services.h"

#include <stdlib.h>
#include <string.h>

/* Turns Fortran text into NUL-terminated C text and back, for one string or a whole array of
   equal-width elements. Imports drop trailing blanks and exports pad them back. A negative length
   counts as zero, and array extents are multiplied into one count, so both array routines walk
   memory as a flat run. */
static size_t length_of(int32_t length) { return length > 0 ? (size_t)length : 0; }

static size_t trimmed(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

/* Element count of an array; 0 when any extent is not positive or the
   product does not fit in size_t. */
static size_t element_count(int32_t ndims, const int32_t* dims) {
  if (ndims <= 0 || !dims) return 0;
  size_t count = 1;
  for (int32_t i = 0; i < ndims; ++i) {
    if (dims[i] <= 0) return 0;
    size_t extent = (size_t)dims[i];
    /* Dividing first keeps the product from wrapping: with a 32-bit size_t, 65536 times 65536 is
       refused, since 65536 exceeds 4294967295 / 65536 = 65535. */
    if (count > (size_t)-1 / extent) return 0;
    count *= extent;
  }
  return count;
}

/* The caller owns the copy and releases it with brelFree. Null or all-blank text still gives an
   allocated empty string, so NULL means that memory ran out. */
char* brelCreim(const char* fortran_text, int32_t length) {
  size_t n = fortran_text ? trimmed(fortran_text, length_of(length)) : 0;
  char* copy = malloc(n + 1);
  if (!copy) return NULL;
  if (n) memcpy(copy, fortran_text, n);
  copy[n] = '\0';
  return copy;
}

void brelFree(void* pointer) { free(pointer); }

void brelExprt(const char* text, char* fortran_buffer, int32_t length) {
  size_t n = length_of(length);
  if (n == 0 || !fortran_buffer) return;
  size_t used = 0;
  if (text) {
    while (used < n && text[used] != '\0') ++used;
    memcpy(fortran_buffer, text, used);
  }
  /* No NUL is written: "AB" into length 4 becomes AB and two blanks, and null text blanks the
     whole buffer. */
  memset(fortran_buffer + used, ' ', n - used);
}

int32_t brelLenf(const char* fortran_text, int32_t length) {
  if (!fortran_text) return 0;
  return (int32_t)trimmed(fortran_text, length_of(length));
}

void brelExprtap(char* const* texts, char* fortran_array, int32_t element_length,
                 int32_t ndims, const int32_t* dims) {
  size_t count = element_count(ndims, dims);
  size_t width = length_of(element_length);
  if (!texts || !fortran_array || width == 0) return;
  for (size_t i = 0; i < count; ++i) brelExprt(texts[i], fortran_array + i * width, element_length);
}

void brelImprta(const char* fortran_array, int32_t element_length, char* c_buffer,
                int32_t slot_size, int32_t ndims, const int32_t* dims) {
  if (slot_size < 1 || !fortran_array || !c_buffer) return;
  size_t count = element_count(ndims, dims);
  size_t width = length_of(element_length);
  size_t slot = (size_t)slot_size;
  for (size_t i = 0; i < count; ++i) {
    const char* element = fortran_array + i * width;
    size_t n = trimmed(element, width);
    /* One byte stays free for the NUL: a slot of 4 cuts "ABCDE" to "ABC". */
    if (n > slot - 1) n = slot - 1;
    char* out = c_buffer + i * slot;
    if (n) memcpy(out, element, n);
    out[n] = '\0';
  }
}
