// A small game world for the event tests: object types and timelines loaded
// from a data file made in memory, whose event code is a table of C++
// handlers (code index i runs handler i), and a running room.
#pragma once
#include "ObjectTestUtil.h"
#include "script/ScriptTestUtil.h"

#include "core/GC.h"
#include "core/RValue.h"
#include "data/DsPool.h"
#include "runner/ChunkReaders.h"
#include "world/Room.h"
#include "world/AsyncEvent.h"
#include "world/ObjectBuiltins.h"
#include "world/PerformEvent.h"
#include "world/LayerManager.h"
#include "world/RoomServices.h"
#include "world/RunCommand.h"
#include "runner/RunLoop.h"
#include "world/TimeLine.h"
#include "world/TimeLineBuiltins.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "support/BuiltinCall.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace eventtest {

constexpr int kHandlers = 24;

using Handler = std::function<void(CInstance* self, CInstance* other)>;

inline Handler& HandlerSlot(int i)
{
    static Handler handlers[kHandlers];
    return handlers[i];
}

template <int N>
void Trampoline(CInstance* self, CInstance* other)
{
    if (HandlerSlot(N)) HandlerSlot(N)(self, other);
}

// The one compiled script of the world: code index kHandlers, named
// kScriptName; it runs ScriptSlot().
constexpr const char* kScriptName = "ksn_Script_Test";

inline Handler& ScriptSlot()
{
    static Handler handler;
    return handler;
}

inline RValue& ScriptTrampoline(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    if (ScriptSlot()) ScriptSlot()(self, other);
    return result;
}

template <int... N>
std::vector<NativeCodeEntry> MakeEntries(std::integer_sequence<int, N...>)
{
    static const std::string names[] = {("ksn_Event_" + std::to_string(N))...};
    std::vector<NativeCodeEntry> entries{
        NativeCodeEntry{names[N].c_str(), reinterpret_cast<void (*)()>(&Trampoline<N>), nullptr}...};
    entries.push_back(NativeCodeEntry{kScriptName, reinterpret_cast<void (*)()>(&ScriptTrampoline), nullptr});
    return entries;
}

// An event of an object type, its code index naming the handler.
inline datafile::ObjectEvent On(int32_t type, int32_t number, int32_t handler)
{
    return datafile::ObjectEvent{type, number, handler};
}

// The builtins of the event, object, alarm and timeline modules, registered
// when the table lacks them (a whole run's shutdown empties the table). Each
// list is looked for by its last row: other fixtures empty the table and
// register a few rows of their own.
inline void RegisterBuiltinsOnce()
{
    int id = -1;
    if (!Function_Find("object_set_parent", &id)) InitObjectFunctions();
    if (!Function_Find("alarm_set", &id)) InitEventFunctions();
    if (!Function_Find("timeline_moment_add", &id)) InitTimeLineFunctions();
}

inline RValue N(double v) { return RValue_Real(v); }

// Calls a registered builtin by name.
inline RValue CallBuiltin(const char* name, CInstance* self, CInstance* other, std::vector<RValue> args = {})
{
    RValue result = testsupport::CallByName(name, static_cast<int>(args.size()), args.data(), self, other);
    for (RValue& arg : args)
        RValue_Free(&arg);
    return result;
}

inline double CallReal(const char* name, CInstance* self, CInstance* other, std::vector<RValue> args = {})
{
    RValue result = CallBuiltin(name, self, other, std::move(args));
    const double value = result.val;
    RValue_Free(&result);
    return value;
}

// Loads the types and timelines, makes a running room, and takes everything
// down again afterwards.
class World {
public:
    World() : m_link(MakeEntries(std::make_integer_sequence<int, kHandlers>{}))
    {
        GameFile_RegisterChunkReaderOf("TMLN");
        g_World.room = &room;
        // Ids of the header's default range: references from 100000 on are ids.
        m_savedLastInstanceId = g_World.lastInstanceId;
        g_World.lastInstanceId = 100000;
    }
    ~World()
    {
        // The room lets its instances go while their types still exist, its
        // layers before the instances they hold.
        CLayerManager::ClearRoomLayers(&room);
        room.DeleteActiveInstances();
        room.DeleteDeactivatedInstances();
        // The room leaves them to the collector: freed now, while what they
        // hold is this world's. Freed by a later test's collection, a
        // skeletal instance's rig would free its page textures by ids that
        // the later test's device has given to textures of its own.
        GC_CollectAll();
        AsyncEvent_Clear();
        g_World.room = nullptr;
        PendingRoom = ROOM_PENDING_NONE;
        g_RuntimeErrorState.pending = false;
        g_World.activationChanges.Clear();
        g_World.objectChanges.Clear();
        g_World.depthChanges.Clear();
        RunCommand_Reset();
        PerformEvent_Reset();
        TimeLine_Free();
        GameFile_RegisterChunkReader("TMLN", nullptr, nullptr);
        DS_DestroyAll();
        for (int i = 0; i < kHandlers; ++i)
            HandlerSlot(i) = nullptr;
        ScriptSlot() = nullptr;
        g_World.lastInstanceId = m_savedLastInstanceId;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool Load(const std::vector<std::optional<datafile::ObjectType>>& objects,
              const std::vector<std::optional<datafile::TimeLineRecord>>& timelines = {},
              const std::vector<int32_t>& gameEndCodes = {})
    {
        return LoadGame({}, objects, [&](datafile::DataFile& df) {
            if (!gameEndCodes.empty()) datafile::WriteCodeIdList(df, "KNEN", gameEndCodes);
            if (!timelines.empty()) datafile::WriteTimeLines(df, timelines);
        });
    }

    // A game of the header and the object types, with the chunks `more`
    // writes (rooms, sprites, ...) read by whichever readers are registered.
    bool LoadGame(const datafile::Header& header, const std::vector<std::optional<datafile::ObjectType>>& objects,
                  const std::function<void(datafile::DataFile&)>& more)
    {
        datafile::DataFile df;
        datafile::WriteHeader(df, header);
        if (more) more(df);
        if (!objects.empty()) datafile::WriteObjects(df, objects);
        m_game = std::make_unique<LoadedGame>(df.Build());
        if (!m_game->loaded) return false;
        ObjectLists_Build();
        return true;
    }

    void Set(int handler, Handler h) { HandlerSlot(handler) = std::move(h); }

    CInstance* Create(int32_t object, float x = 0, float y = 0, int32_t depth = 0)
    {
        return Command_CreateInstanceAtDepth(object, x, y, depth, nullptr);
    }

    CRoom room;

private:
    int32_t m_savedLastInstanceId = 0;
    AssetScope m_assets;
    scripttest::LinkScope m_link;
    std::unique_ptr<LoadedGame> m_game;
};

}  // namespace eventtest
