#include "ValueTestUtil.h"
#include "core/BuiltinArgs.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemberMap.h"
#include "core/ObjectBulk.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "script/Code.h"
#include "script/Variable.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using valuetest::ErrorOf;
using valuetest::Owned;

namespace {
namespace object_test {

VTObjectBase* NewStruct() { return VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

std::string Text(const RValue& v)
{
    ValueText text;
    text.Append(&v);
    return text.c_str();
}

TEST(ObjectTest, MemberMapDoublesWhenTheSixthMemberArrives)
{
    VTObjectBase* s = NewStruct();
    const char* names[] = {"m_a", "m_b", "m_c", "m_d", "m_e"};
    for (const char* n : names)
        s->AddReal(n, 1, MEMBER_FLAGS_DATA);
    ASSERT_NE(s->memberMap, nullptr);
    EXPECT_EQ(s->memberMap->Capacity(), 8);
    EXPECT_EQ(s->memberMap->Count(), 5);
    RValue* cell = s->FindMemberByName("m_c");
    s->AddReal("m_f", 6, MEMBER_FLAGS_DATA);
    EXPECT_EQ(s->memberMap->Capacity(), 16);
    // Members are cells: their addresses survive the growth.
    EXPECT_EQ(s->FindMemberByName("m_c"), cell);
    for (const char* n : names)
        EXPECT_TRUE(s->HasMember(n)) << n;
    s->FreeObject(false);
}

TEST(ObjectTest, ReservedMembersGetTheMapTheyWouldHaveGrownTo)
{
    // (members, the capacity inserting them one by one ends at)
    for (auto [count, capacity] : {std::pair{1, 8}, {5, 8}, {6, 16}, {10, 16}, {11, 32}}) {
        SCOPED_TRACE(count);
        VTObjectBase* s = NewStruct();
        VTObject_ReserveMembers(s, count);
        ASSERT_NE(s->memberMap, nullptr);
        EXPECT_EQ(s->memberMap->Capacity(), capacity);
        for (int i = 0; i < count; ++i)
            *s->GetOwnMember(1000 + i) = RValue_Real(i);
        EXPECT_EQ(s->memberMap->Capacity(), capacity) << "no rehash on the way";
        EXPECT_EQ(s->memberMap->Count(), count);
        EXPECT_EQ(s->GetOwnMember(1000 + count - 1)->val, count - 1);
        // A map already made is left as it is.
        VTObject_ReserveMembers(s, 1000);
        EXPECT_EQ(s->memberMap->Capacity(), capacity);
        s->FreeObject(false);
    }
}

TEST(ObjectTest, MembersMovedInAtOnceLandWhereSettingEachInTurnPutsThem)
{
    // Slots in the order given; a slot given again takes the later value.
    const std::vector<std::vector<int32_t>> cases = {
        {1000},
        {1000, 1001, 1002, 1003, 1004, 1005},
        {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009},
        {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010},
        {7, 4103, 15, 23, 4111},  // neighbours of one home slot
        {1000, 1001, 1000},
    };
    for (const std::vector<int32_t>& slots : cases) {
        SCOPED_TRACE(slots.size());
        VTObjectBase* oneByOne = NewStruct();
        VTObject_ReserveMembers(oneByOne, static_cast<int32_t>(slots.size()));
        std::vector<BulkMember> staged;
        for (size_t i = 0; i < slots.size(); ++i) {
            *oneByOne->GetOwnMember(slots[i]) = RValue_Real(double(i));
            staged.emplace_back().slot = slots[i];
            staged.back().Hold(RValue_Real(double(i)));
        }
        VTObjectBase* moved = NewStruct();
        VTObject_MoveInMembers(moved, staged.data(), static_cast<int32_t>(staged.size()));
        ASSERT_NE(moved->memberMap, nullptr);
        ASSERT_EQ(moved->memberMap->Capacity(), oneByOne->memberMap->Capacity());
        EXPECT_EQ(moved->memberMap->Count(), oneByOne->memberMap->Count());
        // The same slot in every place: the members are listed in the same order.
        for (int32_t k = 0; k < moved->memberMap->Capacity(); ++k) {
            const MemberMap::Element& a = oneByOne->memberMap->Elements()[k];
            const MemberMap::Element& b = moved->memberMap->Elements()[k];
            ASSERT_EQ(a.hash, b.hash) << "place " << k;
            if (a.hash == 0) continue;
            EXPECT_EQ(a.key, b.key) << "place " << k;
            EXPECT_EQ(a.value->kind, b.value->kind);
            EXPECT_EQ(a.value->val, b.value->val) << "slot " << a.key;
            EXPECT_EQ(b.value->flags, 0u);
        }
        oneByOne->FreeObject(false);
        moved->FreeObject(false);
    }
}

TEST(ObjectTest, MovedInTextsKeepTheirOneReferenceAndARepeatedSlotReleasesTheEarlier)
{
    RValue first = RValue_Undefined();
    RValue second = RValue_Undefined();
    RValue_SetString(&first, "first");
    RValue_SetString(&second, "second");
    RefString* earlier = first.str;
    RefString* later = second.str;
    ++earlier->refCount;  // ours, to see the object let go of its own
    BulkMember staged[2];
    staged[0].slot = staged[1].slot = 1000;
    staged[0].Hold(first);
    staged[1].Hold(second);

    VTObjectBase* s = NewStruct();
    VTObject_MoveInMembers(s, staged, 2);
    EXPECT_EQ(earlier->refCount, 1) << "the value given first is released";
    EXPECT_EQ(later->refCount, 1) << "the value moved in, not copied";
    ASSERT_EQ(s->memberMap->Count(), 1);
    EXPECT_STREQ(RValue_GetCString(s->FindOwnMember(1000)), "second");
    s->FreeObject(false);
    earlier->Release();
}

TEST(ObjectTest, SettersOverwriteInPlaceAndRespectExtensibility)
{
    VTObjectBase* s = NewStruct();
    s->AddString("name", "first", MEMBER_FLAGS_DATA);
    RValue* cell = s->FindMemberByName("name");
    int count = s->memberMap->Count();
    s->AddString("name", "second", MEMBER_FLAGS_ASSIGNED);
    EXPECT_EQ(s->FindMemberByName("name"), cell);
    EXPECT_EQ(s->memberMap->Count(), count);
    EXPECT_STREQ(RValue_GetCString(cell), "second");
    EXPECT_EQ(cell->flags, MEMBER_FLAGS_ASSIGNED);

    s->AddInt("i", 3, 0);
    s->AddBool("b", true, 0);
    s->AddInt64("l", 1LL << 40, 0);
    s->AddPtr("p", s, 0);
    s->AddObject("o", s, MEMBER_FLAGS_RUNTIME);
    EXPECT_EQ(s->FindMemberByName("i")->kind, KIND_REAL);
    EXPECT_EQ(s->FindMemberByName("b")->kind, KIND_BOOL);
    EXPECT_EQ(s->FindMemberByName("b")->val, 1.0);
    EXPECT_EQ(s->FindMemberByName("l")->v64, 1LL << 40);
    EXPECT_EQ(s->FindMemberByName("p")->ptr, s);
    EXPECT_EQ(s->FindMemberByName("o")->obj, s);

    // AddRValue of a member's own string onto that member.
    s->AddRValue("name", cell, 0);
    EXPECT_STREQ(RValue_GetCString(cell), "second");
    Owned text = Owned::String("shared");
    s->AddRValue("copy", text.get(), 0);
    EXPECT_EQ(text->str->refCount, 2);

    s->flags &= ~OBJFLAG_EXTENSIBLE;
    s->AddString("never", "x", 0);
    EXPECT_FALSE(s->HasMember("never"));
    s->flags |= OBJFLAG_EXTENSIBLE;
    s->FreeObject(false);
    EXPECT_EQ(text->str->refCount, 1);  // released with the struct
}

TEST(ObjectTest, ReadsLookOneLevelUpWritesCopyFromThePrototype)
{
    VTObjectBase* grand = NewStruct();
    VTObjectBase* proto = NewStruct();
    VTObjectBase* s = NewStruct();
    s->prototype = proto;
    proto->prototype = grand;
    proto->AddReal("speed", 4, 0);
    grand->AddReal("deep", 9, 0);
    int speed = Variable_FindOrAddName("speed");
    int deep = Variable_FindOrAddName("deep");

    RValue* read = s->GetMemberRef(speed);
    EXPECT_EQ(read, proto->FindOwnMember(speed));
    // Only the direct prototype is consulted: a new own member, unset.
    RValue* missing = s->GetMemberRef(deep);
    EXPECT_EQ(missing->kind, KIND_UNSET);
    EXPECT_EQ(s->FindOwnMember(deep), missing);

    RValue* written = s->GetMemberRefForWrite(speed);
    EXPECT_NE(written, proto->FindOwnMember(speed));
    EXPECT_EQ(written->val, 4);
    *proto->FindOwnMember(speed) = RValue_Real(5);
    EXPECT_EQ(s->GetMemberRef(speed)->val, 4);
    s->FreeObject(false);
    proto->FreeObject(false);
    grand->FreeObject(false);
}

TEST(ObjectTest, SlotArraysServeOnlyTheIdsTheyHaveRoomFor)
{
    VTObjectBase* s = VTObjectBase::AllocPooled(4, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    ASSERT_NE(s->slots, nullptr);
    EXPECT_EQ(s->GetMemberSlot(2), &s->slots[2]);
    EXPECT_EQ(s->slots[3].kind, KIND_UNSET);
    // An id beyond the slot array goes to the member map, never past the array.
    RValue* far = s->GetMemberSlot(100005);
    EXPECT_EQ(far, s->FindOwnMember(100005));
    RValue* negative = s->GetMemberSlot(-3);
    EXPECT_EQ(negative, s->FindOwnMember(-3));
    s->FreeObject(false);
}

TEST(ObjectPoolTest, ReleasedStructsAreReusedWithAFreshRegistration)
{
    // A prototype of its own: no game code can make a struct its own
    // prototype, and the free walks the chain for "dispose".
    VTObjectBase* proto = NewStruct();
    VTObjectBase* s = NewStruct();
    s->className = "Thing";
    s->prototype = proto;
    s->flags = 0;
    s->FreeObject(false);
    EXPECT_EQ(s->gcSlot, -1);
    EXPECT_EQ(ObjectPool_Head(OBJECT_KIND_STRUCT), s);
    VTObjectBase* again = NewStruct();
    EXPECT_EQ(again, s);
    EXPECT_NE(again->gcSlot, -1);
    EXPECT_EQ(GCObjectTable::Get(again->gcSlot), again);
    EXPECT_EQ(again->flags, OBJFLAG_EXTENSIBLE);
    EXPECT_EQ(again->prototype, nullptr);
    EXPECT_EQ(again->className, nullptr);
    again->FreeObject(false);
    proto->FreeObject(false);
}

TEST(ObjectPoolTest, KeepMapKeepsOnlyAnEightSlotMap)
{
    VTObjectBase* small = NewStruct();
    small->AddReal("k1", 1, 0);
    small->AddReal("k2", 2, 0);
    small->AddReal("k3", 3, 0);
    MemberMap* map = small->memberMap;
    small->FreeObject(true);
    EXPECT_EQ(small->memberMap, map);
    EXPECT_EQ(map->Count(), 0);
    EXPECT_EQ(map->Capacity(), 8);

    VTObjectBase* big = NewStruct();
    for (int i = 0; i < 8; ++i)
        big->AddReal(("g" + std::to_string(i)).c_str(), i, 0);
    ASSERT_EQ(big->memberMap->Capacity(), 16);
    big->FreeObject(true);
    EXPECT_EQ(big->memberMap, nullptr);
}

TEST(ObjectPoolTest, MethodsAreNeverPooled)
{
    auto* method = new CScriptRef(0, KIND_UNSET);
    int slot = method->gcSlot;
    ASSERT_NE(slot, -1);
    VTObjectBase* head = ObjectPool_Head(OBJECT_KIND_METHOD);
    method->FreeObject(false);  // deletes it
    EXPECT_EQ(GCObjectTable::Get(slot), nullptr);
    EXPECT_EQ(ObjectPool_Head(OBJECT_KIND_METHOD), head);
}

int g_disposeCalls = 0;
VTObjectBase* g_disposeSelf = nullptr;
bool g_membersAliveAtDispose = false;
void DisposeHandler(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    ++g_disposeCalls;
    g_disposeSelf = AsObject(self);
    g_membersAliveAtDispose = AsObject(self)->HasMember("payload");
}

TEST(ObjectPoolTest, DisposeInThePrototypeRunsOnceBeforeTheMembersGo)
{
    auto* dispose = new CScriptRef(0, KIND_UNSET);
    dispose->nativeRoutine = DisposeHandler;
    VTObjectBase* proto = NewStruct();
    proto->AddObject("dispose", dispose, MEMBER_FLAGS_RUNTIME);
    VTObjectBase* s = NewStruct();
    s->prototype = proto;
    s->AddReal("payload", 1, 0);
    g_disposeCalls = 0;
    s->FreeObject(false);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposeSelf, s);
    EXPECT_TRUE(g_membersAliveAtDispose);

    // A struct with a slot array is released without the call.
    VTObjectBase* slotted = VTObjectBase::AllocPooled(2, KIND_UNSET, OBJECT_KIND_STRUCT, true);
    slotted->prototype = proto;
    slotted->FreeObject(false);
    EXPECT_EQ(g_disposeCalls, 1);
    proto->FreeObject(false);
    dispose->FreeObject(false);
}

// The free looks the "dispose" name up once per change of the name tables: a
// name that arrives after earlier frees, and the other id a restart gives it,
// are both seen.
TEST(ObjectPoolTest, DisposeIsFoundAfterItsNameArrivesAndAfterARestart)
{
    for (int run = 0; run < 2; ++run) {
        Variable_FreeTables();
        Variable_InitTables(0, 0);
        // The second run's "dispose" gets another id than the first's.
        for (int i = 0; i < run * 3; ++i)
            Variable_FindOrAddName(("filler" + std::to_string(i)).c_str());
        NewStruct()->FreeObject(false);  // no "dispose" name anywhere yet
        auto* dispose = new CScriptRef(0, KIND_UNSET);
        dispose->nativeRoutine = DisposeHandler;
        VTObjectBase* s = NewStruct();
        s->AddObject("dispose", dispose, MEMBER_FLAGS_RUNTIME);
        g_disposeCalls = 0;
        s->FreeObject(false);
        EXPECT_EQ(g_disposeCalls, 1) << "run " << run;
        dispose->FreeObject(false);
    }
}

TEST(ObjectPoolTest, CellsComeFromPagesHighestFirstAndAreReused)
{
    RValue* a = RValuePool_Alloc();
    RValue* b = RValuePool_Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    int64_t before = RValuePool_FreeBytes();
    RValuePool_ReturnCell(b, nullptr);
    EXPECT_EQ(RValuePool_FreeBytes(), before + 16);
    EXPECT_EQ(RValuePool_Alloc(), b);  // returned cells are reused first
    RValuePool_ReturnCell(a, nullptr);
    RValuePool_ReturnCell(b, nullptr);

    // Drain the returned list, then fresh cells descend through their page.
    // The list holds what every earlier test gave back.
    const size_t bound = size_t(RValuePool_FreeBytes() / 16) + 70000;
    std::vector<RValue*> taken;
    while (true) {
        int64_t freeBefore = RValuePool_FreeBytes();
        RValue* c = RValuePool_Alloc();
        taken.push_back(c);
        if (taken.size() > 2 && taken[taken.size() - 2] == c + 1) {
            EXPECT_EQ(RValuePool_FreeBytes(), freeBefore - 16);
            break;
        }
        ASSERT_LT(taken.size(), bound);
    }
    for (RValue* c : taken)
        RValuePool_ReturnCell(c, nullptr);
}

TEST(ObjectPoolTest, CollectorThreadReleaseHandsStringsBack)
{
    VTObjectBase* s = NewStruct();
    s->AddString("text", "kept for the main thread", 0);
    s->AddReal("number", 1, 0);
    RValue* textCell = s->FindMemberByName("text");
    GCHandBackRecord record;
    VTObjectBase::FreeOnCollectorThread(s, false, &record);
    ASSERT_EQ(record.deferredCount, 1);
    EXPECT_EQ(record.deferredValues[0], textCell);
    EXPECT_EQ(record.deferredIsCell[0], 1);
    EXPECT_STREQ(RValue_GetCString(textCell), "kept for the main thread");
    EXPECT_EQ(record.cellCount, 1);  // the number's cell
    EXPECT_EQ(record.freedHead[OBJECT_KIND_STRUCT], s);
    // What the main thread does with the record.
    RValue_Clear(textCell);
    RValuePool_ReturnCell(textCell, nullptr);
    MemoryManager::Free(record.deferredValues);
    MemoryManager::Free(record.deferredIsCell);
    delete s;
}

// Arrays held in the slot array (a call's locals, an array struct's
// elements) keep their counts for the main thread, and so does the block
// that holds them; other slot values are let go at once.
TEST(ObjectPoolTest, CollectorThreadReleaseHandsSlotHeldArraysAndTheirBlockBack)
{
    VTObjectBase* s = NewStruct();
    RValue list = RValue_Undefined();
    list.arr = Array_New();
    list.kind = KIND_ARRAY;
    RValue number = RValue_Real(7);
    ASSERT_TRUE(s->SetIndexed(0, &number));
    ASSERT_TRUE(s->SetIndexed(1, &list));
    ASSERT_TRUE(s->SetIndexed(2, &number));
    ASSERT_EQ(list.arr->refCount, 2);
    RValue* block = s->slots;
    GCHandBackRecord record;
    VTObjectBase::FreeOnCollectorThread(s, false, &record);
    EXPECT_EQ(s->slots, nullptr);
    ASSERT_EQ(record.deferredCount, 1);
    EXPECT_EQ(record.deferredValues[0], &block[1]);
    EXPECT_EQ(record.deferredIsCell[0], 0);
    EXPECT_EQ(list.arr->refCount, 2) << "the count is the main thread's to change";
    ASSERT_EQ(record.deferredBlockCount, 1);
    EXPECT_EQ(record.deferredBlocks[0], block);
    EXPECT_EQ(block[0].Kind(), KIND_UNDEFINED);
    // What the main thread does with the record.
    RValue_Free(record.deferredValues[0]);
    EXPECT_EQ(list.arr->refCount, 1);
    MemoryManager::Free(record.deferredBlocks[0]);
    MemoryManager::Free(record.deferredBlocks);
    MemoryManager::Free(record.deferredValues);
    MemoryManager::Free(record.deferredIsCell);
    RValue_Free(&list);
    delete s;
}

// ---------------------------------------------------------------------------
// Struct text

void StructToStringHandler(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Struct_ToString(&result, AsObject(self));
}

class StructTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared prototype carrying "toString", as the object model makes it.
        toString = new CScriptRef(0, KIND_UNSET);
        toString->nativeRoutine = StructToStringHandler;
        proto = NewStruct();
        proto->AddObject("toString", toString, MEMBER_FLAGS_RUNTIME);
    }
    void TearDown() override
    {
        proto->FreeObject(false);
        toString->FreeObject(false);
    }
    VTObjectBase* Make()
    {
        VTObjectBase* s = NewStruct();
        s->prototype = proto;
        return s;
    }
    CScriptRef* toString = nullptr;
    VTObjectBase* proto = nullptr;
};

TEST_F(StructTextTest, MembersAsNameValuePairs)
{
    VTObjectBase* s = Make();
    RValue v = RValue_Object(s);
    EXPECT_EQ(Text(v), "{  }");
    s->AddReal("x", 1.5, 0);
    s->AddString("label", "hi", 0);
    VTObjectBase* inner = Make();
    inner->AddInt("n", 2, 0);
    s->AddObject("child", inner, 0);
    *s->GetMemberByName("nothing") = RValue_Undefined();
    std::string text = Text(v);
    EXPECT_NE(text.find("x : 1.50"), std::string::npos) << text;
    EXPECT_NE(text.find("label : \"hi\""), std::string::npos) << text;
    EXPECT_NE(text.find("child : { n : 2 }"), std::string::npos) << text;
    EXPECT_NE(text.find("nothing : undefined"), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 2), "{ ");
    EXPECT_EQ(text.substr(text.size() - 2), " }");
    s->FreeObject(false);
    inner->FreeObject(false);
}

