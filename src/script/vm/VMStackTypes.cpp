// The stack items' data types from the bytecode: an abstract run of each
// instruction over a list of types instead of values, along every branch
// from the function's start.
#include "script/vm/VMStackTypes.h"

#include "core/RValue.h"
#include "script/Code.h"
#include "script/vm/VMBreakpoints.h"
#include "script/vm/VMBuffer.h"
#include "script/vm/VMExec.h"
#include "script/vm/VMTargets.h"

#include <cstring>

namespace {

// An item as the walk knows it: its data type and, for an int32 pushed as a
// constant, its value (instance codes taken from the stack need it).
struct Item {
    uint8_t type;
    bool constant;
    int32_t value;
    bool operator==(const Item& o) const { return type == o.type; }
};
using Shape = std::vector<Item>;

bool IsString(int type) { return type == VM_TYPE_STRING || type == VM_TYPE_DEBUG_STRING; }
bool IsFourBytes(int type) { return VM_StackItemSize(type) == 4; }

Item Of(int type) { return Item{static_cast<uint8_t>(type), false, 0}; }
Item Constant(int32_t value) { return Item{VM_TYPE_INT, true, value}; }

// Takes the top item when it is what an instruction that declares `declared`
// reads: the same bytes, a value only as a value, a string only as a string.
bool PopDeclared(Shape& s, int declared)
{
    if (s.empty()) return false;
    const int have = s.back().type;
    if (VM_StackItemSize(have) != VM_StackItemSize(declared) || VM_StackItemSize(declared) == 0) return false;
    if ((have == VM_TYPE_VARIABLE) != (declared == VM_TYPE_VARIABLE)) return false;
    if (IsString(have) != IsString(declared)) return false;
    s.pop_back();
    return true;
}

bool PopValues(Shape& s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!PopDeclared(s, VM_TYPE_VARIABLE)) return false;
    return true;
}

bool PopInt(Shape& s, Item* out)
{
    if (s.empty() || !IsFourBytes(s.back().type)) return false;
    if (out != nullptr) *out = s.back();
    s.pop_back();
    return true;
}

// The index and instance code a variable reference takes from the stack;
// the instance code it names (known only when it is in the word or was
// pushed as a constant).
bool TakeTarget(uint32_t word, const uint8_t* operand, Shape& s, int32_t* code)
{
    if ((word & VM_WORD_HAS_OPERAND) == 0) {
        *code = VM_Field16(word);
        return true;
    }
    uint32_t ref;
    std::memcpy(&ref, operand, 4);
    const bool nested = (ref & VM_VARREF_NESTED) != 0;
    if (((ref & VM_VARREF_NO_INDEX) == 0 || nested) && !PopInt(s, nullptr)) return false;
    if ((ref & VM_VARREF_CODE_IN_WORD) != 0) {
        *code = VM_Field16(word);
    } else {
        Item item{};
        if (!PopInt(s, &item) || !item.constant) return false;
        *code = item.value;
    }
    if ((ref & VM_VARREF_CODE_PLUS_BASE) != 0) *code += 100000;
    return true;
}

int32_t TargetItems(int32_t code)
{
    return code == VM_CODE_STACKTOP ? 1 : code == VM_CODE_CONTAINER ? 2 : 0;
}

bool Push(uint32_t word, const uint8_t* operand, Shape& s)
{
    const int type = VM_Type1(word);
    switch (type) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
    case VM_TYPE_FLOAT:
    case VM_TYPE_BOOL:
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUG_STRING: s.push_back(Of(type)); return true;
    case VM_TYPE_INT: {
        int32_t value;
        std::memcpy(&value, operand, 4);
        s.push_back(Constant(value));
        return true;
    }
    case VM_TYPE_IMMEDIATE: s.push_back(Constant(VM_Field16(word))); return true;
    case VM_TYPE_VARIABLE: {
        int32_t code;
        if (!TakeTarget(word, operand, s, &code) || !PopValues(s, TargetItems(code))) return false;
        s.push_back(Of(VM_TYPE_VARIABLE));
        return true;
    }
    default: return true;
    }
}

bool Pop(uint32_t word, const uint8_t* operand, Shape& s)
{
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    if (type1 != VM_TYPE_INT && type1 != VM_TYPE_VARIABLE) return false;  // the swap form, or malformed
    const bool valueFirst = type1 == VM_TYPE_INT;
    if (valueFirst && !PopDeclared(s, type2)) return false;
    int32_t code;
    if (!TakeTarget(word, operand, s, &code)) return false;
    if (!valueFirst && type2 == VM_TYPE_DELETE) {
        if (!PopValues(s, TargetItems(code))) return false;
        s.push_back(Of(VM_TYPE_VARIABLE));
        return true;
    }
    if (!valueFirst && type2 == VM_TYPE_CLEAR) return true;
    if (!PopValues(s, TargetItems(code))) return false;
    return valueFirst || PopDeclared(s, type2);
}

