// The debugger link's reply bodies: status, instances, structs, watches,
// memory and globals, arrays, container pages, buffer pages, writes into
// containers, images and the code tables. Everything the IDE names by id,
// index or address is looked up first; what names nothing gets its "none"
// answer and no write.
#include "runner/DebugInternal.h"
#include "runner/DebugSession.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GameRules.h"
#include "core/JSObject.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/Mutex.h"
#include "core/Profiler.h"
#include "core/VTObject.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "host/HostMemory.h"
#include "net/ProfilerLink.h"
#include "platform/OS.h"
#include "runner/FrameLoop.h"
#include "runner/GameFile.h"
#include "script/vm/VMStackTypes.h"
#include "script/Code.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/Variable.h"
#include "script/vm/VMExec.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "world/TimeLine.h"

#include <algorithm>
#include <functional>
#include <cstring>

namespace {

// The "none" answer of the link: written for an instance id in a frame that names a struct, a
// container that does not exist, a buffer that is not served, an absent call stack and a script or
// room without code.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// How many entries one page of a list, stack, queue, priority queue or map holds.
constexpr int32_t kPageEntries = 50;
// How many bytes one page of a buffer holds.
constexpr int32_t kBufferPage = 1024;
// The most script frames followed below one running exec before the walk moves on to the previous
// exec.
constexpr int32_t kMaxScriptFrames = 100;
// The most levels of a prototype chain that WriteStruct visits.
constexpr int32_t kMaxPrototypeDepth = 64;

// Container kinds as the link numbers them.
enum LinkContainer : uint32_t { LINK_LIST = 0, LINK_MAP = 1, LINK_STACK = 2, LINK_QUEUE = 3, LINK_PRIORITY = 4, LINK_GRID = 5 };

// ---------------------------------------------------------------- shared records

int64_t MemoryInUse(int64_t* poolBytes)
{
    // The pool counts the manager's bucket bytes and the free bytes of the RValue pool; it is
    // reported apart and taken out of the heap figure below.
    const int64_t pool = MemoryManager::GetBucketBytes() + RValuePool_FreeBytes();
    *poolBytes = pool;
    const DebugSessionState& s = g_DebugSessionState;
    // Heap in use less the capacity of the session's own reply and output strings and less the
    // pool, clamped at 0. For example, a heap of 10,000,000 with a 65,536-byte reply, a 4,096-byte
    // output and a pool of 1,000,000 gives 8,930,368.
    int64_t used = HostMemory_HeapInUse() - int64_t(s.reply.capacity()) - int64_t(s.output.capacity()) - pool;
    return used > 0 ? used : 0;
}

// Hands out all console output gathered so far and leaves the session's buffer empty; the swap
// happens under the output lock, so text written meanwhile goes either wholly into this reply or
// wholly into the next one.
std::string TakeOutput()
{
    DebugSessionState& s = g_DebugSessionState;
    MutexLock lock(s.outputLock);
    std::string text;
    text.swap(s.output);
    return text;
}

// Members of a scope, by variable slot: u32 count, then s32 id and value.
void WriteVariables(DebugWriter& w, VTObjectBase* scope)
{
    // The count is reserved and patched afterwards because unset members are skipped, so it is not
    // known until the walk ends.
    const size_t countAt = w.Placeholder();
    uint32_t count = 0;
    // A null scope or one without a member map writes a count of 0 and nothing else.
    if (scope != nullptr && scope->memberMap != nullptr) {
        scope->memberMap->ForEach([&](MemberMap::Element& e) {
            const RValue* value = e.value;
            // Unset members are left out and not counted.
            if (value == nullptr || value->Kind() == KIND_UNSET) return;
            w.S32(e.key);
            Debug_WriteValue(w, value);
            ++count;
        });
    }
    w.Patch(countAt, count);
}

// The check reads the object kind through the common object header, so a CInstance pointer that
// really holds a struct is told apart here.
bool IsInstance(const CInstance* self)
{
    return self != nullptr && reinterpret_cast<const VTObjectBase*>(self)->objectKind == OBJECT_KIND_INSTANCE;
}

// A frame's self or other: the instance id, or 0xFFFFFFFF and the struct
// (or undefined).
void WriteScopeEntry(DebugWriter& w, CInstance* scope)
{
    if (IsInstance(scope)) {
        w.U32(static_cast<uint32_t>(scope->id));
        return;
    }
    // Anything that is not an instance, including null, is sent as kNone followed by a value: the
    // struct itself, or undefined when there is no scope.
    w.U32(kNone);
    RValue value = RValue_Undefined();
    if (scope != nullptr) {
        value.kind = KIND_OBJECT;
        value.obj = reinterpret_cast<VTObjectBase*>(scope);
    }
    Debug_WriteValue(w, &value);
}

uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// One frame record: the u64 address of its bytecode (0 when there is no code or no VM buffer), the
// u32 offset, self, other, a u32 argument count followed by the arguments, and then the locals.
void WriteFrame(DebugWriter& w, CCode* code, int32_t offset, CInstance* self, CInstance* other, const RValue* args,
                int32_t argc, VTObjectBase* locals)
{
    w.U64(code != nullptr && code->vmBuffer != nullptr ? Address(code->vmBuffer->code) : 0);
    w.U32(static_cast<uint32_t>(offset));
    WriteScopeEntry(w, self);
    WriteScopeEntry(w, other);
    // Null arguments or a count below 1 both give 0 arguments.
    const int32_t n = args != nullptr && argc > 0 ? argc : 0;
    w.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i)
        Debug_WriteValue(w, &args[i]);
    WriteVariables(w, locals);
}