TEST_F(StructTextTest, AStructContainingItselfPrintsAWarning)
{
    VTObjectBase* s = Make();
    s->AddReal("a", 1, 0);
    s->AddObject("self", s, 0);
    RValue v = RValue_Object(s);
    std::string text = Text(v);
    EXPECT_NE(text.find("self : \"Warning: recursive struct found\""), std::string::npos) << text;
    EXPECT_EQ(text.find("{ a : 1", 2), std::string::npos) << text;  // printed once
    s->FreeObject(false);
}

TEST_F(StructTextTest, DeepTextWalksThePrototypes)
{
    VTObjectBase* s = Make();
    s->AddReal("own", 1, 0);
    RValue result = RValue_Undefined();
    Struct_ToStringDeep(&result, s);
    // The prototype's group holds its "toString" method, which prints nothing.
    EXPECT_STREQ(RValue_GetCString(&result), "{ own : 1, toString :  }");
    RValue_Free(&result);
    s->FreeObject(false);
}

// ---------------------------------------------------------------------------
// Root container and weak references

// A root container of the test's own, in place of the run's, and the
// structs made for it: when it goes, they are freed and the run's is back.
struct ScratchRoots {
    GCObjectContainer* saved = g_VTObjectState.rootContainer;
    GCObjectContainer* roots = GC_CreateRootContainer(0);
    std::vector<VTObjectBase*> objects;

