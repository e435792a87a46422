// Devices: the base record, the null output, the host output and capture.
#include "audio/mixer/ALCdevice.h"

ALCdevice_struct::~ALCdevice_struct() = default;
