// Text on its way from Fortran to the host. NewStringUTF reads modified
// UTF-8 and does not check it: given malformed bytes, the JVM (17, both
// targets, -Xcheck:jni or not) neither fails nor warns but builds a
// string that drops the text after the bad byte or reads bytes as
// Latin-1. So every Fortran text is made well-formed before that call.
//
// The rule: in the text without its trailing blanks, every byte that is
// not part of a well-formed modified UTF-8 sequence becomes '?' (one per
// byte, so the text keeps its length). Well-formed are: 01-7F; C0 80 (the
// form of U+0000); C2-DF and one continuation byte; E0 A0-BF, or E1-EF and
// a continuation byte, followed by one more continuation byte (surrogate
// halves ED A0-BF .. included, paired or alone, as a Java string holds
// them). A NUL byte, a continuation byte out of place, C0 not followed by
// 80, C1, F0-FF, an overlong form and a sequence cut short are not.
#ifndef MORV_HOST_TEXT_H
#define MORV_HOST_TEXT_H

#include <cstddef>

#include "morv.h"

namespace morv {

// The length of a Fortran text without its trailing blanks.
std::size_t trimmed_length(const char* text, morv_length length);

// Applies the rule to a copy of a Fortran text without its trailing
// blanks: the copy's first trimmed_length(text, length) bytes, in place.
void fit_host_text(char* copy, const char* text, morv_length length);

// brelCreim's copy of a Fortran text with the rule applied, for
// NewStringUTF; released with brelFree. Null when no memory is to be had.
char* host_text_copy(const char* text, morv_length length);

}  // namespace morv

#endif