    explicit ScratchRoots(int count)
    {
        for (int i = 0; i < count; ++i)
            objects.push_back(NewStruct());
    }
    ~ScratchRoots()
    {
        for (VTObjectBase* o : objects)
            o->FreeObject(false);
        delete roots;
        g_VTObjectState.rootContainer = saved;
    }
    ScratchRoots(const ScratchRoots&) = delete;
    ScratchRoots& operator=(const ScratchRoots&) = delete;
};

TEST(RootContainerTest, RootsReservedAndRemovedInBulkAreTheOnesNamed)
{
    ScratchRoots scratch(38);
    GCObjectContainer* roots = scratch.roots;
    const std::vector<VTObjectBase*>& objects = scratch.objects;
    GC_AddRoot(objects[0]);
    GC_ReserveRoots(37);
    ASSERT_EQ(roots->Capacity(), 64) << "where adding them one by one would end";
    EXPECT_TRUE(roots->Contains(objects[0]));
    for (size_t i = 1; i < objects.size(); ++i)
        GC_AddRoot(objects[i]);
    EXPECT_EQ(roots->Capacity(), 64);
    ASSERT_EQ(roots->Count(), 38);

    // The last 30 leave together (a null and a repeat among them change
    // nothing): the map is shrunk once, to fit the 8 left (8 x 1.67 = 13).
    std::vector<VTObjectBase*> leaving(objects.begin() + 8, objects.end());
    leaving.push_back(nullptr);
    leaving.push_back(objects[10]);
    GC_RemoveRoots(leaving.data(), static_cast<int32_t>(leaving.size()));
    EXPECT_EQ(roots->Count(), 8);
    EXPECT_EQ(roots->Capacity(), 16);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(roots->Contains(objects[i]), i < 8) << i;
}

