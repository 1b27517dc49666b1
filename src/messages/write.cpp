// Message lines to the host's Msg.out, one host call per line. Failures go
// to stderr as fixed texts, never through the report service.
#include <cstdio>

#include "activation.h"

namespace {

// One fwrite of exactly the text's bytes, without its NUL.
template <std::size_t N>
void write_to_stderr(const char (&text)[N]) {
  std::fwrite(text, 1, N - 1, stderr);
}

// Finds Msg.out once per activation; a failed lookup is tried again by the
// next call. No lookup is made on a Msg class that is not held.
bool find_out() {
  if (out) return true;
  if (Msg) {
    out = parenv->GetMethodID(Msg, "out", "(Ljava/lang/String;)V");
    if (!out) morv::discard_pending_exception();  // the NoSuchMethodError of the lookup
  }
  return out != nullptr;
}

}  // namespace

extern "C" void morv_write_(const char* line, int32_t* status, morv_length line_length) {
  // Converted and looked up first, whatever the status.
  morv::BrelText text(brelCreim(line, line_length));
  static_assert(sizeof "Can't find Msg.out()\n" - 1 == 21, "fixed text of 21 bytes");
  static_assert(sizeof "Out of memory\n" - 1 == 14, "fixed text of 14 bytes");
  if (!find_out()) {
    *status = STATUS_BRIDGE_ERROR;
    write_to_stderr("Can't find Msg.out()\n");
  }
  if (*status != 0) return;

  morv::LocalRef<jstring> host_line(text ? parenv->NewStringUTF(text.get()) : nullptr);
  if (!host_line) {
    if (text) morv::discard_pending_exception();  // the OutOfMemoryError of NewStringUTF
    write_to_stderr("Out of memory\n");
    *status = STATUS_BRIDGE_ERROR;
    return;
  }
  parenv->CallVoidMethod(msg, out, host_line.get());
  // The host's answer is not examined, but its exception must not stay pending.
  morv::discard_pending_exception();
}

extern "C" void morv_wrerr_(const char* line, int32_t* status, morv_length line_length) {
  morv_write_(line, status, line_length);
}

extern "C" void morv_wrmsg_(const char* line, int32_t* status, morv_length line_length) {
  morv_write_(line, status, line_length);
}
