// Drawing the running room into the current render target for one view: the
// room's clear, Draw Begin, every visible layer from back to front (its
// effect's begin and end, shader, begin and end scripts, and its elements by
// kind) and Draw End. A room without layers is drawn the legacy way: legacy
// backgrounds, then instances, legacy tiles and particle systems merged by
// depth, then the foreground backgrounds. The other draw events (Pre-Draw,
// Post-Draw, the GUI events) are dispatched layer by layer.
//
// The frame's order of views, surfaces and passes is in world/FrameDraw.h.
// Main thread only.
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CLayer;
class CLayerBackgroundElement;
class CRoom;

// The culling rectangle: left, top, right and bottom in room units.
struct CullRect {
    float left, top, right, bottom;
};

// While set, every layer is drawn at the forced depth instead of its own.
extern bool g_LayerForceDepth;
extern float g_LayerForcedDepth;

void DrawTheRoom(const CullRect& rect);
void Layers_DrawAll(const CullRect& rect);
void Layers_DrawBackgroundElement(const CullRect& rect, CLayer* layer, CLayerBackgroundElement* element);
// Rooms without layers: instances, legacy tiles and particle systems merged
// by depth, or (without tiles) instances and particle systems.
void DrawLegacyDepthOrdered(const CullRect& rect);
void DrawInstancesAndParticles();

// One draw event through the layers. The second clears the target with the
// colour just before the first event it performs when asked to, and answers
// whether it did.
void Layers_DispatchDrawEvent(const CullRect& rect, int32_t type, int32_t number);
bool Layers_DispatchDrawEventWithClear(const CullRect& rect, int32_t type, int32_t number, bool clear, uint32_t colour);

// A layer's begin or end script with event_object reading the layer id and
// event_type and event_number the event being drawn.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number);
// The layer effect's method of that name, called with the layer id.
void Layer_CallEffectEvent(CLayer* layer, const char* method, int32_t type, int32_t number);
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);

// Registers the cameras with the graphics layer's surface targets and window
// views.
void RoomDraw_InstallHooks();