TEST(RootContainerTest, RootsRemovedForReplacementKeepTheSetsSize)
{
    struct Case {
        bool shrink;
        int32_t capacityAfter;
    };
    for (const Case c : {Case{true, 16}, Case{false, 64}}) {
        SCOPED_TRACE(c.shrink ? "shrunk" : "kept");
        ScratchRoots scratch(38);
        const std::vector<VTObjectBase*>& objects = scratch.objects;
        GC_ReserveRoots(38);
        for (VTObjectBase* o : objects)
            GC_AddRoot(o);
        ASSERT_EQ(scratch.roots->Capacity(), 64);

        std::vector<VTObjectBase*> leaving(objects.begin() + 8, objects.end());
        GC_RemoveRoots(leaving.data(), static_cast<int32_t>(leaving.size()), c.shrink);
        EXPECT_EQ(scratch.roots->Count(), 8);
        EXPECT_EQ(scratch.roots->Capacity(), c.capacityAfter);
        for (size_t i = 0; i < objects.size(); ++i)
            EXPECT_EQ(scratch.roots->Contains(objects[i]), i < 8) << i;
        // The same number back in: a kept set takes them as it is.
        for (VTObjectBase* o : leaving)
            GC_AddRoot(o);
        EXPECT_EQ(scratch.roots->Count(), 38);
        EXPECT_EQ(scratch.roots->Capacity(), 64);
        for (VTObjectBase* o : objects)
            EXPECT_TRUE(scratch.roots->Contains(o));
    }
}

