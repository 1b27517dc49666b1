// From a parameter's name to its namecode: the host's ParameterList.findID
// decides; the library keeps no table of names.
#include "activation.h"
#include "host_text.h"

extern "C" void morv_findpar_(const char* name, int32_t* namecode, int32_t* status,
                              morv_length name_length) {
  if (*status != 0) return;

  morv::BrelText text(morv::host_text_copy(name, name_length));
  if (!text) {
    // No copy is a failure, not a success with an untouched namecode.
    *status = STATUS_BRIDGE_ERROR;
    vaskRep("MRV_FINDPAR2", "MORV_FINDPAR: Out of memory\n", status);
    return;
  }

  jmethodID find_id =
      ParameterList ? parenv->GetMethodID(ParameterList, "findID", "(Ljava/lang/String;)I") : nullptr;
  morv1_checkexc(nullptr, status);
  if (*status != 0 || !find_id) {
    morv::set_bridge_error(status);
    vaskSetc("NAME", text.get());
    vaskRep("MRV_FINDPAR1", "MORV_FINDPAR: Can't find ParameterList.findID()\n", status);
    return;
  }

  morv::LocalRef<jstring> host_name(parenv->NewStringUTF(text.get()));
  if (!host_name) {
    *status = STATUS_BRIDGE_ERROR;
    vaskRep("MRV_FINDPAR2", "MORV_FINDPAR: Out of memory\n", status);
    morv1_checkexc(nullptr, status);  // clears what the failed string left; reports nothing
    return;
  }

  const jint answer = parenv->CallIntMethod(plist, find_id, host_name.get());
  morv1_checkexc(nullptr, status);
  if (*status == 0) *namecode = answer;
}