// A stack item as a value for its record; strings are lent, not copied.
RValue ItemValue(const VMStackItem& item)
{
    switch (item.type) {
    case VM_TYPE_DOUBLE: return RValue_Real(VM_Load<double>(item.at));
    case VM_TYPE_FLOAT: return RValue_Real(VM_Load<float>(item.at));
    case VM_TYPE_INT:
    case VM_TYPE_IMMEDIATE: return RValue_Int32(VM_Load<int32_t>(item.at));
    case VM_TYPE_LONG: return RValue_Int64(VM_Load<int64_t>(item.at));
    // A bool is held on the stack as a 32-bit integer; any nonzero value reads as true.
    case VM_TYPE_BOOL: return RValue_Bool(VM_Load<int32_t>(item.at) != 0);
    case VM_TYPE_VARIABLE: return VM_LoadValue(item.at);
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUG_STRING: {
        RValue value = RValue_Undefined();
        value.kind = KIND_STRING;
        // The string pointer is read straight from the stack slot; WriteValueStack writes this
        // value and drops it without calling RValue_Free.
        value.str = VM_Load<RefString*>(item.at);
        return value;
    }
    // A type this switch does not know shows as undefined.
    default: return RValue_Undefined();
    }
}

// The values on the held run's stack, top first, typed from its bytecode; a
// run not held at an instruction (or whose items cannot be told) shows none.
void WriteValueStack(DebugWriter& w)
{
    VMExec* exec = g_VMExecState.currentExec;
    std::vector<VMStackItem> items;
    // Clearing here discards anything a failed walk may have gathered, so the reply holds a count
    // of 0.
    if (exec == nullptr || !VM_RunStackItems(exec, exec->heldSp, &items)) items.clear();
    w.U32(static_cast<uint32_t>(items.size()));
    for (const VMStackItem& item : items) {
        const RValue value = ItemValue(item);
        Debug_WriteValue(w, &value);
    }
}

// The value stack comes first, then a patched frame count and the frames. Each exec, from the
// current one back through previous, adds its own frame followed by the script frames chained on
// its VM stack.
void WriteCallStack(DebugWriter& w)
{
    WriteValueStack(w);
    const size_t countAt = w.Placeholder();
    uint32_t frames = 0;
    for (VMExec* exec = g_VMExecState.currentExec; exec != nullptr; exec = exec->previous) {
        WriteFrame(w, exec->code, exec->currentPc, exec->self, exec->other, exec->args, exec->argCount, exec->locals);
        ++frames;
        int32_t nested = 0;
        // The inner walk stops after 100 nested frames, at a frame without the VM marker, or at
        // one without caller code.
        for (VMCallFrame* f = VM_Frame(exec); f != nullptr && nested < kMaxScriptFrames; ++nested) {
            if (f->marker != VM_FRAME_MARKER || f->callerCode == nullptr) break;
            // Argument and frame links are offsets counted from the end of the exec's stack; a
            // negative offset means there are none.
            const RValue* args = f->callerArgs >= 0 ? reinterpret_cast<const RValue*>(VM_FromEnd(exec, f->callerArgs)) : nullptr;
            WriteFrame(w, f->callerCode, f->returnPc, f->callerSelf, f->callerOther, args, f->callerArgCount,
                       f->callerLocals);
            ++frames;
            // A negative caller-frame offset ends the chain for this exec.
            f = f->callerFrame >= 0 ? reinterpret_cast<VMCallFrame*>(VM_FromEnd(exec, f->callerFrame)) : nullptr;
        }
    }
    w.Patch(countAt, frames);
}

// ---------------------------------------------------------------- the instance record

// The built-in fields, in the one order the IDE reads them.
enum FieldType { F_U32, F_S32, F_F32 };
// The name is never written; only the type, which picks the wire encoding, and the value the
// getter returns as a double are sent.
struct InstanceField {
    const char* name;
    FieldType type;
    double (*get)(const CInstance*);
};

// An instance with no path/timeline state gives the default passed in.
float PathFloat(const CInstance* i, float PathTimelineState::*member, float otherwise)
{
    return i->pathTimeline != nullptr ? i->pathTimeline->*member : otherwise;
}
// The integer form gives -1 when the instance has no path/timeline state.
int32_t PathInt(const CInstance* i, int32_t PathTimelineState::*member)
{
    return i->pathTimeline != nullptr ? i->pathTimeline->*member : -1;
}

// Each entry gets a lambda with no captures, which converts to the plain function pointer the
// table stores.
#define FIELD(name, type, expr) {name, type, [](const CInstance* i) -> double { return (expr); }}
// The table order is the order on the wire. Adding, removing or moving an entry changes what the
// IDE reads and also changes Debug_InstanceFieldCount. Most path and timeline fields default to 0,
// while timeline_speed defaults to 1.
const InstanceField kInstanceFields[] = {
    FIELD("id", F_U32, i->id),
    FIELD("object_index", F_S32, i->object_index),
    FIELD("x", F_F32, i->x),
    FIELD("y", F_F32, i->y),
    FIELD("xstart", F_F32, i->xstart),
    FIELD("ystart", F_F32, i->ystart),
    FIELD("xprevious", F_F32, i->xprevious),
    FIELD("yprevious", F_F32, i->yprevious),
    FIELD("direction", F_F32, i->direction),
    FIELD("speed", F_F32, i->speed),
    FIELD("friction", F_F32, i->friction),
    FIELD("gravity", F_F32, i->gravity),
    FIELD("gravity_direction", F_F32, i->gravity_direction),
    FIELD("hspeed", F_F32, i->hspeed),
    FIELD("vspeed", F_F32, i->vspeed),
    FIELD("sprite_index", F_S32, i->sprite_index),
    FIELD("image_index", F_F32, i->image_index),
    FIELD("image_speed", F_F32, i->image_speed),
    FIELD("image_xscale", F_F32, i->image_xscale),
    FIELD("image_yscale", F_F32, i->image_yscale),
    FIELD("image_angle", F_F32, i->image_angle),
    FIELD("image_alpha", F_F32, i->image_alpha),
    FIELD("image_blend", F_U32, i->image_blend),
    FIELD("mask_index", F_S32, i->mask_index),
    FIELD("depth", F_F32, i->depth),
    FIELD("layer", F_S32, i->layer),
    FIELD("flags", F_U32, i->instanceFlags),
    FIELD("bbox_left", F_F32, i->bbox_left),
    FIELD("bbox_top", F_F32, i->bbox_top),
    FIELD("bbox_right", F_F32, i->bbox_right),
    FIELD("bbox_bottom", F_F32, i->bbox_bottom),
    FIELD("alarm[0]", F_S32, i->GetAlarm(0)),
    FIELD("alarm[1]", F_S32, i->GetAlarm(1)),
    FIELD("alarm[2]", F_S32, i->GetAlarm(2)),
    FIELD("alarm[3]", F_S32, i->GetAlarm(3)),
    FIELD("alarm[4]", F_S32, i->GetAlarm(4)),
    FIELD("alarm[5]", F_S32, i->GetAlarm(5)),
    FIELD("alarm[6]", F_S32, i->GetAlarm(6)),
    FIELD("alarm[7]", F_S32, i->GetAlarm(7)),
    FIELD("alarm[8]", F_S32, i->GetAlarm(8)),
    FIELD("alarm[9]", F_S32, i->GetAlarm(9)),
    FIELD("alarm[10]", F_S32, i->GetAlarm(10)),
    FIELD("alarm[11]", F_S32, i->GetAlarm(11)),
    FIELD("path_index", F_S32, PathInt(i, &PathTimelineState::pathIndex)),
    FIELD("path_position", F_F32, PathFloat(i, &PathTimelineState::pathPosition, 0.0f)),
    FIELD("path_speed", F_F32, PathFloat(i, &PathTimelineState::pathSpeed, 0.0f)),
    FIELD("timeline_index", F_S32, PathInt(i, &PathTimelineState::timelineIndex)),
    FIELD("timeline_position", F_F32, PathFloat(i, &PathTimelineState::timelinePosition, 0.0f)),
    FIELD("timeline_speed", F_F32, PathFloat(i, &PathTimelineState::timelineSpeed, 1.0f)),
};
#undef FIELD

