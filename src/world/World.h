// The running game's world: what the game's model keeps for one run. The
// start-up file brings it to its start before the game loads and takes it
// down at shutdown (World_Init, World_Free).
#pragma once
#include "core/PtrList.h"
#include "host/StateFields.h"

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CRoom;
struct CHashMapDelete;
template <typename T, typename Dispose>
class CHashMap;
template <typename T>
class RTree;
using CollisionTreeIndex = RTree<CInstance*>;

// What the model follows of the game's header and options, set as the game
// data loads.
struct WorldRules {
    // The header's feature flags (every bit set before format version 12);
    // bit 57 records the collision pairs of the object types.
    uint64_t featureFlags = ~uint64_t(0);
    // Bounding boxes on whole pixels (the options' integer-boxes flag).
    bool integerBoxes = false;
};
KILN_STATE_TYPE(WorldRules, featureFlags, integerBoxes)

// Builtin-variable state of the run loop.
struct RunGlobals {
    double score = 0;
    double lives = -1;
    double health = 100;
    bool showScore = true;
    bool showScoreSet = false;  // the game wrote show_score (the window caption follows it)
    bool showLives = false;
    bool showHealth = false;
    std::string captionScore;
    std::string captionLives;
    std::string captionHealth = "Health: ";
    int32_t transitionKind = 0;
    int32_t cursorSprite = -1;
    int32_t stepCounter = 0;
    int32_t gameId = 0;
};
KILN_STATE_TYPE(RunGlobals, score, lives, health, showScore, showScoreSet, showLives, showHealth, captionScore, captionLives, captionHealth, transitionKind, cursorSprite, stepCounter, gameId)

// The current event state, read by event_inherited, by the builtin variables
// event_object, event_type and event_number, and by error reports.
// Object: the defining type (-1 at start and during room creation code; the
// timeline index during a timeline moment). Type: 0 at start, -2 during room
// creation code, 100000 during a timeline moment. Number: the moment's time
// during a timeline moment. Depth: the PerformEvent calls currently open.
struct WorldEvent {
    int32_t object = -1;
    int32_t type = 0;
    int32_t number = 0;
    int32_t depth = 0;
};
KILN_STATE_TYPE(WorldEvent, object, type, number, depth)

struct World {
    WorldRules rules;
    RunGlobals globals;

    // The current room and its index (-1 without one), and the running copy
    // of each room index while current or kept (persistent).
    CRoom* room = nullptr;
    int32_t roomIndex = -1;
    std::vector<CRoom*> runningRooms;
    // The persistent instances leaving a room, with the names of their layers.
    std::vector<CInstance*> carried;
    std::vector<std::string> carriedLayers;

    // The instances by id (made on first use; owns what is still in it at
    // exit), and the id counter: a new instance takes lastInstanceId + 1.
    CHashMap<CInstance, CHashMapDelete>* ids = nullptr;
    int32_t lastInstanceId = 0;
    // The slot count every instance's variable base is built with.
    int32_t instanceVariableSlots = 0;
    // The counter of event passes: a new instance records it in passStamp,
    // and a pass skips instances stamped after it began.
    int64_t eventPassCounter = 0;
    // Instances marked for destruction and not yet removed.
    int32_t pendingDestroyCount = 0;

    // Deferred changes applied by UpdateActiveLists.
    PtrList<CInstance> activationChanges;
    PtrList<CInstance> objectChanges;
    PtrList<CInstance> depthChanges;
    // The two activation caches of the lifecycle commands; any change of an
    // activation flag asks for both to be rebuilt.
    bool activeCacheDirty = true;
    bool deactivatedCacheDirty = true;

    // The collision tree (made on first use), whether every instance is kept
    // in it, and the searches open while callbacks run.
    CollisionTreeIndex* collisionTree = nullptr;
    bool allInstancesInTree = false;
    int32_t collisionSearchDepth = 0;

    WorldEvent event;
};

extern World g_World;

// Brings the run's globals and change lists to their start (before the game
// loads; the rules are the loader's to set).
void World_Init();
// Lets go of the rooms and the id map (after the instances are gone).
void World_Free();
