// Names of events, keys and the mouse, other and async event numbers, for
// error reports (the text after "of" in a runtime error's headline).
//
// A formatted result lives in a static buffer (512 bytes for event names, 64
// for key names) until the next call that formats into the same buffer;
// fixed names are constant texts. Main thread only.
#pragma once
#include <cstdint>

const char* Event_GetName(int32_t type, int32_t number);
const char* Key_GetName(int32_t key);
const char* MouseEvent_GetName(int32_t number);
const char* OtherEvent_GetName(int32_t number);
const char* AsyncEvent_GetName(int32_t number);