// ---------------------------------------------------------------- structs

bool IsMethodPrototype(const VTObjectBase* object)
{
    // A null class name is not a method prototype.
    return object->className != nullptr && std::strcmp(object->className, "[[Method]]") == 0;
}

// The members of the object and of each prototype level are written as name/value pairs under one
// patched count. A name found on more than one level is written once for each level that has it.
void WriteStruct(DebugWriter& w, VTObjectBase* object)
{
    const size_t countAt = w.Placeholder();
    uint32_t count = 0;
    int32_t depth = 0;
    for (VTObjectBase* o = object; o != nullptr && depth < kMaxPrototypeDepth; o = o->prototype, ++depth) {
        // The prototype every struct and instance shares adds nothing of its own.
        if (o != object && o->prototype == nullptr) break;
        // Method prototypes and levels without a member map add nothing, but the walk still goes
        // on to their prototypes.
        if (IsMethodPrototype(o) || o->memberMap == nullptr) continue;
        o->memberMap->ForEach([&](MemberMap::Element& e) {
            const RValue* member = e.value;
            if (member == nullptr || member->Kind() == KIND_UNSET) return;
            // A key with no registered name is skipped and not counted.
            const char* name = Variable_GetName(0, e.key);
            if (name == nullptr) return;
            w.String(name);
            // Undefined members and members that are not accessors are written as they are stored.
            if (member->Kind() == KIND_UNDEFINED || !JS_IsAccessorObject(member)) {
                Debug_WriteValue(w, member);
            } else {
                // An accessor gives what its getter computes; a getter that
                // fails gives undefined.
                RValue value = RValue_Undefined();
                // Runtime errors are suppressed while the getter runs and the old setting is put
                // back afterwards; the pending flag is cleared, so an error the getter raised does
                // not carry on past this read.
                const bool savedSuppressed = g_RuntimeErrorState.suppressed;
                g_RuntimeErrorState.suppressed = true;
                try {
                    // The getter runs with the inspected object itself as self, even when the
                    // accessor was found on a prototype level.
                    Accessor_CallGetter(object, &value, member);
                } catch (const VTKSNException&) {
                    RValue_Free(&value);
                }
                g_RuntimeErrorState.suppressed = savedSuppressed;
                g_RuntimeErrorState.pending = false;
                Debug_WriteValue(w, &value);
                // The getter's result belongs to this code, so it is freed once it has been
                // written.
                RValue_Free(&value);
            }
            ++count;
        });
    }
    w.Patch(countAt, count);
}

// ---------------------------------------------------------------- containers

// The page of `total` entries from `start`: how many follow and from where.
void WritePageHeader(DebugWriter& w, int32_t total, int32_t start, int32_t* from, int32_t* count)
{
    // A negative start asks for the whole container, which is sent only when it has at most 50
    // entries; otherwise only the header goes out with a count of 0. A start at or after the end
    // also gives 0. For example, a total of 120 from 100 gives 20, and from 130 gives 0.
    if (start < 0) {
        *from = 0;
        *count = total <= kPageEntries ? total : 0;
    } else {
        *from = start;
        *count = std::clamp(total - start, 0, kPageEntries);
    }
    w.U32(static_cast<uint32_t>(total));
    w.U32(static_cast<uint32_t>(*count));
}

// This adapts the map's own ForEach to the callback shape that Debug_WriteMapEntries walks with.
void WriteMapPage(DebugWriter& w, CDS_Map* map, int32_t start)
{
    Debug_WriteMapEntries(w, map->Size(), start, [map](const std::function<void(const DsMapPair&)>& visit) {
        map->ForEach([&](const DsMapPair& pair) { visit(pair); });
    });
}

// Sends width and height, then a column count, then the cells of those columns. A negative start
// sends every column when width times height, computed in 64 bits, is at most 400 (20x20 sends 20
// columns, 21x20 sends none). Otherwise start is a column index, and that single column is sent
// when it exists.
void WriteGrid(DebugWriter& w, const CDS_Grid* grid, int32_t start)
{
    const int32_t width = grid->Width(), height = grid->Height();
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));
    int32_t columns;
    if (start < 0) {
        start = 0;
        columns = int64_t(width) * height <= 400 ? width : 0;
    } else {
        columns = start < width ? 1 : 0;
    }
    w.U32(static_cast<uint32_t>(columns));
    // Cells go column by column, each column from row 0 to the last row.
    for (int32_t x = start; x < start + columns; ++x)
        for (int32_t y = 0; y < height; ++y)
            Debug_WriteValue(w, grid->CellAt(x, y));
}

