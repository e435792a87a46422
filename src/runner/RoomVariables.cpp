// The global builtin variables of the current room: its instances, size,
// caption, speed and persistence, its eight legacy backgrounds and eight
// views. Without a room the reads give -1 (a background's size 0, a view's
// camera 0) and the writes do nothing, except that view writes still mark
// the view state dirty.
#include "runner/BuiltinVariables.h"

#include "core/Array.h"
#include "core/GameRules.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsView.h"
#include "rooms/Room.h"
#include "runner/FrameLoop.h"
#include "runner/Instance.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"
#include "sprites/Background.h"

namespace {

using Getter = bool (*)(CInstance*, int32_t, RValue*);
using Setter = bool (*)(CInstance*, int32_t, RValue*);

// Frees what out held before storing the real number; always reports success.
bool Out(RValue* out, double d)
{
    RValue_Free(out);
    *out = RValue_Real(d);
    return true;
}
double Real(const RValue* value) { return BuiltinVariable_Real(value); }
int32_t Rounded(const RValue* value) { return BuiltinVariable_Round(Real(value)); }
// Compares the rounded integer with 0.5, so only values that round to 1 or more give true; a value
// rounding to 0 or below gives false.
bool RoundedFlag(const RValue* value) { return Rounded(value) > 0.5; }

// ---------------------------------------------------------------- instances

bool GV_InstanceCount(CInstance*, int32_t, RValue* out) { return Out(out, Run_Room ? Run_Room->active.count : -1); }

// The id of the n-th instance of the active list; -4 (no instance) past its end.
bool GV_InstanceId(CInstance*, int32_t index, RValue* out)
{
    // -4 is the value given when there is no instance.
    constexpr int32_t kNoone = -4;
    if (Run_Room == nullptr) return Out(out, kNoone);
    // A read without an array index gives the first instance.
    const int32_t n = index == ARRAY_INDEX_NONE ? 0 : index;
    // Bounds are checked against the list's count before walking.
    if (n < 0 || n >= Run_Room->active.count) return Out(out, kNoone);
    const CInstance* instance = Run_Room->active.first;
    // Walks n links from the head, so the cost grows with the index.
    for (int32_t i = 0; i < n && instance != nullptr; ++i)
        instance = instance->roomNext;
    // A list shorter than its count still gives -4 rather than a null read.
    return Out(out, instance != nullptr ? instance->id : kNoone);
}

// ---------------------------------------------------------------- room settings

bool GV_RoomWidth(CInstance*, int32_t, RValue* out) { return Out(out, Run_Room ? Run_Room->width : -1); }
// The value is rounded even without a room; the write is then dropped, and the setter still
// reports success.
bool SV_RoomWidth(CInstance*, int32_t, RValue* value)
{
    const int32_t width = Rounded(value);
    if (Run_Room != nullptr) Run_Room->width = width;
    return true;
}
bool GV_RoomHeight(CInstance*, int32_t, RValue* out) { return Out(out, Run_Room ? Run_Room->height : -1); }
bool SV_RoomHeight(CInstance*, int32_t, RValue* value)
{
    const int32_t height = Rounded(value);
    if (Run_Room != nullptr) Run_Room->height = height;
    return true;
}
bool GV_RoomCaption(CInstance*, int32_t, RValue* out)
{
    // An unset caption reads as an empty string, like no room.
    const char* caption = Run_Room != nullptr && Run_Room->caption ? Run_Room->caption->c_str() : "";
    RValue_SetString(out, caption);
    return true;
}
// A string becomes the caption; any other value leaves the room without one.
bool SV_RoomCaption(CInstance*, int32_t, RValue* value)
{
    if (Run_Room == nullptr) return true;
    if (value->Kind() == KIND_STRING)
        Run_Room->caption = RValue_GetCString(value);
    else
        Run_Room->caption.reset();
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* out)
{
    // Under the newer rules, room_speed reads the frame timer's rate, not the room's field.
    if (g_NewerRules) return Out(out, g_FrameTimer.GetFPS());
    return Out(out, Run_Room ? Run_Room->speed : -1);
}
// A speed of 0.5 up to 1 passes the check (it rounds to 1) but would
// truncate to 0: such a room runs at 1.
bool SV_RoomSpeed(CInstance*, int32_t, RValue* value)
{
    // A value rounding below 1, such as 0.4 or any negative, raises the runtime error and the
    // setter fails.
    const double speed = Real(value);
    if (BuiltinVariable_Round(speed) < 1) {
        RuntimeError("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (g_NewerRules)
        g_FrameTimer.SetRate(speed);
    else if (Run_Room != nullptr)
        Run_Room->speed = std::max(1, Double_ToInt32(speed));
    return true;
}
bool GV_RoomPersistent(CInstance*, int32_t, RValue* out)
{
    // Reads 1 or 0, and -1 without a room.
    return Out(out, Run_Room ? (Run_Room->persistent ? 1 : 0) : -1);
}
bool SV_RoomPersistent(CInstance*, int32_t, RValue* value)
{
    const bool persistent = RoundedFlag(value);
    if (Run_Room != nullptr) Run_Room->persistent = persistent;
    return true;
}

// ---------------------------------------------------------------- field kinds
//
// A field of the room, of one of its backgrounds or of one of its views,
// read and written by its kind: a flag (rounded value above 0.5), an int32
// (rounded), a colour word (rounded) or a float (stored as it is).

double Read(bool b) { return b ? 1 : 0; }
double Read(int32_t n) { return n; }
// A colour word is read as signed, so 0x80000000 reads as -2147483648.
double Read(uint32_t n) { return static_cast<int32_t>(n); }
double Read(float f) { return f; }
void Write(bool& field, const RValue* value) { field = RoundedFlag(value); }
void Write(int32_t& field, const RValue* value) { field = Rounded(value); }
// The rounded integer is reinterpreted, so writing -1 stores 0xFFFFFFFF.
void Write(uint32_t& field, const RValue* value) { field = static_cast<uint32_t>(Rounded(value)); }
// Floats take the value unrounded, narrowed from double.
void Write(float& field, const RValue* value) { field = static_cast<float>(Real(value)); }

// F is a pointer to a member of CRoom; the Read overload is chosen by that member's type.
template <auto F>
bool GV_RoomField(CInstance*, int32_t, RValue* out)
{
    return Out(out, Run_Room ? Read(Run_Room->*F) : -1);
}
template <auto F>
bool SV_RoomField(CInstance*, int32_t, RValue* value)
{
    if (Run_Room != nullptr) Write(Run_Room->*F, value);
    return true;
}

CRoomBackground* Background(int32_t index)
{
    // The element index goes through BuiltinVariable_Element with the slot count; without a room
    // there is no slot.
    return Run_Room ? &Run_Room->backgrounds[BuiltinVariable_Element(index, ROOM_BACKGROUND_COUNT)] : nullptr;
}
template <auto F>
bool GV_BackgroundField(CInstance*, int32_t index, RValue* out)
{
    const CRoomBackground* background = Background(index);
    // Reads -1 without a room, like the room fields.
    return Out(out, background ? Read(background->*F) : -1);
}
template <auto F>
bool SV_BackgroundField(CInstance*, int32_t index, RValue* value)
{
    if (CRoomBackground* background = Background(index)) Write(background->*F, value);
    return true;
}
// The size of the background asset the slot names; 0 when none.
template <int32_t CBackground::*F>
bool GV_BackgroundSize(CInstance*, int32_t index, RValue* out)
{
    const CRoomBackground* slot = Background(index);
    // An index naming no background asset reads as 0, and so does the absence of a room.
    const CBackground* background = slot && Background_Exists(slot->index) ? Background_Data(slot->index) : nullptr;
    return Out(out, background ? background->*F : 0);
}

CView* View(int32_t index)
{
    // Views use the same element mapping as backgrounds, with the view count.
    return Run_Room ? &Run_Room->views[BuiltinVariable_Element(index, ROOM_VIEW_COUNT)] : nullptr;
}
template <auto F>
bool GV_ViewField(CInstance*, int32_t index, RValue* out)
{
    const CView* view = View(index);
    return Out(out, view ? Read(view->*F) : -1);
}
// Rows marked Dirty tell the view state after the write, room or not.
template <auto F, bool Dirty>
bool SV_ViewField(CInstance*, int32_t index, RValue* value)
{
    if (CView* view = View(index)) Write(view->*F, value);
    // Dirty is fixed per row at compile time; the mark is set even when no room took the write.
    if (Dirty) GR_SetViewDirty();
    return true;
}
bool GV_ViewCamera(CInstance*, int32_t index, RValue* out)
{
    const CView* view = View(index);
    // The camera reads as 0 without a room, not -1.
    return Out(out, view ? view->cameraId : 0);
}
// The current view is asked of the graphics module, but only while a room exists.
bool GV_ViewCurrent(CInstance*, int32_t, RValue* out) { return Out(out, Run_Room ? GR_GetCurrentView() : -1); }

// A row with a null setter registers a read-only variable.
struct Row {
    const char* name;
    Getter get;
    Setter set;
};

// From instance_count to view_camera, in slot order.
const Row kRoomVariables[] = {
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GV_RoomWidth, SV_RoomWidth},
    {"room_height", GV_RoomHeight, SV_RoomHeight},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
    {"background_color", GV_RoomField<&CRoom::colour>, SV_RoomField<&CRoom::colour>},
    {"background_showcolor", GV_RoomField<&CRoom::showColour>, SV_RoomField<&CRoom::showColour>},
    {"background_colour", GV_RoomField<&CRoom::colour>, SV_RoomField<&CRoom::colour>},
    {"background_showcolour", GV_RoomField<&CRoom::showColour>, SV_RoomField<&CRoom::showColour>},
    {"background_visible", GV_BackgroundField<&CRoomBackground::visible>,
     SV_BackgroundField<&CRoomBackground::visible>},
    {"background_foreground", GV_BackgroundField<&CRoomBackground::foreground>,
     SV_BackgroundField<&CRoomBackground::foreground>},
    {"background_index", GV_BackgroundField<&CRoomBackground::index>, SV_BackgroundField<&CRoomBackground::index>},
    {"background_x", GV_BackgroundField<&CRoomBackground::x>, SV_BackgroundField<&CRoomBackground::x>},
    {"background_y", GV_BackgroundField<&CRoomBackground::y>, SV_BackgroundField<&CRoomBackground::y>},
    {"background_width", GV_BackgroundSize<&CBackground::width>, nullptr},
    {"background_height", GV_BackgroundSize<&CBackground::height>, nullptr},
    {"background_htiled", GV_BackgroundField<&CRoomBackground::htiled>, SV_BackgroundField<&CRoomBackground::htiled>},
    {"background_vtiled", GV_BackgroundField<&CRoomBackground::vtiled>, SV_BackgroundField<&CRoomBackground::vtiled>},
    {"background_xscale", GV_BackgroundField<&CRoomBackground::xscale>, SV_BackgroundField<&CRoomBackground::xscale>},
    {"background_yscale", GV_BackgroundField<&CRoomBackground::yscale>, SV_BackgroundField<&CRoomBackground::yscale>},
    {"background_hspeed", GV_BackgroundField<&CRoomBackground::hspeed>, SV_BackgroundField<&CRoomBackground::hspeed>},
    {"background_vspeed", GV_BackgroundField<&CRoomBackground::vspeed>, SV_BackgroundField<&CRoomBackground::vspeed>},
    {"background_blend", GV_BackgroundField<&CRoomBackground::blend>, SV_BackgroundField<&CRoomBackground::blend>},
    {"background_alpha", GV_BackgroundField<&CRoomBackground::alpha>, SV_BackgroundField<&CRoomBackground::alpha>},
    {"view_enabled", GV_RoomField<&CRoom::viewsEnabled>, SV_RoomField<&CRoom::viewsEnabled>},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", GV_ViewField<&CView::visible>, SV_ViewField<&CView::visible, false>},
    {"view_xview", GV_ViewField<&CView::xview>, SV_ViewField<&CView::xview, true>},
    {"view_yview", GV_ViewField<&CView::yview>, SV_ViewField<&CView::yview, true>},
    {"view_wview", GV_ViewField<&CView::wview>, SV_ViewField<&CView::wview, true>},
    {"view_hview", GV_ViewField<&CView::hview>, SV_ViewField<&CView::hview, true>},
    {"view_xport", GV_ViewField<&CView::xport>, SV_ViewField<&CView::xport, true>},
    {"view_yport", GV_ViewField<&CView::yport>, SV_ViewField<&CView::yport, true>},
    {"view_wport", GV_ViewField<&CView::wport>, SV_ViewField<&CView::wport, true>},
    {"view_hport", GV_ViewField<&CView::hport>, SV_ViewField<&CView::hport, true>},
    {"view_angle", GV_ViewField<&CView::angle>, SV_ViewField<&CView::angle, true>},
    {"view_hborder", GV_ViewField<&CView::hborder>, SV_ViewField<&CView::hborder, false>},
    {"view_vborder", GV_ViewField<&CView::vborder>, SV_ViewField<&CView::vborder, false>},
    {"view_hspeed", GV_ViewField<&CView::hspeed>, SV_ViewField<&CView::hspeed, false>},
    {"view_vspeed", GV_ViewField<&CView::vspeed>, SV_ViewField<&CView::vspeed, false>},
    {"view_object", GV_ViewField<&CView::object>, SV_ViewField<&CView::object, false>},
    {"view_surface_id", GV_ViewField<&CView::surfaceId>, SV_ViewField<&CView::surfaceId, false>},
    {"view_camera", GV_ViewCamera, SV_ViewField<&CView::cameraId, false>},
};

}  // namespace

void Variable_BuiltIn_InitRoomGlobals()
{
    // Registers the rows in table order.
    for (const Row& row : kRoomVariables)
        Variable_BuiltIn_Add(row.name, row.get, row.set, false);
}