// The top items that make up `bytes`, bottom first; false when the bytes end
// inside an item.
bool TopItems(const Shape& s, int64_t bytes, size_t* count)
{
    size_t n = 0;
    int64_t sum = 0;
    while (sum < bytes && n < s.size())
        sum += VM_StackItemSize(s[s.size() - 1 - n++].type);
    *count = n;
    return sum == bytes;
}

bool Dup(uint32_t word, Shape& s)
{
    const int type = static_cast<int>((word >> 16) & 0xFF);
    if (type >= VM_TYPE_DEBUG_STRING) return true;
    const int size = VM_StackItemSize(type);
    if ((word & 0x8000) == 0) {
        const int64_t bytes = static_cast<int64_t>((word & 0x7FFF) + 1) * size;
        size_t n;
        if (!TopItems(s, bytes, &n)) return false;
        // Copies of values and strings own their references like the originals.
        const Shape copies(s.end() - static_cast<ptrdiff_t>(n), s.end());
        s.insert(s.end(), copies.begin(), copies.end());
        return true;
    }
    if (type != VM_TYPE_INT && type != VM_TYPE_VARIABLE) return false;
    const int64_t top = static_cast<int64_t>(word & 0x7FF) * size;
    const int64_t next = static_cast<int64_t>((word >> 11) & 0xF) * size;
    if (top == 0 || next == 0) return true;
    size_t topCount, bothCount;
    if (!TopItems(s, top, &topCount) || !TopItems(s, top + next, &bothCount)) return false;
    // The top block goes below the next one.
    const auto topBegin = s.end() - static_cast<ptrdiff_t>(topCount);
    const auto nextBegin = s.end() - static_cast<ptrdiff_t>(bothCount);
    Shape moved(topBegin, s.end());
    Shape below(nextBegin, topBegin);
    s.erase(nextBegin, s.end());
    s.insert(s.end(), moved.begin(), moved.end());
    s.insert(s.end(), below.begin(), below.end());
    return true;
}

// The result type of the typed operators over numbers (both operands plain
// data types); -1 for the pairs the walk does not follow (strings, floats
// and bools, whose rules depend on more than the pair).
int ArithmeticResult(int slot, int right, int left)
{
    auto number = [](int t) { return t == VM_TYPE_DOUBLE || t == VM_TYPE_INT || t == VM_TYPE_LONG; };
    if (!number(right) || !number(left)) return -1;
    const bool anyDouble = right == VM_TYPE_DOUBLE || left == VM_TYPE_DOUBLE;
    const bool ints = right == VM_TYPE_INT && left == VM_TYPE_INT;
    switch (slot) {
    case 10:  // rem
        if (ints) return VM_TYPE_INT;
        if (left == VM_TYPE_INT && right == VM_TYPE_DOUBLE) return VM_TYPE_DOUBLE;
        if (left == VM_TYPE_DOUBLE && right == VM_TYPE_LONG) return VM_TYPE_LONG;
        return anyDouble ? VM_TYPE_DOUBLE : VM_TYPE_LONG;
    default:  // mul, div, mod, add, sub, and, or, xor, shl, shr
        return anyDouble ? VM_TYPE_DOUBLE : ints ? VM_TYPE_INT : VM_TYPE_LONG;
    }
}

bool Extended(uint32_t word, Shape& s)
{
    switch (VM_Field16(word)) {
    case 0:   // a break word nobody armed: nothing happens
    case -1:  // chkindex
    case -7:  // setstatic
    case -8:  // savearef
    case -9:  // restorearef
        return true;
    case -2:  // pushaf: the index goes, the element takes the array's place
    case -4:  // pushac
        return PopInt(s, nullptr) && !s.empty() && s.back().type == VM_TYPE_VARIABLE;
    case -3:  // popaf: index, reference and value go
        return PopInt(s, nullptr) && PopValues(s, 2);
    case -5:  // setowner
        return PopInt(s, nullptr);
    case -6:  // isstaticok
        s.push_back(Of(VM_TYPE_BOOL));
        return true;
    case -10:  // null test: the value stays, its answer goes on top
        if (s.empty() || s.back().type != VM_TYPE_VARIABLE) return false;
        s.push_back(Of(VM_TYPE_BOOL));
        return true;
    default: return false;
    }
}