// A page of a sequence container: `entry(i)` writes its i-th entry. False
// when there is no container.
template <typename Container, typename Entry>
bool WriteSequencePage(DebugWriter& w, const Container* container, int32_t start, Entry&& entry)
{
    // Nothing is written for a null container; the caller then writes kNone in place of the page.
    if (container == nullptr) return false;
    int32_t from, count;
    WritePageHeader(w, container->Size(), start, &from, &count);
    for (int32_t i = from; i < from + count; ++i)
        entry(container, i);
    return true;
}

// One container page: false when the container does not exist.
bool WriteContainer(DebugWriter& w, uint32_t kind, int32_t index, int32_t start)
{
    // The link's kind numbers pick the pool: list 0, map 1, stack 2, queue 3, priority 4, grid 5.
    switch (kind) {
    case LINK_LIST:
        return WriteSequencePage(w, g_DsPoolState.lists.Get(index), start,
                                 [&](const CDS_List* c, int32_t i) { Debug_WriteValue(w, c->GetItem(i)); });
    case LINK_STACK:
        return WriteSequencePage(w, g_DsPoolState.stacks.Get(index), start,
                                 [&](const CDS_Stack* c, int32_t i) { Debug_WriteValue(w, c->FromTop(i)); });
    case LINK_QUEUE:
        return WriteSequencePage(w, g_DsPoolState.queues.Get(index), start,
                                 [&](const CDS_Queue* c, int32_t i) { Debug_WriteValue(w, c->FromHead(i)); });
    case LINK_PRIORITY:
        // A priority-queue entry is its value followed by its priority as an f64.
        return WriteSequencePage(w, g_DsPoolState.priorities.Get(index), start, [&](const CDS_Priority* c, int32_t i) {
            Debug_WriteValue(w, c->ValueAt(i));
            w.F64(RValue_ToReal(c->PriorityAt(i)));
        });
    case LINK_MAP:
        if (CDS_Map* map = g_DsPoolState.maps.Get(index)) {
            WriteMapPage(w, map, start);
            return true;
        }
        return false;
    case LINK_GRID:
        if (CDS_Grid* grid = g_DsPoolState.grids.Get(index)) {
            WriteGrid(w, grid, start);
            return true;
        }
        return false;
    // An unknown kind is answered as a missing container.
    default: return false;
    }
}

// The slot a write goes to, with what its store needs; null when the
// container or the position does not exist.
struct WriteTarget {
    // slot is the value to overwrite; proxy, kind and container are what DS_StoreValue needs, and
    // grid is set only for grids, which store through StoreCell instead.
    RValue* slot = nullptr;
    DS_GCProxy** proxy = nullptr;
    DsKind kind = DS_KIND_LIST;
    void* container = nullptr;
    CDS_Grid* grid = nullptr;
};

// Only the priority queue range-checks the entry here. Lists, stacks and queues take whatever
// their accessor returns for that position, and a grid takes entry as the column and row as the
// row.
WriteTarget FindTarget(uint32_t kind, int32_t index, int32_t entry, int32_t row)
{
    WriteTarget t;
    switch (kind) {
    case LINK_LIST:
        if (CDS_List* list = g_DsPoolState.lists.Get(index)) t = {list->GetItem(entry), &list->m_proxy, DS_KIND_LIST, list};
        break;
    case LINK_STACK:
        if (CDS_Stack* stack = g_DsPoolState.stacks.Get(index)) t = {stack->FromTop(entry), &stack->m_proxy, DS_KIND_STACK, stack};
        break;
    case LINK_QUEUE:
        if (CDS_Queue* queue = g_DsPoolState.queues.Get(index)) t = {queue->FromHead(entry), &queue->m_proxy, DS_KIND_QUEUE, queue};
        break;
    case LINK_PRIORITY:
        if (CDS_Priority* p = g_DsPoolState.priorities.Get(index); p != nullptr && entry >= 0 && entry < p->Size())
            t = {const_cast<RValue*>(p->ValueAt(entry)), &p->m_proxy, DS_KIND_PRIORITY, p};
        break;
    case LINK_MAP:
        // Map entries are counted in the map's own iteration order, the same order
        // Debug_WriteMapEntries pages through, so the IDE's entry index names the same pair. An
        // entry past the end leaves the slot null.
        if (CDS_Map* map = g_DsPoolState.maps.Get(index); map != nullptr && entry >= 0) {
            int32_t i = 0;
            RValue* found = nullptr;
            map->ForEach([&](DsMapPair& pair) {
                if (i++ == entry) found = &pair.value;
            });
            t = {found, &map->m_proxy, DS_KIND_MAP, map};
        }
        break;
    case LINK_GRID:
        if (CDS_Grid* grid = g_DsPoolState.grids.Get(index)) {
            t.slot = grid->CellAt(entry, row);
            t.grid = grid;
        }
        break;
    default: break;
    }
    return t;
}

// ---------------------------------------------------------------- images

void WriteImage(DebugWriter& w, uint32_t id, bool texture)
{
    // With the texture flag set, id is a texture page. Otherwise id is a surface, and its page is
    // looked up; surface stays -1 for a texture.
    int32_t page = -1;
    int32_t surface = -1;
    if (texture) {
        page = static_cast<int32_t>(id);
    } else if (Surface_Exists(static_cast<int32_t>(id))) {
        surface = static_cast<int32_t>(id);
        page = Surface_Get(surface)->page;
    }
    // A missing page, texture or device, or an empty size, gets -1 alone and no image.
    TexturePage* record = page >= 0 && GR_Texture_Exists(page) ? GR_Texture_Get(page) : nullptr;
    if (record == nullptr || record->texture == nullptr || GR_D3D_Device() == nullptr || record->width <= 0 ||
        record->height <= 0) {
        w.S32(-1);
        return;
    }
    VertexBuilder_Flush();
    const int32_t width = record->width, height = record->height;
    // A texture is read with ReadTextureRect and a surface's page with ReadTexturePixels, both
    // covering the whole page from 0,0.
    uint8_t* pixels = texture ? GR_D3D_ReadTextureRect(record->texture, 0, 0, width, height)
                              : GR_D3D_ReadTexturePixels(record->texture, 0, 0, width, height);
    if (pixels == nullptr) {
        w.S32(-1);
        return;
    }
    w.S32(page);
    w.S32(surface);
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));
    // Four bytes per pixel: a 256x128 page gives 131,072 bytes.
    const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    w.U32(bytes);
    w.Raw(pixels, bytes);
    // The pixel copy belongs to this code and is released with the memory manager once it has been
    // copied into the reply.
    MemoryManager::Free(pixels);
}

}  // namespace

