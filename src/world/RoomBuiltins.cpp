// The room builtins: room changes (always at the end of the frame, through
// the room-change commands) and the room-asset builtins, which read and
// change a room's template in the room table, never the running room, so a
// change shows the next time the room is entered. A room index that names
// no room makes them do nothing, apart from their results.
#include "world/RoomBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "script/RuntimeError.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "world/RoomRecord.h"
#include "world/RoomTable.h"
#include "world/RunCommand.h"
#include "world/World.h"

#include <cstring>
#include <memory>

namespace {

// ---------------------------------------------------------------- room changes

KILN_BUILTIN(room_goto)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Command_RoomGoto(VTGetInt32(args, 0));
}

KILN_BUILTIN(room_goto_next) { Command_RoomGotoNext(); }

KILN_BUILTIN(room_goto_previous) { Command_RoomGotoPrevious(); }

KILN_BUILTIN(room_restart) { Command_RoomRestart(); }

KILN_BUILTIN(room_next)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const int32_t room = VTGetInt32(args, 0);
    Result_SetReal(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}

KILN_BUILTIN(room_previous)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const int32_t room = VTGetInt32(args, 0);
    Result_SetReal(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}

// Room transitions do not exist: both only answer -1.
KILN_BUILTIN(transition_define) { Result_SetReal(result, -1); }

KILN_BUILTIN(transition_exists) { Result_SetReal(result, -1); }

// ---------------------------------------------------------------- the room table

KILN_BUILTIN(room_exists)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Result_SetReal(result, Room_Exists(VTGetInt32(args, 0)) ? 1 : 0);
}

KILN_BUILTIN(room_get_name)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    Result_SetString(result, Room_Name(VTGetInt32(args, 0)));
}

KILN_BUILTIN(room_add) { Result_SetReal(result, Room_Add()); }

KILN_BUILTIN(room_duplicate)
{
    if (!Builtin_CheckArgCount(argc, 1)) return;
    const int32_t index = Room_Duplicate(VTGetInt32(args, 0));
    // The copy's cameras belong to the template now: a room end must not
    // destroy them.
    if (CRoom* room = Room_Data(index))
        for (const CView& view : room->views)
            if (CCamera* camera = CCameraManager::GetCamera(view.cameraId)) camera->roomOwned = false;
    Result_SetReal(result, index);
}

KILN_BUILTIN(room_assign)
{
    if (!Builtin_CheckArgCount(argc, 2)) return;
    if (!Room_Assign(VTGetInt32(args, 0), VTGetInt32(args, 1))) RuntimeError("Error assigning a room.");
}

void PutI32(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }

void PutF32(uint8_t* at, float value) { std::memcpy(at, &value, 4); }

// The room's creation list becomes a new list of copies of its records and
// one more record; a list other rooms share stays theirs.
int32_t AddInstanceRecord(CRoom* room, float x, float y, int32_t objectIndex)
{
    const RoomRecordList* old = room->creationList.get();
    const size_t count = old != nullptr ? old->records.size() : 0;
    auto list = std::make_shared<RoomRecordList>();
    list->storage = std::make_unique<uint8_t[]>((count + 1) * ROOM_INSTANCE_RECORD_BYTES);
    list->records.reserve(count + 1);
    for (size_t i = 0; i < count; ++i) {
        if (old->records[i] == nullptr) {
            list->records.push_back(nullptr);
            continue;
        }
        uint8_t* at = list->storage.get() + i * ROOM_INSTANCE_RECORD_BYTES;
        std::memcpy(at, old->records[i], ROOM_INSTANCE_RECORD_BYTES);
        list->records.push_back(at);
    }
    const int32_t id = ++g_World.lastInstanceId;
    uint8_t* record = list->storage.get() + count * ROOM_INSTANCE_RECORD_BYTES;
    PutI32(record + 0, static_cast<int32_t>(x));
    PutI32(record + 4, static_cast<int32_t>(y));
    PutI32(record + 8, objectIndex);
    PutI32(record + 12, id);
    PutI32(record + 16, -1);  // no creation code
    PutF32(record + 20, 1.0f);
    PutF32(record + 24, 1.0f);
    PutF32(record + 28, 1.0f);
    PutI32(record + 32, 0);
    PutI32(record + 36, -1);  // white, alpha 1
    PutF32(record + 40, 0.0f);
    PutI32(record + 44, -1);  // no pre-create code
    list->records.push_back(record);
    room->creationList = std::move(list);
    // Copies of the room read this field to know that it has instances.
    if (room->record != nullptr) PutI32(room->record + FIELD_INSTANCES, 1);
    return id;
}

KILN_BUILTIN(room_instance_add)
{
    if (!Builtin_CheckArgCount(argc, 4)) return;
    CRoom* room = Room_Data(VTGetInt32(args, 0));
    Result_SetReal(result, room != nullptr
                       ? AddInstanceRecord(room, VTGetFloat(args, 1), VTGetFloat(args, 2), VTGetInt32(args, 3))
                       : -1);
}