// One instruction's effect on the shape; false when the walk cannot follow it.
bool Apply(uint32_t word, const uint8_t* operand, Shape& s)
{
    if (word >= 0xFF000000u) return Extended(word, s);
    const int slot = VM_Opcode(word) & 0x1F;
    const int type1 = VM_Type1(word), type2 = VM_Type2(word);
    const int mode = static_cast<int>((word >> 8) & 0xF);
    switch (slot) {
    case 0: return Push(word, operand, s);
    case 1:  // push.l, push.g, push.b
    case 2:
    case 3: s.push_back(Of(VM_TYPE_VARIABLE)); return true;
    case 4: s.push_back(Constant(VM_Field16(word))); return true;
    case 5: return Pop(word, operand, s);
    case 6: return Dup(word, s);
    case 7:
        if ((mode & 3) != 0 || type1 >= VM_TYPE_DEBUG_STRING || type2 >= VM_TYPE_DEBUG_STRING ||
            (type1 == VM_TYPE_VARIABLE && type2 == VM_TYPE_VARIABLE) || !PopDeclared(s, type1))
            return false;
        s.push_back(Of(type2));
        return true;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 19: case 20: {
        if (mode != 0 || !PopDeclared(s, type1) || !PopDeclared(s, type2)) return false;
        const int result = type1 == VM_TYPE_VARIABLE || type2 == VM_TYPE_VARIABLE ? VM_TYPE_VARIABLE
                                                                                 : ArithmeticResult(slot, type1, type2);
        if (result < 0) return false;
        s.push_back(Of(result));
        return true;
    }
    case 17:  // neg, not: numbers in place, a string becomes a value
    case 18:
        if (mode != 0) return false;
        switch (type1) {
        case VM_TYPE_STRING:
            if (!PopDeclared(s, type1)) return false;
            s.push_back(Of(VM_TYPE_VARIABLE));
            return true;
        case VM_TYPE_DOUBLE: case VM_TYPE_FLOAT: case VM_TYPE_INT: case VM_TYPE_BOOL: case VM_TYPE_LONG:
        case VM_TYPE_VARIABLE:
            if (!PopDeclared(s, type1)) return false;
            s.push_back(Of(type1));
            return true;
        default: return true;
        }
    case 21:
        if (mode > 6 || !PopDeclared(s, type1) || !PopDeclared(s, type2)) return false;
        s.push_back(Of(VM_TYPE_BOOL));
        return true;
    case 22: return true;
    case 23:  // bt, bf
    case 24: return PopInt(s, nullptr);
    case 25: {
        const int32_t argc = static_cast<int32_t>(word & 0xFFFF);
        if (type1 == VM_TYPE_INT) {
            if (!PopValues(s, argc)) return false;
        } else if (type1 == VM_TYPE_VARIABLE) {
            if (!PopValues(s, argc + 2)) return false;
        } else {
            return false;
        }
        s.push_back(Of(VM_TYPE_VARIABLE));
        return true;
    }
    case 28:  // ret, exit: the path ends
    case 29: return true;
    case 30:
    case 31:  // popz
        switch (type1) {
        case VM_TYPE_VARIABLE: case VM_TYPE_STRING: case VM_TYPE_DOUBLE: case VM_TYPE_LONG: case VM_TYPE_FLOAT:
        case VM_TYPE_INT: case VM_TYPE_BOOL: return PopDeclared(s, type1);
        default: return true;
        }
    default: return false;  // pushenv and popenv: the walk follows them itself
    }
}

// What pushenv takes: a struct value, or an instance code (and, for the
// code of the stack's top, the value that names the instances).
bool EnterWith(uint32_t word, Shape& s)
{
    if ((word & 0x00800000u) != 0) return PopDeclared(s, VM_TYPE_VARIABLE);
    Item code{};
    if (!PopInt(s, &code)) return false;
    if (!code.constant) return false;
    return code.value != VM_CODE_STACKTOP || PopDeclared(s, VM_TYPE_VARIABLE);
}

uint32_t WordAt(const VMBuffer* buffer, int32_t offset)
{
    uint32_t word;
    std::memcpy(&word, buffer->code + offset, 4);
    return VM_WordUnderBreak(buffer->code + offset, word);
}

}  // namespace