// ---------------------------------------------------------------- commands

void Debug_WriteMapEntries(DebugWriter& w, int32_t size, int32_t start,
                           const std::function<void(const std::function<void(const DsMapPair&)>&)>& walk)
{
    int32_t from, count;
    // The page is chosen as for any container; walk then visits every pair in map order and keeps
    // pointers only to those whose position lies in [from, from+count).
    WritePageHeader(w, size, start, &from, &count);
    std::vector<const DsMapPair*> pairs;
    // At most count pointers are kept, and count never exceeds 50 or the size.
    pairs.reserve(size_t(count));
    int32_t index = 0;
    walk([&](const DsMapPair& pair) {
        if (index >= from && index < from + count) pairs.push_back(&pair);
        ++index;
    });
    for (const DsMapPair* pair : pairs) {
        Debug_WriteValue(w, &pair->key);
        Debug_WriteValue(w, &pair->value);
    }
    // Fewer entries than the map announces: each missing one is reported
    // and nothing is written for it.
    for (int32_t missing = int32_t(pairs.size()); missing < count; ++missing)
        g_DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, from, count);
}

// The number of entries of kInstanceFields, 49, which is how many built-in fields
// Debug_WriteInstance sends ahead of the variables.
int32_t Debug_InstanceFieldCount() { return static_cast<int32_t>(std::size(kInstanceFields)); }

void Debug_WriteInstance(DebugWriter& w, const CInstance* instance)
{
    for (const InstanceField& field : kInstanceFields) {
        const double v = field.get(instance);
        switch (field.type) {
        // The value goes through int64 first, so a negative value wraps (for example, -1 becomes
        // 0xFFFFFFFF) instead of being converted from double straight to unsigned.
        case F_U32: w.U32(static_cast<uint32_t>(static_cast<int64_t>(v))); break;
        case F_S32: w.S32(static_cast<int32_t>(v)); break;
        case F_F32: w.F32(static_cast<float>(v)); break;
        }
    }
    // An instance's own variables follow the built-in fields, read through its common object
    // header.
    WriteVariables(w, reinterpret_cast<VTObjectBase*>(const_cast<CInstance*>(instance)));
}

void Debug_ReadStatus(DebugReader& r, DebugWriter& w)
{
    DebugSessionState& s = g_DebugSessionState;
    // The u32 is only echoed back; the flags switch the profiler and frame timing below. A short
    // request writes nothing.
    const uint32_t a = r.U32();
    const int32_t flags = r.S32();
    if (r.Failed()) return;
    w.U32(s.paused ? 1 : 0);
    w.U32(a);
    // Under the newer rules, every frame time gathered since the last status is sent with the fps
    // and then cleared. Otherwise their integer average is sent and the sum is reset: 50 over 3
    // frames sends 16.
    if (g_NewerRules) {
        w.U32(static_cast<uint32_t>(s.frameTimes.size()));
        for (float t : s.frameTimes)
            w.F32(t);
        w.S32(g_FrameLoop.fps);
        s.frameTimes.clear();
    } else {
        w.S32(s.frameTimeCount > 0 ? static_cast<int32_t>(s.frameTimeSum / s.frameTimeCount) : 0);
        s.frameTimeSum = 0;
        s.frameTimeCount = 0;
    }
    int64_t pool = 0;
    // Memory in use is cut to 32 bits here; the pool is sent in 64.
    w.U32(static_cast<uint32_t>(MemoryInUse(&pool)));
    w.U64(static_cast<uint64_t>(pool));
    if (g_NewerRules) {
        // At most 65,535 messages go into one reply, but the whole list is cleared, including any
        // messages past that cap.
        const size_t n = std::min<size_t>(s.messages.size(), 0xFFFF);
        w.U16(static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i) {
            w.U16(s.messages[i].kind);
            w.String(s.messages[i].text.c_str());
        }
        s.messages.clear();
        s.messageOverflow = false;
    }
    w.String(TakeOutput().c_str());
    // Bit 1 of the flags turns the profiler on or off; frame timing runs only while bit 2 is
    // clear.
    Profiler::Enable((flags & 1) != 0);
    g_FrameLoop.frameTiming = (flags & 2) == 0;
    // The profiler's statistics are gathered into a growable buffer and appended as raw bytes at
    // the very end of the reply.
    IBuffer statistics(0, BUFFER_GROW, 1);
    Profiler::SendToDebugger(&statistics);
    w.Raw(statistics.m_data, size_t(statistics.UsedSize()));
}

void Debug_ReadInstances(DebugReader& r, DebugWriter& w)
{
    const uint32_t count = r.U32();
    // The request must hold count 4-byte ids before anything is written.
    if (!r.Holds(count, 4)) return;
    w.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = r.S32();
        w.U32(static_cast<uint32_t>(id));
        // A negative id is not looked up. Each id is followed by 0 when no instance has it, or by
        // 1 and the instance record.
        CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
        if (instance == nullptr) {
            w.U32(0);
            continue;
        }
        w.U32(1);
        Debug_WriteInstance(w, instance);
    }
}

void Debug_ReadStructs(DebugReader& r, DebugWriter& w)
{
    const uint32_t count = r.U32();
    if (!r.Holds(count, 8)) return;
    w.U32(count);
    // The set of live objects is built once per request, and every address is looked up in it
    // rather than followed directly.
    const DebugLiveObjects live;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = r.U64();
        w.U64(address);
        VTObjectBase* object = live.Find(address);
        if (object == nullptr) {
            w.U32(0);
            continue;
        }
        w.U32(1);
        WriteStruct(w, object);
    }
}