KILN_BUILTIN(room_instance_clear) { Builtin_CheckArgCount(argc, 1); }

// The template of argument 0 once the call gave `need` arguments; null
// otherwise.
CRoom* TemplateArg(int argc, RValue* args, int need)
{
    if (!Builtin_CheckArgCount(argc, need)) return nullptr;
    return Room_Data(VTGetInt32(args, 0));
}

KILN_BUILTIN(room_set_width)
{
    if (CRoom* room = TemplateArg(argc, args, 2)) room->width = VTGetInt32(args, 1);
}

KILN_BUILTIN(room_set_height)
{
    if (CRoom* room = TemplateArg(argc, args, 2)) room->height = VTGetInt32(args, 1);
}

KILN_BUILTIN(room_set_caption)
{
    if (CRoom* room = TemplateArg(argc, args, 2)) room->caption = VTGetString(args, 1);
}

KILN_BUILTIN(room_set_persistent)
{
    if (CRoom* room = TemplateArg(argc, args, 2)) room->persistent = VTGetBool(args, 1);
}

KILN_BUILTIN(room_set_background_colour)
{
    CRoom* room = TemplateArg(argc, args, 3);
    if (room == nullptr) return;
    room->colour = static_cast<uint32_t>(VTGetInt32(args, 1));
    room->showColour = VTGetBool(args, 2);
}

KILN_BUILTIN(room_set_view_enabled)
{
    if (CRoom* room = TemplateArg(argc, args, 2)) room->viewsEnabled = VTGetBool(args, 1);
}

// The view of argument 1 of the room, or null: views are 0..7, read
// unsigned so that negative numbers are bad too.
CView* ViewArg(CRoom* room, RValue* args)
{
    if (room == nullptr) return nullptr;
    const auto view = static_cast<uint32_t>(VTGetInt32(args, 1));
    return view < ROOM_VIEW_COUNT ? &room->views[view] : nullptr;
}

KILN_BUILTIN(room_set_viewport)
{
    CView* view = ViewArg(TemplateArg(argc, args, 7), args);
    if (view == nullptr) return;
    view->visible = VTGetBool(args, 2);
    view->xport = VTGetInt32(args, 3);
    view->yport = VTGetInt32(args, 4);
    view->wport = VTGetInt32(args, 5);
    view->hport = VTGetInt32(args, 6);
}

KILN_BUILTIN(room_get_viewport)
{
    const CView* view = ViewArg(TemplateArg(argc, args, 2), args);
    RValue port;
    if (view == nullptr)
        Array_CreateReals(&port, 5, 0.0, 0.0, 0.0, 0.0, 0.0);
    else
        Array_CreateReals(&port, 5, view->visible ? 1.0 : 0.0, double(view->xport), double(view->yport),
                          double(view->wport), double(view->hport));
    Result_Set(result, port);
}

KILN_BUILTIN(room_get_camera)
{
    const CView* view = ViewArg(TemplateArg(argc, args, 2), args);
    Result_SetReal(result, view != nullptr ? view->cameraId : -1);
}

KILN_BUILTIN(room_set_camera)
{
    if (CView* view = ViewArg(TemplateArg(argc, args, 3), args)) view->cameraId = VTGetInt32(args, 2);
}

const BuiltinRow kRoomBuiltins[] = {
    {"room_goto", room_goto, 1},
    {"room_goto_previous", room_goto_previous, 0},
    {"room_goto_next", room_goto_next, 0},
    {"room_previous", room_previous, 1},
    {"room_next", room_next, 1},
    {"room_restart", room_restart, 0},
    {"transition_define", transition_define, 2},
    {"transition_exists", transition_exists, 1},
    {"room_exists", room_exists, 1},
    {"room_get_name", room_get_name, 1},
    {"room_set_width", room_set_width, 2},
    {"room_set_height", room_set_height, 2},
    {"room_set_caption", room_set_caption, 2},
    {"room_set_persistent", room_set_persistent, 2},
    {"room_set_background_color", room_set_background_colour, 3},
    {"room_set_background_colour", room_set_background_colour, 3},
    {"room_set_viewport", room_set_viewport, 7},
    {"room_get_viewport", room_get_viewport, 2},
    {"room_set_view_enabled", room_set_view_enabled, 2},
    {"room_add", room_add, 0},
    {"room_duplicate", room_duplicate, 1},
    {"room_assign", room_assign, 2},
    {"room_instance_add", room_instance_add, 4},
    {"room_instance_clear", room_instance_clear, 1},
    {"room_get_camera", room_get_camera, 2},
    {"room_set_camera", room_set_camera, 3},
};

}  // namespace

void InitRoomFunctions() { Builtin_AddRows(kRoomBuiltins); }
