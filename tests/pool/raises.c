/* RAISES: a second entry of the WORK task, for a run whose host fails.
   It runs WORK, then has the Java VM that runs it raise an exception
   (java.lang.IllegalStateException) and returns with it pending, as a host
   object that threw during the task's last call would leave it; the run
   then ends as HOST_FAILED. When GATE names a file that exists, it only
   runs WORK. */
#include <string.h>
#include <unistd.h>

#include "morv.h"

void work_(int32_t* status);

static void raise_in_host(void) {
  JavaVM* vm = NULL;
  JNIEnv* env = NULL;
  jsize count = 0;
  if (JNI_GetCreatedJavaVMs(&vm, 1, &count) != JNI_OK || count < 1) return;
  if ((*vm)->GetEnv(vm, (void**)&env, JNI_VERSION_1_8) != JNI_OK) return;
  jclass failure = (*env)->FindClass(env, "java/lang/IllegalStateException");
  if (failure) (*env)->ThrowNew(env, failure, "raised by the host on purpose (RAISES)");
}

void raises_(int32_t* status) {
  char gate[4096];
  int32_t ip = 0;
  int32_t length;
  work_(status);
  if (*status != 0) return;
  morv_findpar_("GATE", &ip, status, 4);
  morv_def0c_(&ip, " ", status, 1);
  morv_get0c_(&ip, gate, status, (morv_length)(sizeof gate - 1));
  if (*status != 0) return;
  for (length = (int32_t)(sizeof gate - 1); length > 0 && gate[length - 1] == ' '; length--) {}
  gate[length] = '\0';
  if (length > 0 && access(gate, F_OK) == 0) return;
  raise_in_host();
}