void Debug_ReadCode(DebugReader& r, DebugWriter& w)
{
    const uint32_t count = r.U32();
    // Each watch needs at least 20 bytes of request before any reply is written.
    if (!r.Holds(count, 20)) return;
    w.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<std::string> strings;
        CCode* code = Debug_ReadCompiledExpression(r, &strings);
        // When a compiled expression cannot be read, what was read of it is freed and no further
        // watches are handled.
        if (r.Failed()) {
            Debug_FreeWatch(code);
            return;
        }
        RValue result = RValue_Undefined();
        // A watch that cannot be run answers with the text "Unable to evaluate".
        if (!Debug_RunWatch(code, strings, &result)) RValue_SetString(&result, "Unable to evaluate");
        Debug_FreeWatch(code);
        // Each result is tagged with its position in the request.
        w.U32(i);
        Debug_WriteValue(w, &result);
        RValue_Free(&result);
    }
}

void Debug_ReadMemory(DebugReader& r, DebugWriter& w)
{
    DebugSessionState& s = g_DebugSessionState;
    // The flags pick the parts of the reply: 16 locals, 32 the self instance, 64 the call stack, 8
    // globals, 1 the instance list, 2 the GPU states and 4 textures and surfaces.
    const int32_t flags = r.S32();
    if (r.Failed()) return;
    const bool paused = s.paused;
    w.U32(paused ? 1 : 0);
    if (paused) {
        int64_t pool = 0;
        w.U32(static_cast<uint32_t>(MemoryInUse(&pool)));
        w.U64(static_cast<uint64_t>(pool));
        VMExec* exec = g_VMExecState.currentExec;
        if (exec != nullptr) {
            // This uses the exec's own buffer, with no null check, unlike the code address written
            // in WriteFrame.
            w.U64(Address(exec->buffer->code));
            w.U32(static_cast<uint32_t>(exec->currentPc));
            WriteScopeEntry(w, exec->self);
            WriteScopeEntry(w, exec->other);
            if ((flags & 16) != 0)
                WriteVariables(w, exec->locals);
            else
                w.U32(0);
            if ((flags & 32) != 0 && IsInstance(exec->self)) {
                w.U32(1);
                Debug_WriteInstance(w, exec->self);
            } else {
                w.U32(0);
            }
            if ((flags & 64) != 0)
                WriteCallStack(w);
            else
                w.U32(kNone);
        } else {
            // When paused with no exec running, an all-ones address is the only thing sent for the
            // frame.
            w.U64(~uint64_t(0));
        }
    }
    if ((flags & 8) != 0 && g_GlobalStruct != nullptr && g_GlobalStruct->memberMap != nullptr) {
        const size_t countAt = w.Placeholder();
        uint32_t count = 0;
        g_GlobalStruct->memberMap->ForEach([&](MemberMap::Element& e) {
            const RValue* value = e.value;
            // Only global keys from 100000 up are sent, with the key sent less 100000 (key 100005
            // goes out as 5). Unset values, methods and container objects are skipped.
            if (e.key < 100000 || value == nullptr || value->Kind() == KIND_UNSET) return;
            if (value->Kind() == KIND_OBJECT && value->obj != nullptr &&
                (value->obj->objectKind == OBJECT_KIND_METHOD || value->obj->objectKind == OBJECT_KIND_CONTAINER))
                return;
            w.S32(e.key - 100000);
            Debug_WriteValue(w, value);
            ++count;
        });
        w.Patch(countAt, count);
    } else {
        w.U32(0);
    }
    // Console output is taken only while paused, so it is kept for a later reply otherwise.
    if (paused) w.String(TakeOutput().c_str());
    // The used-slot counts go in pool order: lists, stacks, maps, queues, priority queues and
    // grids. This order differs from the link's kind numbers.
    w.U32(static_cast<uint32_t>(g_DsPoolState.lists.used));
    w.U32(static_cast<uint32_t>(g_DsPoolState.stacks.used));
    w.U32(static_cast<uint32_t>(g_DsPoolState.maps.used));
    w.U32(static_cast<uint32_t>(g_DsPoolState.queues.used));
    w.U32(static_cast<uint32_t>(g_DsPoolState.priorities.used));
    w.U32(static_cast<uint32_t>(g_DsPoolState.grids.used));
    if ((flags & 1) != 0) {
        const size_t countAt = w.Placeholder();
        uint32_t count = 0;
        // Every active instance of the current room is listed in room order as an id and object
        // index pair; with no room the count is 0.
        for (CInstance* i = g_World.room != nullptr ? g_World.room->active.first : nullptr; i != nullptr; i = i->roomNext) {
            w.U32(static_cast<uint32_t>(i->id));
            w.U32(static_cast<uint32_t>(i->object_index));
            ++count;
        }
        w.Patch(countAt, count);
    } else {
        w.U32(0);
    }
    // Everything after this point is sent only while paused.
    if (!paused) return;
    if ((flags & 2) != 0) {
        uint32_t states[35] = {};
        Debug_WriteGPUStates(states);
        // 38 words are announced: the 35 GPU states, then the active and deactivated instance
        // counts and a trailing 0.
        w.U32(38);
        for (uint32_t v : states)
            w.U32(v);
        w.U32(static_cast<uint32_t>(g_World.room != nullptr ? g_World.room->active.count : 0));
        w.U32(static_cast<uint32_t>(g_World.room != nullptr ? g_World.room->deactivated.count : 0));
        w.U32(0);
    } else {
        w.U32(0);
    }
    if ((flags & 4) != 0) {
        std::vector<int32_t> pages;
        for (int32_t i = 0; i < GR_Texture_Count(); ++i)
            if (GR_Texture_Exists(i)) pages.push_back(i);
        std::vector<const Surface*> surfaces;
        // Surface ids are scanned from 0 until every live surface has been found or the id reaches
        // 1,048,576.
        for (int32_t id = 0, found = 0, live = Surface_CountLive(); found < live && id < 1 << 20; ++id) {
            if (!Surface_Exists(id)) continue;
            surfaces.push_back(Surface_Get(id));
            ++found;
        }
        w.U32(static_cast<uint32_t>(pages.size()));
        w.U32(static_cast<uint32_t>(surfaces.size()));
        for (int32_t p : pages)
            w.S32(p);
        for (const Surface* surface : surfaces) {
            w.S32(surface->id);
            w.S32(surface->page);
        }
    } else {
        w.U32(0);
        w.U32(0);
    }
    // The error text is sent once and then cleared.
    w.String(s.errorText.c_str());
    s.errorText.clear();
}

