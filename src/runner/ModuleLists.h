// The registration lists of the modules whose builtins come from several
// owners: name and declared argument count in registration order.
#pragma once
#include "script/Registration.h"

extern const RegistrationRow kGraphicList[254];
extern const RegistrationRow kGameList[99];
extern const RegistrationRow kFileList[64];
extern const RegistrationRow kResourceList[206];
extern const RegistrationRow kMiscEventList[5];
extern const RegistrationRow kMiscExternalList[3];
extern const RegistrationRow kMiscDebugList[6];
extern const RegistrationRow kMiscGifList[4];
extern const RegistrationRow kMiscVariableList[18];
extern const RegistrationRow kMiscGCList[6];
extern const RegistrationRow kMiscTailList[49];
extern const RegistrationRow kBufferList[41];
