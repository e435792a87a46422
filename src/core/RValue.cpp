/*
 * Implements reference-counted strings and the copying and freeing of RValues. Only the thread
 * flagged by t_countsStrings changes a shared string's count; when another thread releases a
 * string still held elsewhere, it queues the string in a list that lives for the whole process,
 * and the counting thread later drains that list with String_ReleaseDeferred or in batches with
 * String_ReleaseSomeDeferred. Copying adds a reference for each kind: a string count, an array
 * count and owner claim with a GC write barrier, or just a barrier for an object. Freeing drops
 * that reference, and an owned pointer is deleted.
 */
#include "core/RValue.h"

#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "core/StringRelease.h"
#include "core/VTObject.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct RValueState {
    // Created on first use by StringLock_Create and not deleted here.
    Mutex* stringLock = nullptr;
};
RValueState s_state;
KILN_STATE_TYPE(RValueState, stringLock)

// Set on the thread that loads the runtime: the one that counts strings
// plainly (see core/StringRelease.h).
thread_local bool t_countsStrings = false;
// This static initialiser runs on the thread that loads the module, so only that thread's flag is
// set; every other thread starts false.
[[maybe_unused]] const bool s_mainThreadCounts = (t_countsStrings = true);

// Strings that other threads let go of while others still held them.
struct DeferredReleases {
    std::mutex lock;
    std::vector<RefString*> strings;
    // Lets a drain test for queued strings without taking the mutex; it is set with release
    // ordering after the push.
    std::atomic<bool> any{false};
};

DeferredReleases& Deferred()
{
    // Threads may still let strings go during exit: it is never destroyed.
    static DeferredReleases* deferred = new DeferredReleases();
    // The object is heap-allocated and never freed, so releases during exit still find it.
    return *deferred;
}

void DeferRelease(RefString* string)
{
    DeferredReleases& d = Deferred();
    std::lock_guard<std::mutex> guard(d.lock);
    d.strings.push_back(string);
    d.any.store(true, std::memory_order_release);
}

}  // namespace

void StringLock_Create()
{
    if (s_state.stringLock == nullptr) s_state.stringLock = new Mutex("MemoryManagerMutex");
}

void StringLock_Enter()
{
    StringLock_Create();
    // Enter creates the mutex if needed; Leave does nothing when it was never created.
    s_state.stringLock->Lock();
}

void StringLock_Leave()
{
    if (s_state.stringLock != nullptr) s_state.stringLock->Unlock();
}

RefString* RefString::Create(const char* text)
{
    // The record comes from MemoryManager, and Release returns it there with MemoryManager::Free.
    auto* s = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, false));
    s->text = String_Duplicate(text);
    s->refCount = 1;
    // A null copy gives length 0.
    s->length = s->text != nullptr ? static_cast<int32_t>(std::strlen(s->text)) : 0;
    return s;
}

RefString* RefString::CreateSized(int32_t n)
{
    // A negative size is treated as 0, which gives a one-byte buffer holding only the terminator;
    // otherwise n + 1 bytes make room for it.
    if (n < 0) n = 0;
    auto* s = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), __FILE__, __LINE__, false));
    s->text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(n) + 1, __FILE__, __LINE__, false));
    // Only the terminator is written; the caller fills the n bytes before it.
    if (s->text != nullptr) s->text[n] = '\0';
    s->refCount = 1;
    s->length = n;
    return s;
}

void RefString::Release()
{
    // Only the main thread changes a count that others share; a record counted
    // once is the releaser's alone, so nothing can race its free.
    std::atomic_ref<int32_t> count(refCount);
    const int32_t n = count.load(std::memory_order_acquire);
    // A count above 1 is lowered on the counting thread and queued from any other; a count of
    // exactly 1 is freed on whichever thread releases it.
    if (n != 1) {
        if (!t_countsStrings) {
            DeferRelease(this);
            return;
        }
        // A load then a store, not an atomic decrement, because only the counting thread writes
        // shared counts.
        count.store(n - 1, std::memory_order_release);
        return;
    }
    MemoryManager::Free(text);
    text = nullptr;
    length = 0;
    MemoryManager::Free(this);
}

void String_ReleaseDeferred()
{
    DeferredReleases& d = Deferred();
    // Other threads return at once, and the atomic check skips the lock when nothing is queued.
    if (!t_countsStrings || !d.any.load(std::memory_order_acquire)) return;
    std::vector<RefString*> strings;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        // Swapping under the lock lets the Release calls run after the lock is released.
        strings.swap(d.strings);
        d.any.store(false, std::memory_order_relaxed);
    }
    for (RefString* string : strings)
        string->Release();
}

// Returns true when the queue is empty afterwards. Example: with 100 queued and most 200, it takes
// 64, leaves 36 and returns false.
bool String_ReleaseSomeDeferred(int most)
{
    DeferredReleases& d = Deferred();
    // Another thread has none to make.
    if (!t_countsStrings) return true;
    if (!d.any.load(std::memory_order_acquire)) return true;
    constexpr int kBatch = 64;
    RefString* batch[kBatch];
    int taken = 0;
    bool left = true;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        // No more than 64 per call whatever most is; a most of 0 or less takes none and reports
        // whether any remain.
        const int n = std::min({most, kBatch, static_cast<int>(d.strings.size())});
        for (; taken < n; ++taken) {
            // Taken from the back, so the newest entries go first.
            batch[taken] = d.strings.back();
            d.strings.pop_back();
        }
        left = !d.strings.empty();
        if (!left) d.any.store(false, std::memory_order_relaxed);
    }
    for (int i = 0; i < taken; ++i)
        batch[i]->Release();
    return !left;
}

