// Turning a pending host exception into a status value with reports.
#include <cstring>

#include "activation.h"

namespace {

// Reports the exception's own message, if it has one that can be read.
// Whatever goes wrong on the way is cleared: nothing is left pending.
// False when the exception's class or its getMessage can't be had: the
// routine then ends with no report at all.
bool report_message(jthrowable exception, int32_t* status) {
  morv::LocalRef<jclass> klass(parenv->GetObjectClass(exception));
  if (!klass) return false;
  jmethodID get_message = parenv->GetMethodID(klass.get(), "getMessage", "()Ljava/lang/String;");
  if (!get_message) {
    parenv->ExceptionClear();  // the NoSuchMethodError of the lookup
    return false;
  }
  morv::LocalRef<jstring> message(
      static_cast<jstring>(parenv->CallObjectMethod(exception, get_message)));
  if (parenv->ExceptionCheck()) {
    parenv->ExceptionClear();  // getMessage raised an exception of its own
    return true;
  }
  if (!message) return true;

  morv::UtfChars chars(message.get());
  if (!chars) {
    parenv->ExceptionClear();  // the OutOfMemoryError of the failed conversion
    return true;
  }
  const std::size_t length = std::strlen(chars.get());
  morv::MallocBuffer copy(std::malloc(length + 1));
  if (copy) {
    std::memcpy(copy.get(), chars.get(), length + 1);
    vaskRep("MRV1_CHECKEXC_3a", copy.get(), status);
  }
  return true;
}

bool is_instance(jthrowable exception, jclass klass) {
  return klass && parenv->IsInstanceOf(exception, klass);
}

}  // namespace

extern "C" void morv1_checkexc(const int32_t* namecode, int32_t* status) {
  jthrowable pending = parenv->ExceptionOccurred();
  if (!pending) return;
  parenv->ExceptionClear();
  morv::LocalRef<jthrowable> exception(pending);

  if (namecode) {
    char* keyword = morv1_getkey(*namecode, status);
    if (*status == 0) vaskSetc("NAME", keyword);
    std::free(keyword);

    morv1_getClass("ParameterNullException", &ParameterNullException, status);
    if (is_instance(exception.get(), ParameterNullException)) {
      *status = STATUS_NULL_VALUE;
      vaskRep("MRV1_CHECKEXC_1", "Null value (!) for parameter ^NAME", status);
    } else {
      morv1_getClass("ParameterAbortException", &ParameterAbortException, status);
      if (is_instance(exception.get(), ParameterAbortException)) {
        *status = STATUS_ABORT_VALUE;
        vaskRep("MRV1_CHECKEXC_2", "Abort value (!!) for parameter ^NAME", status);
      }
    }
  }
  if (*status != 0) return;

  *status = STATUS_BRIDGE_ERROR;
  if (!report_message(exception.get(), status)) return;
  if (namecode) vaskRep("MRV1_CHECKEXC_3", "Error obtaining parameter ^NAME", status);
}
