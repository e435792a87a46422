// The mnemonics of the instruction listing, shared by the interpreter's
// listing and the data-file writer's assembler (which links nothing of the
// runtime): header-only, with no dependency beyond the standard library.
#pragma once
#include <cstdint>

// The mnemonic of an opcode ("push", "call", "popenv", ...; the extended
// opcode 0xFF names its sub-operation from the word); "unknown" for the rest.
inline const char* VM_Mnemonic(uint8_t opcode, uint32_t word)
{
    switch (opcode) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xD9: return "call";
    case 0xFF: {
        static const char* const kExtended[] = {"chkindex",   "pushaf",    "popaf",    "pushac",     "setowner",
                                                "isstaticok", "setstatic", "savearef", "restorearef"};
        const int16_t sub = static_cast<int16_t>(word & 0xFFFF);
        return (sub >= -9 && sub <= -1) ? kExtended[-sub - 1] : "break";
    }
    default: return "unknown";
    }
}

// The listing suffix of a data type (low 4 bits).
inline const char* VM_TypeSuffix(int type)
{
    static const char* const kSuffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                              ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    return kSuffixes[type & 0xF];
}