bool VM_StackTypesAt(const VMBuffer* buffer, int32_t startOffset, int32_t offset, bool after,
                     std::vector<uint8_t>* types)
{
    types->clear();
    if (buffer == nullptr || buffer->code == nullptr || startOffset < 0 || offset < 0 ||
        offset + 4 > buffer->length || startOffset + 4 > buffer->length || startOffset % 4 != 0)
        return false;
    const auto words = static_cast<size_t>(buffer->length / 4);
    // The shape met first at each instruction (index + 1 into `shapes`).
    std::vector<int32_t> seen(words, 0);
    std::vector<Shape> shapes;
    std::vector<int32_t> work;
    auto reach = [&](int32_t at, Shape&& s) {
        if (at < 0 || at % 4 != 0 || at + 4 > buffer->length) return at == buffer->length;  // the code's end
        int32_t& slot = seen[static_cast<size_t>(at / 4)];
        if (slot != 0) return shapes[static_cast<size_t>(slot - 1)] == s;
        shapes.push_back(std::move(s));
        slot = static_cast<int32_t>(shapes.size());
        work.push_back(at);
        return true;
    };
    if (!reach(startOffset, Shape{})) return false;
    while (!work.empty()) {
        const int32_t at = work.back();
        work.pop_back();
        const uint32_t word = WordAt(buffer, at);
        const int32_t length = VM_InstructionLength(word);
        if (at + length > buffer->length) return false;
        Shape s = shapes[static_cast<size_t>(seen[static_cast<size_t>(at / 4)] - 1)];
        const int envSlot = word < 0xFF000000u ? VM_Opcode(word) & 0x1F : 0;
        if (envSlot == 26) {
            // pushenv: nothing to visit jumps past the block, else the
            // entries go on.
            if (!EnterWith(word, s)) continue;
            Shape inside = s;
            inside.push_back(Of(VM_STACK_ENV));
            if (!reach(VM_BranchTarget(word, at), std::move(s)) || !reach(at + length, std::move(inside))) return false;
            continue;
        }
        if (envSlot == 27) {
            // popenv: back to the block's body with the entries, or past it
            // without them (the early way out only goes on).
            if (s.empty() || s.back().type != VM_STACK_ENV) continue;
            Shape outside = s;
            outside.pop_back();
            const bool early = ((word >> 16) & 0xFF) == 0xF0;
            if (!early && !reach(VM_BranchTarget(word, at), std::move(s))) return false;
            if (!reach(at + length, std::move(outside))) return false;
            continue;
        }
        if (!Apply(word, buffer->code + at + 4, s)) {
            // Only what lies past an instruction the walk cannot follow is
            // unknown; the instruction itself may be the one asked about.
            continue;
        }
        const int slot = VM_Opcode(word) & 0x1F;
        const bool branchForm = (VM_Opcode(word) & 0x20) != 0 && word < 0xFF000000u;
        if (slot == 28 || slot == 29) continue;
        if (branchForm && !reach(VM_BranchTarget(word, at), Shape(s))) return false;
        if (!(branchForm && slot == 22) && !reach(at + length, std::move(s))) return false;
    }
    if (offset % 4 != 0 || seen[static_cast<size_t>(offset / 4)] == 0) return false;
    Shape s = shapes[static_cast<size_t>(seen[static_cast<size_t>(offset / 4)] - 1)];
    if (after) {
        const uint32_t word = WordAt(buffer, offset);
        if (offset + VM_InstructionLength(word) > buffer->length || !Apply(word, buffer->code + offset + 4, s))
            return false;
    }
    types->reserve(s.size());
    for (const Item& item : s)
        types->push_back(item.type);
    return true;
}

namespace {

int64_t Bytes(const std::vector<uint8_t>& types)
{
    int64_t sum = 0;
    for (uint8_t t : types)
        sum += t == VM_STACK_ENV ? 0 : VM_StackItemSize(t);
    return sum;
}

int Envs(const std::vector<uint8_t>& types)
{
    int n = 0;
    for (uint8_t t : types)
        n += t == VM_STACK_ENV ? 1 : 0;
    return n;
}

// Whether the items fit the `bytes` between a function's stack top and its
// frame: exactly, or around one with-block's entries (two 8-byte entries at
// least, whole entries).
bool Fits(const std::vector<uint8_t>& types, int64_t bytes)
{
    const int envs = Envs(types);
    const int64_t items = Bytes(types);
    if (envs == 0) return items == bytes;
    const int64_t entries = bytes - items;
    return envs == 1 && entries >= 16 && entries % 8 == 0;
}

// Adds the items of one function, its top first: those above a with-block's
// entries laid from `top` up, those below them from the frame down.
void AddItems(const std::vector<uint8_t>& types, uint8_t* top, uint8_t* frame, std::vector<VMStackItem>* items)
{
    size_t env = types.size();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == VM_STACK_ENV) env = i;
    uint8_t* at = top;
    for (size_t i = types.size(); i-- > (env < types.size() ? env + 1 : 0);) {
        items->push_back(VMStackItem{types[i], at});
        at += VM_StackItemSize(types[i]);
    }
    if (env == types.size()) return;
    std::vector<VMStackItem> below;
    at = frame;
    for (size_t i = 0; i < env; ++i) {
        at -= VM_StackItemSize(types[i]);
        below.push_back(VMStackItem{types[i], at});
    }
    items->insert(items->end(), below.rbegin(), below.rend());
}

