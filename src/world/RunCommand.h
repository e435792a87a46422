// The instance and game commands behind the instance, room and game
// builtins: creating, changing, copying and destroying instances, re-activating
// them, and ending or restarting the game.
//
// Destruction marks, then removes: destroying an instance performs its
// Destroy and Clean Up events at once and marks it (flag 0x1). It stays in
// every list, skipped by every query, count and dispatch, until the room
// removes marked instances before drawing, so no dispatch ever walks a freed
// instance.
#pragma once
#include "world/World.h"
#include "core/PtrList.h"

#include <cstdint>

class CInstance;
class VTObjectBase;

// A new instance of the object type at (x, y) and depth in the running room,
// after its PreCreate and Create events; null without a room or for a type
// that does not exist ("Creating instance for non-existing object: <n>").
// A sequence element makes the instance one of that sequence's.
CInstance* Command_CreateInstanceAtDepth(int32_t objectIndex, float x, float y, int32_t depth,
                                         VTObjectBase* sequenceElement);
// The same on a layer of the running room, at the layer's depth: a layer id
// that names none writes "Specified layer does not exist" to the debug
// console, a layer name that names none raises "instance_create_layer ::
// specified layer \"<name>\" does not exist"; null then.
CInstance* Command_CreateInstanceOnLayerId(int32_t objectIndex, float x, float y, int32_t layerId,
                                           VTObjectBase* sequenceElement);
CInstance* Command_CreateInstanceOnLayerName(int32_t objectIndex, float x, float y, const char* layerName,
                                             VTObjectBase* sequenceElement);

// Changes the instance into another object type; with events, the old
// type's Destroy and Clean Up run first (unless Destroy already ran) and the
// new type's PreCreate and Create after.
void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents);
// A copy of the instance (same type, place and variables) with a new id,
// after its PreCreate and Create events when asked; -1 without a room.
int32_t Command_CopyInstance(CInstance* source, bool performEvents);

// Destroys one instance: Destroy, then Clean Up, then the mark. An instance
// is destroyed once; a struct that is not an instance raises "not an instance".
void Command_DestroyInstance(CInstance* instance);
// Destroys every live instance the target names (with-iterator references);
// without events only Clean Up runs before the mark.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool performEvents);

// Every instance of the running room's active list that covers the point
// (precise) is changed into the object type (same rules as above), or
// destroyed.
void Command_ChangeAtPosition(float x, float y, int32_t objectIndex, bool performEvents);
void Command_DestroyAtPosition(float x, float y);

// The region tests of activation: an instance is inside the region from
// (left, top) to (left + width, top + height) when its box meets it (its
// position, when re-activating an instance without sprite or mask). Acts on
// the inside instances when `inside`, else on the outside ones. With notme,
// a caller that is an instance stays (or becomes again) active.
void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                              bool notme);
void Command_ActivateRegion(float left, float top, float width, float height, bool inside);
// Deactivates every live instance of the room (notme as above).
void Command_DeactivateAll(CInstance* self, bool notme);
// Re-activates every deactivated, unmarked instance.
void Command_ActivateAll();

// Re-activates the deactivated, unmarked instances the target names: -1 self,
// -2 other, -3 all, an id, or an object type with its descendants.
void Command_ActivateObject(CInstance* self, CInstance* other, int32_t target);

// The activation caches: the live instances of the room, and the deactivated
// ones not marked for destruction. Each is rebuilt only after an activation
// change, a destruction, a creation or a room end marked it. With an action,
// every instance is handed to it instead and the list is left empty (and
// marked for the next call).
using InstanceCacheAction = void (*)(CInstance* instance, void* context);
PtrList<CInstance>& Instance_GetActiveCache(InstanceCacheAction action = nullptr, void* context = nullptr);
PtrList<CInstance>& Instance_GetDeactivatedCache(InstanceCacheAction action = nullptr, void* context = nullptr);
// Both caches must be rebuilt on their next use.
void Instance_MarkCachesDirty();

// Asks the frame to change to the room at its end: refused while the game
// ends ("Unable to change room when exiting the game" on the debug console);
// a room that does not exist raises "Unexisting room number: <n>" and asks
// the game to quit instead.
void Command_RoomGoto(int32_t room);
// The next or previous room of the room order; from the last (first) room
// of the order "Moving to next room after the last room." ("Moving to
// previous room before the first room.") is raised and the game quits.
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
// The current room again, from its template unless it is persistent.
void Command_RoomRestart();

// The game-end code list ("KNEN"), copied; null and 0 forget it.
void Command_SetGameEndCode(const int32_t* codeIndexes, int count);
// Ends the game: runs the game-end code list once per loaded game (with the
// global struct as self and other), then asks the frame to end the game.
void Command_GameEnd();
// Whether the game-end code list is running (game_end does nothing then).
bool Command_GameEndRunning();
// Asks the frame to restart the game.
void Command_GameRestart();
// Forgets that the game-end list ran (a new game was loaded) and the caches.
void RunCommand_Reset();