void RValue_CopyRef(RValue* dst, const RValue* src)
{
    switch (src->kind & KIND_MASK) {
    case KIND_STRING:
        dst->str = src->str;
        // A string's count is raised by a plain increment, while arrays go through AddRef,
        // ClaimOwner and a barrier against the top GC root.
        if (dst->str != nullptr) ++dst->str->refCount;
        break;
    case KIND_ARRAY:
        dst->arr = src->arr;
        if (dst->arr != nullptr) {
            dst->arr->AddRef();
            dst->arr->ClaimOwner();
            GC_WriteBarrier(GC_GetTopRoot(), dst->arr);
        }
        break;
    case KIND_OBJECT:
        dst->obj = src->obj;
        // Objects are not counted; they only get the write barrier.
        if (dst->obj != nullptr) GC_WriteBarrier(GC_GetTopRoot(), dst->obj);
        break;
    default: break;
    }
}

void RValue_CopyConstruct(RValue* dst, const RValue* src)
{
    // Copies the bits, then adds references; dst's earlier contents are not freed, so dst must not
    // hold a reference.
    std::memcpy(static_cast<void*>(dst), src, sizeof(RValue));
    if (RValue_IsRefKind(src->kind)) RValue_CopyRef(dst, src);
}

void RValue_Copy(RValue* dst, const RValue* src)
{
    // Assigning a value to itself changes nothing.
    if (dst == src) return;
    RValue tmp(*src);
    if ((tmp.kind & KIND_MASK) == KIND_ARRAY && tmp.arr != nullptr) {
        // The source may be held only through dst's array; keep it counted
        // while dst lets go.
        tmp.arr->AddRef();
        if (RValue_IsRefKind(dst->kind)) RValue_Free(dst);
        --tmp.arr->refCount;
    } else if (RValue_IsRefKind(dst->kind)) {
        RValue_Free(dst);
    }
    std::memcpy(static_cast<void*>(dst), &tmp, sizeof(RValue));
    // dst takes the source's bits, then its own reference for each kind.
    if (RValue_IsRefKind(tmp.kind)) RValue_CopyRef(dst, &tmp);
}

RValue& RValue::operator=(const RValue& src)
{
    RValue_Copy(this, &src);
    return *this;
}

void RValue_Free(RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_STRING:
        if (v->str != nullptr) v->str->Release();
        v->str = nullptr;
        break;
    case KIND_ARRAY:
        if (v->arr != nullptr) {
            --v->arr->refCount;
            v->arr->ClaimOwner();
        }
        break;
    case KIND_PTR:
        if ((v->flags & RVFLAG_OWNED_PTR) != 0 && v->ptr != nullptr) {
            delete static_cast<CInstanceBase*>(v->ptr);
            v->ptr = nullptr;
        }
        break;
    default: break;
    }
}

void RValue_SetStringNoFree(RValue* v, const char* text)
{
    v->v64 = 0;
    v->str = RefString::Create(text);
    v->flags = 0;
    v->kind = KIND_STRING;
}

void RValue_SetString(RValue* v, const char* text)
{
    // The text may belong to v itself: copy it before v lets go.
    RefString* s = RefString::Create(text);
    // The new string is made before v is freed, so text pointing into v's old string is still
    // readable.
    if (RValue_IsRefKind(v->kind)) RValue_Free(v);
    v->v64 = 0;
    v->str = s;
    v->flags = 0;
    v->kind = KIND_STRING;
}

const char* RValue_GetCString(const RValue* v)
{
    // Non-strings and strings with null records or text all give an empty string.
    if ((v->kind & KIND_MASK) != KIND_STRING || v->str == nullptr || v->str->text == nullptr) return "";
    return v->str->text;
}

const char* RValue_KindName(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "ptr";
    case KIND_VEC3: return "vec3";
    case KIND_UNDEFINED: return "undefined";
    // Objects are told apart by objectKind: a method, or else a struct.
    case KIND_OBJECT: return (v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD) ? "method" : "struct";
    case KIND_INT32: return "int32";
    case KIND_VEC4: return "vec4";
    case KIND_VEC44: return "vec44";
    case KIND_INT64: return "int64";
    case KIND_ACCESSOR: return "accessor";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    case KIND_ITERATOR: return "iterator";
    default: return "unknown";
    }
}

void RValue_WriteState(StateFields& out)
{
    // RValueState is written under an empty field name.
    out.Add("", s_state);
}

void WriteStateFields(StateFields& out, const RValue& value)
{
    const uint32_t kind = value.kind & KIND_MASK;
    out.Add("kind", kind);
    // Only real and bool values write their payload; every other kind records just its kind.
    if (kind == KIND_REAL || kind == KIND_BOOL) out.Add("value", value.val);
}
