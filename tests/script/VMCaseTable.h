// Tables of small bytecode programs for the operator tests: each case pushes
// its operands, runs one instruction and returns one value; the case expects
// "kind:text" of that value (so that result kinds are checked with values),
// or the text of the error the program raises.
#pragma once
#include "VMTestUtil.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vmtest {

// An operand: how to push it and its declared data type.
struct Operand {
    std::function<void(Assembler&)> push;
    VmType type;
};

inline Operand D(double d)
{
    return {[=](Assembler& a) { a.PushD(d); }, VmType::D};
}
inline Operand F(float f)
{
    return {[=](Assembler& a) { a.PushF(f); }, VmType::F};
}
inline Operand I(int32_t i)
{
    return {[=](Assembler& a) { a.PushInt(i); }, VmType::I};
}
inline Operand L(int64_t l)
{
    return {[=](Assembler& a) { a.PushL(l); }, VmType::L};
}
// A bool item holding any int32 (b items are int32s on the stack).
inline Operand B(int32_t b)
{
    return {[=](Assembler& a) { a.PushInt(b); }, VmType::B};
}
inline Operand S(const char* text)
{
    return {[=](Assembler& a) { a.PushS(text); }, VmType::S};
}
// A string item holding no string at all.
inline Operand NullString()
{
    return {[](Assembler& a) { a.Word(0xC0060000u).Word(0xFFFFFFFFu); }, VmType::S};
}
// Variable items of each kind, made by the test builtin vm_test_make.
inline Operand Made(const char* kind, double n = 0)
{
    return {[=](Assembler& a) {
                a.PushD(n).Conv(VmType::D, VmType::V).PushS(kind).Conv(VmType::S, VmType::V).Call("vm_test_make", 2);
            },
            VmType::V};
}
inline Operand VReal(double d) { return Made("real", d); }
inline Operand VInt(int32_t i) { return Made("int32", i); }
inline Operand VLong(int64_t l) { return Made("int64", static_cast<double>(l)); }
inline Operand VBool(bool b) { return Made("bool", b ? 1 : 0); }
inline Operand VUndefined() { return Made("undefined"); }
inline Operand VArray() { return Made("array"); }
inline Operand VPointer() { return Made("ptr"); }
inline Operand VStruct() { return Made("struct"); }
inline Operand VMalformed() { return Made("vec3"); }
inline Operand VUnset() { return Made("unset"); }
inline Operand VString(const char* text)
{
    return {[=](Assembler& a) { a.PushS(text).Conv(VmType::S, VmType::V); }, VmType::V};
}

struct VMCase {
    const char* what;
    std::function<void(Assembler&)> body;  // leaves one .v item
    std::string expected;                  // "kind:text" of the result, or the error's text
};

// One instruction over two operands: its word is built from the opcode, the
// operands' types and the low 16 bits; a raw result is converted to a value
// (by its expected data type) before it is returned.
inline std::function<void(Assembler&)> Binary(uint8_t opcode, Operand left, Operand right, VmType result,
                                              uint16_t field = 0)
{
    return [=](Assembler& a) {
        left.push(a);
        right.push(a);
        a.Word(uint32_t(opcode) << 24 | uint32_t(left.type) << 20 | uint32_t(right.type) << 16 | field);
        if (result != VmType::V) a.Conv(result, VmType::V);
    };
}

inline std::function<void(Assembler&)> Unary(uint8_t opcode, Operand operand, VmType result, uint16_t field = 0)
{
    return [=](Assembler& a) {
        operand.push(a);
        a.Word(uint32_t(opcode) << 24 | uint32_t(operand.type) << 16 | field);
        if (result != VmType::V) a.Conv(result, VmType::V);
    };
}

class VMCaseTest : public VMTest {
protected:
    void Check(const std::vector<VMCase>& cases);
    static std::string KindTagged(const RValue& r) { return std::string(RValue_KindName(&r)) + ":" + TextOf(r); }
};

}  // namespace vmtest
