// The one rule for Fortran text that goes to the host (see host_text.h).
#include "host_text.h"

#include <cstdint>
#include <cstring>

#include "services.h"

namespace morv {
namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The length of the well-formed sequence that starts at text[i], or 0.
std::size_t sequence_at(const unsigned char* text, std::size_t i, std::size_t n) {
  const unsigned char lead = text[i];
  if (lead >= 0x01u && lead <= 0x7Fu) return 1;
  if (lead == 0xC0u) return i + 1 < n && text[i + 1] == 0x80u ? 2 : 0;
  if (lead >= 0xC2u && lead <= 0xDFu) return i + 1 < n && continuation(text[i + 1]) ? 2 : 0;
  if (lead >= 0xE0u && lead <= 0xEFu) {
    if (i + 2 >= n || !continuation(text[i + 1]) || !continuation(text[i + 2])) return 0;
    return lead == 0xE0u && text[i + 1] < 0xA0u ? 0 : 3;  // E0 80-9F: overlong
  }
  return 0;
}

// True when none of the eight bytes at p is 00 or 80-FF.
bool ascii_word(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (((word - kOnes) & ~word) | word) & kHighs ? false : true;
}

// The end of the run of bytes 01-7F that starts at text[i], eight bytes at
// a time: almost every text is such a run, and then costs next to nothing.
std::size_t ascii_run(const unsigned char* text, std::size_t i, std::size_t n) {
  if (n - i >= 8) {
    while (i + 8 <= n && ascii_word(text + i)) i += 8;
    if (i + 8 > n && ascii_word(text + n - 8)) return n;  // the last, overlapping word
  }
  while (i < n && text[i] >= 0x01u && text[i] <= 0x7Fu) ++i;
  return i;
}

}  // namespace

std::size_t trimmed_length(const char* text, morv_length length) {
  std::size_t n = length > 0 && text ? static_cast<std::size_t>(length) : 0;
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

void fit_host_text(char* copy, const char* text, morv_length length) {
  // The copy ends where the text's trailing blanks begin; the first NUL in
  // it is that end unless the text holds a NUL byte of its own there.
  std::size_t n = std::strlen(copy);
  if (length > 0 && n < static_cast<std::size_t>(length) && text[n] == '\0') n = trimmed_length(text, length);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(copy);
  std::size_t i = 0;
  while ((i = ascii_run(bytes, i, n)) < n) {
    const std::size_t used = sequence_at(bytes, i, n);
    if (used == 0) {
      bytes[i] = '?';
      ++i;
    } else {
      i += used;
    }
  }
}

char* host_text_copy(const char* text, morv_length length) {
  char* copy = brelCreim(text, length);
  if (copy) fit_host_text(copy, text, length);
  return copy;
}

}  // namespace morv
