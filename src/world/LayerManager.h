// CLayerManager: every change to a room's layers goes through here. Layers
// are kept in ascending depth (a new layer goes after the layers of its
// depth); elements are linked by a fixed rule (InsertElement); layers and
// elements are found by id through the room's maps and layers by name
// without regard to case. Layers come as named layers or as dynamic layers
// the manager makes to hold instances at a depth.
//
// The manager's own state is process-wide: the pools, the id counters (which
// only grow), the global tilemap mask and the layer target room.
#pragma once
#include "world/Layer.h"

#include <cstdint>

class ChunkReader;
class CInstance;
class CRoom;

class CLayerManager {
public:
    // Sets up the pools once and puts the global tilemap mask back to
    // 0x7FFFFFFF.
    static void InitPools();
    static LayerPools& Pools();

    // ---------------------------------------------------------- creation and linking

    // A named, non-dynamic layer with the next layer id and a copy of the
    // name (may be null); with a room, linked by depth and entered in the map.
    static CLayer* AddLayer(CRoom* room, int32_t depth, const char* name);
    // As AddLayer without a name, dynamic.
    static CLayer* AddDynamicLayer(CRoom* room, int32_t depth);
    // Links a layer after every layer of smaller or equal depth and enters it
    // in the room's layer-id map.
    static void LinkLayer(CRoom* room, CLayer* layer);
    // Links an element whose id is set: at the tail when appending; else an
    // instance element at the head, any other after the leading run of
    // attached, active instance elements. Enters it in the room's maps.
    static void InsertElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool append);
    // Gives the element the next element id, links it (not appended) and,
    // when asked, prepares it; the id, or -1 when an argument is null.
    static int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool prepare);
    // As AddNewElement on the first layer of the depth (a dynamic one when
    // dynamicOnly); with dynamicOnly a missing layer is made, otherwise -1.
    static int32_t AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool prepare,
                                        bool dynamicOnly);
    static CLayerParticleElement* AllocParticleSystemElement();
    static CLayerSequenceElement* AllocSequenceElement();
    // Makes the element's run-time part: attaches its instance (instance
    // elements), builds the tile blocks (legacy tiles), makes the sequence
    // instance (sequence elements).
    static void PrepareElement(CRoom* room, CLayer* layer, CLayerElementBase* element);

    // ---------------------------------------------------------- instances on layers
    //
    // In games of the newer rules every instance of the running room is drawn
    // and ordered through one instance element on one layer. Instance elements
    // of deactivated instances are kept at the tail of their layer.

    // Puts an instance that is on no layer onto the layer of its layer id, or
    // else onto the first dynamic layer of its depth (truncated), made when
    // missing. Only in games of the newer rules.
    static void AddInstance(CRoom* room, CInstance* instance);
    // Puts the instance on the layer, at the layer's depth, through the
    // element the room holds for its id or a new one.
    static void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
    // Readies the room's element maps for `count` more instances at once.
    static void ReserveInstances(CRoom* room, int32_t count);
    // Takes the instance off its layer (its element goes; an emptied dynamic
    // layer goes with it).
    static void RemoveInstance(CRoom* room, CInstance* instance);
    static void RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
    // After the instance's depth was set: a small change carries a dynamic
    // layer the instance has to itself to the new depth (merging it into a
    // dynamic layer there when it moves deeper); otherwise the instance moves
    // to a dynamic layer of its new depth.
    static void InstanceDepthChanged(CRoom* room, CInstance* instance);
    // Links the instance's element again: at its layer's tail when the
    // instance is deactivated, at the head otherwise.
    static void ReorderInstanceElement(CRoom* room, CInstance* instance);
    // The id of the layer holding the element of the instance id, or -1.
    static int32_t GetLayerIDOfInstance(CRoom* room, int32_t instanceId);
    // Room start: every element prepared, every instance of the running game
    // that is on no layer placed as AddInstance does, deactivated instances'
    // elements moved to their layers' tails.
    static void SetupRoom(CRoom* room);

    // ---------------------------------------------------------- lookup

    static CLayer* GetLayerFromID(CRoom* room, int32_t id);
    // The first layer (smallest depth) whose name equals the name in any
    // letter case; unnamed layers never match.
    static CLayer* GetLayerFromName(CRoom* room, const char* name);
    // Through the last-found cache, then the map; outLayer (may be null)
    // receives the element's layer.
    static CLayerElementBase* GetElementFromID(CRoom* room, int32_t id, CLayer** outLayer = nullptr);
    // The room of the layer target room, or the current room when it is -1
    // or names no room.
    static CRoom* GetTargetRoom();
    static void SetTargetRoom(int32_t roomIndex);
    static int32_t TargetRoomIndex();

    // ---------------------------------------------------------- removal

    // Removes the element with the id; with removeEmptyDynamicLayer, a
    // dynamic layer left empty goes too.
    static void RemoveElement(CRoom* room, int32_t id, bool removeEmptyDynamicLayer, bool destroyInstance);
    static void RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance);
    // Removes the layer with every element (instances on it destroyed).
    static void RemoveLayer(CRoom* room, int32_t id);
    // Takes every instance element off the layer, destroying its instance
    // (Destroy, Clean Up) unless it is destroyed or deactivated already; the
    // layer stays, even dynamic and empty. Elements that Destroy events add
    // or remove do not break the walk.
    static void DestroyLayerInstances(CRoom* room, CLayer* layer);

    // ---------------------------------------------------------- the layer being drawn
    //
    // Drawing walks a layer's elements and then the layers before it, and game
    // code runs in between (begin and end scripts, Draw events): a removal of
    // the layer being drawn, or of its instances, waits until its drawing ends.

    static void BeginDrawingLayer(CLayer* layer);
    // Ends the layer's drawing, applies what waited for it, and gives the
    // layer to draw next (the one before it), read after those changes.
    static CLayer* EndDrawingLayer(CRoom* room, CLayer* layer);
    // Removes the layer, or destroys its instances, now or, while it is being
    // drawn, once its drawing ends.
    static void RemoveLayerWhenDrawn(CRoom* room, CLayer* layer);
    static void DestroyLayerInstancesWhenDrawn(CRoom* room, CLayer* layer);
    // Frees the layer's name and effect description, detaches its proxy and
    // returns it to the pool.
    static void FreeLayer(CLayer* layer);
    // Every element and layer of the room (instances not destroyed) and the
    // room's id maps.
    static void ClearRoomLayers(CRoom* room);

    // ---------------------------------------------------------- run-time part

    static void ReleaseElement(CRoom* room, CLayerElementBase* element);
    // Room end: every element's run-time part, and the host instance of
    // layer scripts.
    static void ReleaseRoomElements(CRoom* room);
    // The instance with which layer scripts run, made once a room's layer
    // has a begin or end script; null otherwise.
    static CInstance* ScriptHost();
    // The same, made when missing (null when it cannot be made).
    static CInstance* EnsureScriptHost();
    // Lets the host go to the collector (a room's end, the game's tear-down).
    static void ReleaseScriptHost();
    // Moves every instance element whose instance is deactivated to the tail.
    static void MoveDeactivatedInstancesToEnd(CLayer* layer);
    static void OnRoomStart() {}

    // ---------------------------------------------------------- layer settings

    // Moves the layer to a new depth: before the layers of that depth when it
    // decreases, after them when it increases, where a dynamic layer meeting
    // a dynamic layer of that depth is merged into it when merge is set.
    static void ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
    static void SetHighestLoadedLayerID(int32_t id);

    // ---------------------------------------------------------- loading

    // Reads a ROOM record's layer list at a file offset into the room (0:
    // none). False (the reader failed) when a record does not fit the file.
    static bool LoadRoomLayers(CRoom* room, ChunkReader& chunk, uint32_t listOffset);
    // Reads the record's sequence list: with at least one entry, a layer
    // "Sequence" at depth 0 holding one element per existing sequence.
    static bool LoadRoomSequences(CRoom* room, ChunkReader& chunk, uint32_t listOffset);
    // The room's layers become copies of the template's, with their ids and
    // their elements' (each element list in the reverse of the template's
    // order); effect-carrying layers are listed in the room.
    static void CopyRoomLayers(CRoom* room, const CRoom* source);
    // The script host is made when a layer with a script arrives.
    static void NoteLayerScripts(const CLayer* layer);

    // The id counters, for those that copy or save layers.
    static int32_t LastLayerID();
    static int32_t HighestLoadedLayerID();
    static int32_t NextElementID();
    // Puts the counters back to values read earlier: tests that feed damaged
    // data (which may claim the largest ids) keep the process's ids usable.
    static void RestoreIdCounters(int32_t lastLayer, int32_t highestLoaded, int32_t nextElement);
};