void Debug_ReadArrays(DebugReader& r, DebugWriter& w)
{
    const uint32_t count = r.U32();
    // Each array request is 12 bytes: a u64 address and an s32 that is read and ignored.
    if (!r.Holds(count, 12)) return;
    const DebugLiveObjects live;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = r.U64();
        r.S32();
        w.U64(address);
        VTObjectBase* object = live.Find(address);
        // An address that names no live array, or an array without items, is sent with length 0.
        auto* array = object != nullptr && object->objectKind == OBJECT_KIND_ARRAY
                          ? static_cast<RefDynamicArrayOfRValue*>(object)
                          : nullptr;
        const int32_t length = array != nullptr && array->items != nullptr ? array->length : 0;
        w.U32(static_cast<uint32_t>(length));
        // The array is sent whole, not paged: its length, a 0, the length again, and then every
        // item.
        w.U32(0);
        w.U32(static_cast<uint32_t>(length));
        for (int32_t k = 0; k < length; ++k)
            Debug_WriteValue(w, &array->items[k]);
    }
}

void Debug_ReadDataStructures(DebugReader& r, DebugWriter& w)
{
    const uint32_t count = r.U32();
    if (!r.Holds(count, 12)) return;
    w.U32(count);
    // The container lock is held across every page of the request and released only after the last
    // one.
    DS_Lock();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = r.U32();
        const int32_t index = r.S32();
        const int32_t start = r.S32();
        w.U32(kind);
        w.U32(static_cast<uint32_t>(index));
        // A negative start is echoed as 0, while the page itself still follows the whole-container
        // rule for a negative start.
        w.U32(static_cast<uint32_t>(start < 0 ? 0 : start));
        if (!WriteContainer(w, kind, index, start)) w.U32(kNone);
    }
    DS_Unlock();
}

void Debug_ReadBuffers(DebugReader& r, DebugWriter& w, int32_t requestBuffer)
{
    const int32_t count = r.S32();
    if (!r.Holds(count, 8)) return;
    w.U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = r.S32();
        const uint32_t page = r.U32();
        w.U32(static_cast<uint32_t>(index));
        // An index equal to requestBuffer is answered with kNone, the same as a buffer that does
        // not exist.
        IBuffer* buffer = index == requestBuffer ? nullptr : Buffer_Get(index);
        if (buffer == nullptr) {
            w.U32(kNone);
            continue;
        }
        const int64_t size = buffer->m_size > 0 ? buffer->m_size : 0;
        int64_t offset = int64_t(page) * kBufferPage;
        // A page past the end is moved to the start of the last page. For example, size 3000 with
        // page 5 gives offset 5120, which becomes 2048 with a length of 952. An empty buffer gives
        // offset 0 and length 0.
        if (offset >= size) offset = size > 0 ? ((size - 1) / kBufferPage) * kBufferPage : 0;
        const int64_t length = std::clamp<int64_t>(size - offset, 0, kBufferPage);
        w.U32(static_cast<uint32_t>(size));
        w.U32(static_cast<uint32_t>(buffer->m_type));
        w.U32(static_cast<uint32_t>(buffer->m_alignment));
        w.U32(static_cast<uint32_t>(buffer->Position()));
        w.U32(static_cast<uint32_t>(offset));
        w.U32(static_cast<uint32_t>(length));
        if (length > 0) w.Raw(buffer->m_data + offset, size_t(length));
    }
}

void Debug_WriteValues(DebugReader& r, DebugWriter& w)
{
    const uint32_t kind = r.U32();
    const int32_t index = r.S32();
    const int32_t entry = r.S32();
    const int32_t row = r.S32();
    // Type 1 means a string follows; any other type means an f64 follows.
    const uint32_t type = r.U32();
    RValue value = RValue_Undefined();
    if (type == 1) {
        const std::string text = r.Text();
        if (!r.Failed()) RValue_SetString(&value, text.c_str());
    } else {
        value = RValue_Real(r.F64());
    }
    // A request that runs past its frame writes nothing.
    if (r.Failed()) {
        RValue_Free(&value);
        return;
    }
    DS_Lock();
    WriteTarget t = FindTarget(kind, index, entry, row);
    // The value is written only when the target slot exists; grids store through the grid, and
    // every other kind goes through DS_StoreValue with its proxy, kind and container.
    if (t.slot != nullptr) {
        if (t.grid != nullptr)
            t.grid->StoreCell(t.slot, &value);
        else
            DS_StoreValue(t.slot, &value, *t.proxy, t.kind, t.container);
    }
    DS_Unlock();
    // This local copy of the value is freed after the store, whether or not a slot was found.
    RValue_Free(&value);
    // The reply is 1 when a slot was written and 0 otherwise.
    w.U32(t.slot != nullptr ? 1 : 0);
}

void Debug_ReadImages(DebugReader& r, DebugWriter& w)
{
    const int32_t count = r.S32();
    // Each image request is 8 bytes: an id and a nonzero flag when that id is a texture page.
    if (!r.Holds(count, 8)) return;
    w.U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t id = r.U32();
        const uint32_t texture = r.U32();
        WriteImage(w, id, texture != 0);
    }
}

// ---------------------------------------------------------------- code tables