TEST(RootContainerTest, RemovalShrinksASparseMap)
{
    GCObjectContainer* saved = g_VTObjectState.rootContainer;
    GCObjectContainer* roots = GC_CreateRootContainer(0);
    std::vector<VTObjectBase*> objects;
    for (int i = 0; i < 38; ++i) {
        objects.push_back(NewStruct());
        GC_AddRoot(objects.back());
    }
    ASSERT_EQ(roots->Capacity(), 64);
    // Down to 16: still a quarter used.
    while (roots->Count() > 16) {
        GC_RemoveRoot(objects.back());
        objects.pop_back();
    }
    EXPECT_EQ(roots->Capacity(), 64);
    // Below a quarter used: rebuilt at 32 (15 x 1.67 = 25).
    GC_RemoveRoot(objects.back());
    objects.pop_back();
    GC_RemoveRoot(objects.back());
    objects.pop_back();
    EXPECT_EQ(roots->Capacity(), 32);
    for (VTObjectBase* o : objects)
        EXPECT_TRUE(roots->Contains(o));
    for (VTObjectBase* o : objects)
        o->FreeObject(false);
    delete roots;
    g_VTObjectState.rootContainer = saved;
}

TEST(WeakRefTest, FreeingTheTargetClearsItsWeakReferences)
{
    VTObjectBase* target = NewStruct();
    auto* ref = new CWeakRef();
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    EXPECT_EQ(ref->target, target);
    target->FreeObject(false);
    EXPECT_EQ(ref->target, nullptr);
    EXPECT_EQ(target->weakRefCount, 0);
    ref->FreeObject(false);
}

