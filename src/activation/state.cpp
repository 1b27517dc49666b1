// The activation state: plain library-wide variables, zero at load, read and
// filled on the one thread that activated the library.
#include "activation.h"

extern "C" {
JNIEnv* parenv = nullptr;
jobject plist = nullptr;
jobject msg = nullptr;
int32_t plistSize = 0;
jclass ParameterList = nullptr;
jclass Msg = nullptr;
jclass Parameter = nullptr;
jclass ParameterNullException = nullptr;
jclass ParameterAbortException = nullptr;
jmethodID get = nullptr;
jmethodID out = nullptr;
}
