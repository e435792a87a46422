// Running rooms made from rooms read from a game data file made in memory,
// with object types whose event code is C++ (eventtest::World) and the
// runner's own room hooks.
#pragma once
#include "RoomTestUtil.h"
#include "world/EventTestUtil.h"

#include "world/CameraManager.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomRun.h"
#include "world/RoomTable.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/RunCommand.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RunningRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_newerRules = g_NewerRules;
        GameFile_RegisterChunkReaders();
        world = std::make_unique<eventtest::World>();
        CollisionTree_ResetCounts();
    }
    void TearDown() override
    {
        // The handlers may hold what the test body let go of.
        for (int i = 0; i < eventtest::kHandlers; ++i)
            eventtest::HandlerSlot(i) = nullptr;
        Leave();
        // A room left here has no game end to let them go, and they must not
        // outlive the object types the world takes down.
        CLayerManager::ReleaseScriptHost();
        CCameraManager::ReleaseScriptInstance();
        Run_SetCarried(nullptr, 0);
        Room_Free();
        Sprite_FreeAll();
        world.reset();
        g_NewerRules = m_newerRules;
        // As in RoomFixture: the readers plugged in for this test go with it.
        GameFile_ClearChunkReaders();
    }

    // The object types and rooms (room i is room index i, all in the room
    // order), with what `more` writes. Newer rules unless the header says otherwise.
    bool Load(const std::vector<std::optional<datafile::ObjectType>>& types,
              const std::vector<std::optional<datafile::RoomRecord>>& rooms = {},
              const std::function<void(datafile::DataFile&)>& more = {}, datafile::Header header = {})
    {
        if (header.roomOrder.empty())
            for (size_t i = 0; i < rooms.size(); ++i)
                header.roomOrder.push_back(static_cast<uint32_t>(i));
        return world->LoadGame(header, types, [&](datafile::DataFile& df) {
            if (more) more(df);
            if (!rooms.empty()) datafile::WriteRooms(df, rooms);
        });
    }

    // The room of the index entered as the runner enters a room for the
    // first time: a running copy of the template, current.
    CRoom* Enter(int32_t index)
    {
        Leave();
        running = new CRoom;
        running->Assign(Room_Data(index), true);
        g_World.room = running;
        return running;
    }
    // The running room torn down, the world's own room current again.
    void Leave()
    {
        if (running == nullptr) return;
        g_World.room = running;
        running->Clear();
        delete running;
        running = nullptr;
        g_World.room = &world->room;
    }

    CRoom& Room() { return running != nullptr ? *running : world->room; }

    std::unique_ptr<eventtest::World> world;
    CRoom* running = nullptr;

private:
    bool m_newerRules = false;
};

// The ids of a room list, in list order.
inline std::vector<int32_t> Ids(const RoomInstanceList& list)
{
    std::vector<int32_t> ids;
    for (const CInstance* i = list.first; i != nullptr; i = i->roomNext)
        ids.push_back(i->id);
    return ids;
}

// The instance ids of a layer's instance elements, in element order.
inline std::vector<int32_t> ElementIds(const CLayer* layer)
{
    std::vector<int32_t> ids;
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(static_cast<const CLayerInstanceElement*>(e)->instanceID);
    return ids;
}

inline datafile::RoomInstanceRecord Record(int32_t object, int32_t id, int32_t x = 0, int32_t y = 0)
{
    datafile::RoomInstanceRecord r;
    r.objectIndex = object;
    r.id = id;
    r.x = x;
    r.y = y;
    return r;
}

inline datafile::RoomLayerRecord InstanceLayer(const char* name, int32_t id, int32_t depth,
                                               std::vector<int32_t> instanceIds = {})
{
    datafile::RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.depth = depth;
    layer.type = datafile::RoomLayerRecord::INSTANCES;
    layer.instanceIds = std::move(instanceIds);
    return layer;
}
