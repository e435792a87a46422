#include "script/vm/VMBuffer.h"

namespace {

constexpr int kOperandBytes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                   ".~", ".u", "",   "",   "",   "",   "",   ".e"};

}  // namespace

int VM_DataTypeSize(int type) { return kOperandBytes[type & 0xF]; }

const char* VM_DataTypeName(int type) { return kSuffixes[type & 0xF]; }
