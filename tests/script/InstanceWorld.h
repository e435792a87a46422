// A small world of instances for the script-runtime tests: four object types
// (obj_parent, its child obj_child, obj_unrelated, obj_empty without
// instances), a running room and four instances in its active list (a and c
// of obj_parent, b of obj_child, d of obj_unrelated), fresh for every test.
#pragma once
#include "core/VTObject.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

// A plain struct, owned by the collector.
inline VTObjectBase* NewStruct() { return VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

class InstanceWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Object_Init();
        parent = Object_Add();
        child = Object_Add();
        unrelated = Object_Add();
        empty = Object_Add();
        Object_Data(parent)->SetName("obj_parent");
        Object_Data(child)->SetName("obj_child");
        Object_Data(unrelated)->SetName("obj_unrelated");
        Object_Data(empty)->SetName("obj_empty");
        Object_Data(child)->parentIndex = parent;
        Object_ResolveParents();

        m_savedGlobal = g_GlobalStruct;
        g_GlobalStruct = NewStruct();
        g_World.room = &room;
        a = Make(parent);
        b = Make(child);
        c = Make(parent);
        d = Make(unrelated);
    }

    void TearDown() override
    {
        g_World.room = nullptr;
        g_World.objectChanges.Clear();
        g_World.activationChanges.Clear();
        g_World.depthChanges.Clear();
        InstanceIdMap().DeleteAll();
        Object_Free();
        g_GlobalStruct = m_savedGlobal;
    }

    // A new instance of the object, in the room's active list unless asked otherwise.
    CInstance* Make(int32_t object, bool inRoom = true)
    {
        auto* instance = new CInstance(0, 0, ++m_nextId, object, true);
        InstanceIdMap().Insert(instance->id, instance);
        if (inRoom) room.active.Append(instance);
        return instance;
    }

    int32_t parent = 0, child = 0, unrelated = 0, empty = 0;
    CInstance *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    CRoom room;

private:
    ConsoleCapture m_console;
    VTObjectBase* m_savedGlobal = nullptr;
    int32_t m_nextId = 100000;
};
