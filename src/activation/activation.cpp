// Opening and closing the library's use within one native call of the host.
#include "activation.h"

extern "C" void morv_activ(JNIEnv* env, jobject /*host*/, jobject parameter_list,
                           jobject message_object, int32_t* status) {
  // Nothing of an earlier activation is reused: its references have died
  // with the native call that made them.
  ParameterList = nullptr;
  Msg = nullptr;
  Parameter = nullptr;
  ParameterNullException = nullptr;
  ParameterAbortException = nullptr;
  get = nullptr;
  out = nullptr;

  parenv = env;
  plist = parameter_list;
  msg = message_object;

  haldStart();

  // A status already set does not stop the activation.
  morv1_getClass("ParameterList", &ParameterList, status);
  morv1_getClass("Msg", &Msg, status);

  jmethodID size = ParameterList ? parenv->GetMethodID(ParameterList, "size", "()I") : nullptr;
  if (!size) {
    morv::fail(status, nullptr,
               {"MORV1_ACTIV1", "MORV1_ACTIV: Can't find ParameterList.size() method."});
    return;
  }
  plistSize = parenv->CallIntMethod(plist, size);
  // A call that raised an exception also answers 0.
  if (plistSize == 0) {
    morv::fail(status, nullptr,
               {"MORV1_ACTIV2", "MORV1_ACTIV: Can't find ParameterList size method."});
    return;
  }
  // A size of its own with an exception pending is not possible, but the
  // check keeps every later JNI call free of a pending one.
  morv::discard_pending_exception();
}

extern "C" void morv_deact(int32_t* status) {
  if (*status != 0) {
    vaskFacer("STAT", *status);
    vaskRep("MRV_DEACT_1", "Application exit status ^STAT", status);
  }
  haldStop(status);
  int32_t tuning_status = 0;
  vaskTune("MSGDEF", 1, &tuning_status);
  vaskRlse();
}