TEST(ObjectTest, DisposeMemberOnlyWhileTheGameRuns)
{
    VTObjectBase* s = NewStruct();
    RValue out = RValue_Undefined();
    s->GetDisposeMember(&out);
    EXPECT_EQ(out.kind, KIND_UNSET);
    s->AddReal("@@Dispose@@", 3, 0);
    s->GetDisposeMember(&out);
    EXPECT_EQ(out.kind, KIND_UNSET);
    g_VTObjectState.runLoopRunning = true;
    s->GetDisposeMember(&out);
    g_VTObjectState.runLoopRunning = false;
    EXPECT_EQ(out.kind, KIND_REAL);
    EXPECT_EQ(out.val, 3);
    s->FreeObject(false);
}

}  // namespace object_test
}  // namespace

namespace {
namespace object_test {

// A class's prototype cache lives as long as the process, as the runtime's
// own do: the collector keeps its address and clears it at every shutdown.
VTObjectBase* g_nineSliceCache = nullptr;

RValue& WidthGetter(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    result = RValue_Real(AsObject(self)->FindMemberByName("raw_width")->val * 2);
    return result;
}

// A run of its own: the shared prototypes are made in it, keyed by the
// run's name ids, and go at its end.
class StructClassTest : public gctest::GCWorldTest {};

TEST_F(StructClassTest, PlainObjectsAndNativeClassesShareTheirPrototypes)
{
    // As at a run's start, no shared prototype kept from before: an earlier
    // test may have made one under name tables made afresh since.
    EndRun();
    BeginRun();
    RValue a;
    RValue b;
    Struct_CreateObject(&a);
    Struct_CreateObject(&b);
    Struct_InitPlainObject(&a);
    Struct_InitPlainObject(&b);
    EXPECT_STREQ(a.obj->className, "Object");
    ASSERT_NE(a.obj->prototype, nullptr);
    EXPECT_EQ(a.obj->prototype, b.obj->prototype);
    EXPECT_STREQ(a.obj->prototype->className, "[[Object]]");
    a.obj->AddReal("n", 4, 0);
    EXPECT_EQ(Text(a), "{ n : 4 }");  // printed through the shared "toString"

    const StructProperty properties[] = {{"width", WidthGetter, nullptr}};
    VTObjectBase*& cache = g_nineSliceCache;
    VTObjectBase* sprite = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    Struct_InitClassObject(sprite, &cache, "NineSlice", "[[NineSlice]]", properties, 1);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(sprite->prototype, cache);
    sprite->AddReal("raw_width", 21, 0);
    // The property reads through its getter with the object as self, its
    // value kept in the argument scratch area, here after an odd-sized text.
    ArgStringPool_Alloc(5);
    RValue* width = sprite->GetMemberRef(Variable_FindName("width"));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(width) % alignof(RValue), 0u);
    EXPECT_EQ(width->val, 42);
    VTObjectBase* second = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    Struct_InitClassObject(second, &cache, "NineSlice", "[[NineSlice]]", properties, 1);
    EXPECT_EQ(second->prototype, cache);
    a.obj->FreeObject(false);
    b.obj->FreeObject(false);
    sprite->FreeObject(false);
    second->FreeObject(false);
}

}  // namespace object_test
}  // namespace