// The offset of the call instruction a frame returns after.
bool CallOffset(const CCode* code, const VMCallFrame* frame, int32_t* offset)
{
    const VMBuffer* buffer = code->vmBuffer;
    if (buffer == nullptr || buffer->ops == nullptr || frame->returnInsn < 1 || frame->returnInsn > buffer->count)
        return false;
    *offset = buffer->ops[frame->returnInsn - 1].offset;
    return true;
}

// The types of one function's items: for the newest one at its current
// instruction (`abandoned`: before or after it, whichever fills the bytes;
// nothing when both do with different items), for a caller at the call it
// made, without the result the call will leave.
bool FunctionTypes(const CCode* code, int32_t offset, bool caller, bool abandoned, int64_t bytes,
                   std::vector<uint8_t>* types)
{
    if (code == nullptr || code->vmBuffer == nullptr) return false;
    const VMBuffer* buffer = code->vmBuffer;
    if (caller) {
        if (!VM_StackTypesAt(buffer, code->isScriptOrStart, offset, true, types) || types->empty() ||
            types->back() != VM_TYPE_VARIABLE)
            return false;
        types->pop_back();
        return Fits(*types, bytes);
    }
    const bool before = VM_StackTypesAt(buffer, code->isScriptOrStart, offset, false, types) && Fits(*types, bytes);
    if (!abandoned) return before;
    std::vector<uint8_t> afterTypes;
    const bool after =
        VM_StackTypesAt(buffer, code->isScriptOrStart, offset, true, &afterTypes) && Fits(afterTypes, bytes);
    if (before && after) return *types == afterTypes;
    if (after) *types = std::move(afterTypes);
    return before || after;
}

// Walks the run's functions; a function whose items cannot be told makes
// the whole walk fail unless `partial`, which skips it.
bool Walk(VMExec* exec, uint8_t* sp, bool abandoned, bool partial, std::vector<VMStackItem>* items)
{
    items->clear();
    if (exec == nullptr || sp == nullptr || exec->frame == nullptr) return false;
    auto* frame = VM_Frame(exec);
    const CCode* code = exec->code;
    int32_t offset = exec->currentPc;
    int32_t argc = exec->argCount;
    uint8_t* top = sp;
    bool caller = false;
    std::vector<uint8_t> types;
    for (;;) {
        if (frame->marker != VM_FRAME_MARKER) return false;
        auto* const frameAt = reinterpret_cast<uint8_t*>(frame);
        if (top > frameAt || top < exec->block) return false;
        if (FunctionTypes(code, offset, caller, abandoned && !caller, frameAt - top, &types))
            AddItems(types, top, frameAt, items);
        else if (!partial)
            return false;
        if (frame->callerCode == nullptr || frame->callerFrame < 0) return true;
        top = VM_AfterArguments(frame, argc);
        argc = frame->callerArgCount;
        code = frame->callerCode;
        if (!CallOffset(code, frame, &offset)) return partial;
        frame = reinterpret_cast<VMCallFrame*>(VM_FromEnd(exec, frame->callerFrame));
        caller = true;
    }
}

}  // namespace

bool VM_RunStackItems(VMExec* exec, uint8_t* sp, std::vector<VMStackItem>* items)
{
    if (Walk(exec, sp, false, false, items)) return true;
    items->clear();
    return false;
}

void VM_ReleaseAbandonedItems(VMExec* exec, uint8_t* sp)
{
    std::vector<VMStackItem> items;
    Walk(exec, sp, true, true, &items);
    for (const VMStackItem& item : items) {
        if (item.type == VM_TYPE_VARIABLE) {
            VM_ReleaseItem(item.at);
        } else if (IsString(item.type)) {
            if (RefString* s = VM_Load<RefString*>(item.at)) s->Release();
            VM_Store<RefString*>(item.at, nullptr);
        }
    }
}
