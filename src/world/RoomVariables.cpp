// The global builtin variables of the current room: its instances, size,
// caption, speed and persistence, its eight legacy backgrounds and eight
// views. Without a room the reads give -1 (a background's size 0, a view's
// camera 0) and the writes do nothing, except that view writes still mark
// the view state dirty.
#include "world/BuiltinVariables.h"

#include "core/Array.h"
#include "core/GameRules.h"
#include "core/Timing.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsView.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"
#include "sprites/Background.h"

namespace {

bool Out(RValue* out, double d) { return BuiltinVariable_OutReal(out, d); }
double Real(const RValue* value) { return BuiltinVariable_Real(value); }
int32_t Rounded(const RValue* value) { return BuiltinVariable_Round(Real(value)); }
bool RoundedFlag(const RValue* value) { return Rounded(value) > 0.5; }

// ---------------------------------------------------------------- instances

bool GV_InstanceCount(CInstance*, int32_t, RValue* out) { return Out(out, g_World.room ? g_World.room->active.count : -1); }

// The id of the n-th instance of the active list; -4 (no instance) past its end.
bool GV_InstanceId(CInstance*, int32_t index, RValue* out)
{
    constexpr int32_t kNoone = -4;
    if (g_World.room == nullptr) return Out(out, kNoone);
    const int32_t n = index == ARRAY_INDEX_NONE ? 0 : index;
    if (n < 0 || n >= g_World.room->active.count) return Out(out, kNoone);
    const CInstance* instance = g_World.room->active.first;
    for (int32_t i = 0; i < n && instance != nullptr; ++i)
        instance = instance->roomNext;
    return Out(out, instance != nullptr ? instance->id : kNoone);
}

// ---------------------------------------------------------------- room settings

bool GV_RoomCaption(CInstance*, int32_t, RValue* out)
{
    const char* caption = g_World.room != nullptr && g_World.room->caption ? g_World.room->caption->c_str() : "";
    RValue_SetString(out, caption);
    return true;
}
// A string becomes the caption; any other value leaves the room without one.
bool SV_RoomCaption(CInstance*, int32_t, RValue* value)
{
    if (g_World.room == nullptr) return true;
    if (value->Kind() == KIND_STRING)
        g_World.room->caption = RValue_GetCString(value);
    else
        g_World.room->caption.reset();
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* out)
{
    if (g_NewerRules) return Out(out, g_FrameTimer.GetFPS());
    return Out(out, g_World.room ? g_World.room->speed : -1);
}
// A speed above 0.5 and below 1 passes the check (it rounds to 1) but would
// truncate to 0: such a room runs at 1.
bool SV_RoomSpeed(CInstance*, int32_t, RValue* value)
{
    const double speed = Real(value);
    if (BuiltinVariable_Round(speed) < 1) {
        RuntimeError("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (g_NewerRules)
        g_FrameTimer.SetRate(speed);
    else if (g_World.room != nullptr)
        g_World.room->speed = std::max(1, Double_ToInt32(speed));
    return true;
}

// ---------------------------------------------------------------- field kinds
//
// A field of the room, of one of its backgrounds or of one of its views,
// read and written by its kind: a flag (rounded value above 0.5), an int32
// (rounded), a colour word (rounded) or a float (stored as it is).

double Read(bool b) { return b ? 1 : 0; }
double Read(int32_t n) { return n; }
double Read(uint32_t n) { return static_cast<int32_t>(n); }
double Read(float f) { return f; }
void Write(bool& field, const RValue* value) { field = RoundedFlag(value); }
void Write(int32_t& field, const RValue* value) { field = Rounded(value); }
void Write(uint32_t& field, const RValue* value) { field = static_cast<uint32_t>(Rounded(value)); }
void Write(float& field, const RValue* value) { field = static_cast<float>(Real(value)); }

// The record a row reads: the room itself, or the background or view the
// index selects (out of range: the first); null without a room.
CRoom* RoomRecord(int32_t) { return g_World.room; }
CRoomBackground* Background(int32_t index)
{
    return g_World.room ? &g_World.room->backgrounds[BuiltinVariable_Element(index, ROOM_BACKGROUND_COUNT)] : nullptr;
}
CView* View(int32_t index)
{
    return g_World.room ? &g_World.room->views[BuiltinVariable_Element(index, ROOM_VIEW_COUNT)] : nullptr;
}

template <auto Record, auto F>
bool GV_Field(CInstance*, int32_t index, RValue* out)
{
    const auto* record = Record(index);
    return Out(out, record ? Read(record->*F) : -1);
}
// Rows marked Dirty tell the view state after the write, room or not.
template <auto Record, auto F, bool Dirty = false>
bool SV_Field(CInstance*, int32_t index, RValue* value)
{
    if (auto* record = Record(index)) Write(record->*F, value);
    if (Dirty) GR_SetViewDirty();
    return true;
}

// The size of the background asset the slot names; 0 when none.
template <int32_t CBackground::*F>
bool GV_BackgroundSize(CInstance*, int32_t index, RValue* out)
{
    const CRoomBackground* slot = Background(index);
    const CBackground* background = slot && Background_Exists(slot->index) ? Background_Data(slot->index) : nullptr;
    return Out(out, background ? background->*F : 0);
}

bool GV_ViewCamera(CInstance*, int32_t index, RValue* out)
{
    const CView* view = View(index);
    return Out(out, view ? view->cameraId : 0);
}
bool GV_ViewCurrent(CInstance*, int32_t, RValue* out) { return Out(out, g_World.room ? GR_GetCurrentView() : -1); }

using Row = BuiltinVariableRow;

// From instance_count to view_camera, in slot order.
const Row kRoomVariables[] = {
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GV_Field<RoomRecord, &CRoom::width>, SV_Field<RoomRecord, &CRoom::width>},
    {"room_height", GV_Field<RoomRecord, &CRoom::height>, SV_Field<RoomRecord, &CRoom::height>},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GV_Field<RoomRecord, &CRoom::persistent>, SV_Field<RoomRecord, &CRoom::persistent>},
    {"background_color", GV_Field<RoomRecord, &CRoom::colour>, SV_Field<RoomRecord, &CRoom::colour>},
    {"background_showcolor", GV_Field<RoomRecord, &CRoom::showColour>, SV_Field<RoomRecord, &CRoom::showColour>},
    {"background_colour", GV_Field<RoomRecord, &CRoom::colour>, SV_Field<RoomRecord, &CRoom::colour>},
    {"background_showcolour", GV_Field<RoomRecord, &CRoom::showColour>, SV_Field<RoomRecord, &CRoom::showColour>},
    {"background_visible", GV_Field<Background, &CRoomBackground::visible>,
     SV_Field<Background, &CRoomBackground::visible>},
    {"background_foreground", GV_Field<Background, &CRoomBackground::foreground>,
     SV_Field<Background, &CRoomBackground::foreground>},
    {"background_index", GV_Field<Background, &CRoomBackground::index>, SV_Field<Background, &CRoomBackground::index>},
    {"background_x", GV_Field<Background, &CRoomBackground::x>, SV_Field<Background, &CRoomBackground::x>},
    {"background_y", GV_Field<Background, &CRoomBackground::y>, SV_Field<Background, &CRoomBackground::y>},
    {"background_width", GV_BackgroundSize<&CBackground::width>, nullptr},
    {"background_height", GV_BackgroundSize<&CBackground::height>, nullptr},
    {"background_htiled", GV_Field<Background, &CRoomBackground::htiled>,
     SV_Field<Background, &CRoomBackground::htiled>},
    {"background_vtiled", GV_Field<Background, &CRoomBackground::vtiled>,
     SV_Field<Background, &CRoomBackground::vtiled>},
    {"background_xscale", GV_Field<Background, &CRoomBackground::xscale>,
     SV_Field<Background, &CRoomBackground::xscale>},
    {"background_yscale", GV_Field<Background, &CRoomBackground::yscale>,
     SV_Field<Background, &CRoomBackground::yscale>},
    {"background_hspeed", GV_Field<Background, &CRoomBackground::hspeed>,
     SV_Field<Background, &CRoomBackground::hspeed>},
    {"background_vspeed", GV_Field<Background, &CRoomBackground::vspeed>,
     SV_Field<Background, &CRoomBackground::vspeed>},
    {"background_blend", GV_Field<Background, &CRoomBackground::blend>, SV_Field<Background, &CRoomBackground::blend>},
    {"background_alpha", GV_Field<Background, &CRoomBackground::alpha>, SV_Field<Background, &CRoomBackground::alpha>},
    {"view_enabled", GV_Field<RoomRecord, &CRoom::viewsEnabled>, SV_Field<RoomRecord, &CRoom::viewsEnabled>},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", GV_Field<View, &CView::visible>, SV_Field<View, &CView::visible>},
    {"view_xview", GV_Field<View, &CView::xview>, SV_Field<View, &CView::xview, true>},
    {"view_yview", GV_Field<View, &CView::yview>, SV_Field<View, &CView::yview, true>},
    {"view_wview", GV_Field<View, &CView::wview>, SV_Field<View, &CView::wview, true>},
    {"view_hview", GV_Field<View, &CView::hview>, SV_Field<View, &CView::hview, true>},
    {"view_xport", GV_Field<View, &CView::xport>, SV_Field<View, &CView::xport, true>},
    {"view_yport", GV_Field<View, &CView::yport>, SV_Field<View, &CView::yport, true>},
    {"view_wport", GV_Field<View, &CView::wport>, SV_Field<View, &CView::wport, true>},
    {"view_hport", GV_Field<View, &CView::hport>, SV_Field<View, &CView::hport, true>},
    {"view_angle", GV_Field<View, &CView::angle>, SV_Field<View, &CView::angle, true>},
    {"view_hborder", GV_Field<View, &CView::hborder>, SV_Field<View, &CView::hborder>},
    {"view_vborder", GV_Field<View, &CView::vborder>, SV_Field<View, &CView::vborder>},
    {"view_hspeed", GV_Field<View, &CView::hspeed>, SV_Field<View, &CView::hspeed>},
    {"view_vspeed", GV_Field<View, &CView::vspeed>, SV_Field<View, &CView::vspeed>},
    {"view_object", GV_Field<View, &CView::object>, SV_Field<View, &CView::object>},
    {"view_surface_id", GV_Field<View, &CView::surfaceId>, SV_Field<View, &CView::surfaceId>},
    {"view_camera", GV_ViewCamera, SV_Field<View, &CView::cameraId>},
};

}  // namespace

void Variable_BuiltIn_InitRoomGlobals() { Variable_BuiltIn_AddRows(kRoomVariables); }