void Debug_SendCodeBuffers(DebugWriter& w)
{
    // Each section starts with its four-character tag. This first one carries a version word, 16,
    // and the platform type.
    w.U32(0x5645525F);  // VER_
    w.U32(16);
    w.U32(static_cast<uint32_t>(OS_GetPlatformType()));

    w.U32(0x434F4445);  // CODE
    // The announced count comes from Code_ListCount while the entries come from walking the list;
    // the logged second number is the byte size of this section.
    const int32_t codeCount = Code_ListCount();
    w.U32(static_cast<uint32_t>(codeCount));
    const size_t codeStart = w.Size();
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->next) {
        w.U32(static_cast<uint32_t>(code->index));
        w.String(code->name);
    }
    g_DebugConsole->Output("%d code buffers added (%d)\n", codeCount, static_cast<int32_t>(w.Size() - codeStart));

    // A code without a VM buffer, or no code at all, has address 0.
    auto codeAddress = [](const CCode* code) -> uint64_t {
        return code != nullptr && code->vmBuffer != nullptr ? Address(code->vmBuffer->code) : 0;
    };

    w.U32(0x4F424A5F);  // OBJ_
    // Null object slots are skipped, so the object count is patched once the loop ends.
    const size_t objectsAt = w.Placeholder();
    uint32_t objects = 0;
    for (int32_t index = 0, n = Object_Count(); index < n; ++index) {
        CObject* object = Object_Data(index);
        if (object == nullptr) continue;
        ++objects;
        w.U32(static_cast<uint32_t>(index));
        w.U32(object->flags);
        w.U32(static_cast<uint32_t>(object->spriteIndex));
        w.U32(static_cast<uint32_t>(object->maskIndex));
        w.U32(static_cast<uint32_t>(object->depth));
        w.U32(static_cast<uint32_t>(object->parentIndex));
        w.String(object->name);
        // For each event type from 0 to 14, the object's events are walked again and those of that
        // type are sent under their own patched count; events without code are left out.
        for (int32_t type = 0; type <= 14; ++type) {
            const size_t countAt = w.Placeholder();
            uint32_t count = 0;
            if (object->events != nullptr) {
                object->events->ForEach([&](auto& e) {
                    CEvent* event = e.value;
                    if (Event_KeyType(e.key) != type || event == nullptr || event->code == nullptr) return;
                    w.U32(static_cast<uint32_t>(Event_KeyNumber(e.key)));
                    w.U32(static_cast<uint32_t>(event->code->index));
                    w.U64(codeAddress(event->code));
                    w.String(event->code->name);
                    ++count;
                });
            }
            w.Patch(countAt, count);
        }
    }
    w.Patch(objectsAt, objects);

    w.U32(0x53435254);  // SCRT
    const size_t scriptsAt = w.Placeholder();
    uint32_t scripts = 0;
    for (int32_t i = 0, n = Script_Count(); i < n; ++i) {
        CScript* script = Script_Data(i);
        if (script == nullptr) continue;
        ++scripts;
        CCode* code = script->GetCode();
        if (code == nullptr || code->vmBuffer == nullptr) {
            // A script without code or without a VM buffer sends only kNone. Otherwise it sends
            // its code index with the top bit cleared, followed by its start and end addresses,
            // where the end is the start plus the buffer length.
            w.U32(kNone);
        } else {
            w.U32(static_cast<uint32_t>(code->index) & 0x7FFFFFFFu);
            w.U64(codeAddress(code));
            w.U64(codeAddress(code) + uint64_t(code->vmBuffer->length));
        }
        w.String(script->name);
    }
    w.Patch(scriptsAt, scripts);

    w.U32(0x46554E43);  // FUNC
    const int32_t builtins = Function_Count();
    w.U32(static_cast<uint32_t>(builtins));
    for (int32_t i = 0; i < builtins; ++i) {
        const BuiltinFunction* row = Function_Row(i);
        // A builtin row that does not exist sends a null name.
        w.String(row != nullptr ? row->name : nullptr);
    }
    const size_t namedAt = w.Placeholder();
    uint32_t named = 0;
    for (int32_t i = 0, n = Script_Count(); i < n; ++i) {
        CScript* script = Script_Data(i);
        if (script == nullptr || script->name == nullptr) continue;
        // A script's function id is its index plus FUNCTION_ID_SCRIPT_BASE; scripts without a name
        // are skipped.
        w.S32(i + FUNCTION_ID_SCRIPT_BASE);
        w.String(script->name);
        ++named;
    }
    w.Patch(namedAt, named);

    w.U32(0x43434F44);  // CCOD
    const int32_t rooms = Room_Count();
    // Every room slot is sent, so one that does not exist goes out with a null name, kNone for its
    // code and no creation entries.
    w.U32(static_cast<uint32_t>(rooms));
    for (int32_t i = 0; i < rooms; ++i) {
        CRoom* room = Room_Exists(i) ? Room_Data(i) : nullptr;
        w.String(room != nullptr ? room->name.c_str() : nullptr);
        if (room != nullptr && room->creationCode != nullptr) {
            w.U32(static_cast<uint32_t>(room->creationCode->index));
            w.U64(codeAddress(room->creationCode));
        } else {
            w.U32(kNone);
        }
        const size_t countAt = w.Placeholder();
        uint32_t count = 0;
        if (room != nullptr && room->creationList) {
            for (const uint8_t* record : room->creationList->records) {
                if (record == nullptr) continue;
                int32_t id, codeIndex;
                // Each creation record is raw bytes: the instance id is at offset 12 and the code
                // index at offset 16. Both are copied out with memcpy, and records without code
                // are skipped.
                std::memcpy(&id, record + 12, 4);
                std::memcpy(&codeIndex, record + 16, 4);
                CCode* code = codeIndex >= 0 ? Code_Get(codeIndex) : nullptr;
                if (code == nullptr) continue;
                w.U32(static_cast<uint32_t>(code->index));
                w.U64(codeAddress(code));
                w.String(DebugInfo_GetInstanceName(id));
                w.U32(static_cast<uint32_t>(id));
                ++count;
            }
        }
        w.Patch(countAt, count);
    }

    w.U32(0x544D4C4E);  // TMLN
    const int32_t timelines = TimeLine_Count();
    w.U32(static_cast<uint32_t>(timelines));
    for (int32_t i = 0; i < timelines; ++i) {
        CTimeLine* timeline = TimeLine_Get(i);
        w.String(TimeLine_GetName(i));
        const int32_t moments = timeline != nullptr ? timeline->GetCount() : 0;
        w.U32(static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            // An action with its low bit clear is the address of an event; one with the low bit
            // set has no code and sends kNone and address 0.
            const TimeLineAction action = timeline->GetAction(m);
            // Moments added at run time name a script, not game code.
            const CEvent* event = (action & 1) == 0 ? reinterpret_cast<const CEvent*>(uintptr_t(action)) : nullptr;
            const CCode* code = event != nullptr ? event->code : nullptr;
            w.U32(static_cast<uint32_t>(timeline->GetTime(m)));
            w.U32(code != nullptr ? static_cast<uint32_t>(code->index) : kNone);
            w.U64(codeAddress(code));
        }
    }
}
