/*
 * Draws the running room for one view and sends its draw events. Each entry point first stores the
 * cull rectangle in the view state. A room with layers is drawn layer by layer from the tail. Each
 * visible layer runs its effect, shader and script begin steps, then its elements, then the end
 * steps in mirrored order. A room without layers draws its legacy backgrounds, then instances,
 * tiles and particles merged by depth, then its foreground backgrounds. Draw events reach the
 * instances either through the active list or through each layer's leading instance elements.
 */
#include "world/RoomDraw.h"

#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/Shader.h"
#include "graphics/VertexBuilder.h"
#include "particles/Particles.h"
#include "world/CameraManager.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/PerformEvent.h"
#include "world/Effects.h"
#include "world/RoomServices.h"
#include "world/SequenceDraw.h"
#include "world/TilemapDraw.h"
#include "script/Function.h"
#include "script/Script.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cstring>

// While true, LayerDepth gives every layer g_LayerForcedDepth instead of its own depth, both for
// drawing and for draw events; RoomDraw_WriteState saves both values.
bool g_LayerForceDepth = false;
float g_LayerForcedDepth = 0.0f;

namespace {

// Event type and numbers passed to Layers_DispatchDrawEvent around the room draw; Layers_DrawAll
// runs layer begin and end steps with number 0.
constexpr int32_t kDrawEvent = 8;
constexpr int32_t kDrawBegin = 72;
constexpr int32_t kDrawEnd = 73;
// Drawn: visible; not marked for destruction, not deactivated, not drawn by a sequence.
constexpr uint32_t kDrawMask = 0x10013;
// The same test as kDrawMask without the 0x10000 bit, used where there are no layers and for
// deciding who receives draw events.
constexpr uint32_t kLegacyDrawMask = 0x13;
constexpr uint32_t kVisible = 0x10;
constexpr uint32_t kDeactivated = 0x2;
// A particle depth at or below this means no particle depths are left to draw.
constexpr float kNoParticles = -1e8f;


// Besides copying the bounds, the view is marked dirty so the graphics side picks up the new
// rectangle.
void SetCullRect(const CullRect& r)
{
    ViewState& v = g_ViewState;
    v.boundsLeft = r.left;
    v.boundsTop = r.top;
    v.boundsRight = r.right;
    v.boundsBottom = r.bottom;
    GR_SetViewDirty();
}

// Rectangle overlap test that takes min and max of each edge pair, so negative sizes from mirrored
// scales still work: x=10 with width -20 spans -10..10.
bool Meets(const CullRect& r, float x, float y, float width, float height)
{
    const float x2 = x + width, y2 = y + height;
    return std::min(x, x2) <= r.right && std::max(x, x2) >= r.left && std::min(y, y2) <= r.bottom &&
        std::max(y, y2) >= r.top;
}

float LayerDepth(const CLayer* layer) { return g_LayerForceDepth ? g_LayerForcedDepth : float(layer->depth); }

// True only when the visible bit is set and every other bit of the mask is clear.
bool Drawable(const CInstance* instance, uint32_t mask) { return (instance->instanceFlags & mask) == kVisible; }

bool Deactivated(const CInstance* instance) { return (instance->instanceFlags & kDeactivated) != 0; }

// The part of frame 0 of a sprite that a legacy tile or a tile element shows.
void DrawSpriteTile(const CullRect& rect, int32_t spriteIndex, float x, float y, int32_t left, int32_t top,
                    int32_t width, int32_t height, float xscale, float yscale, uint32_t blend, float alpha)
{
    CSprite* sprite = Sprite_Data(spriteIndex);
    // Off-screen tiles are culled here, before any drawing call.
    if (sprite == nullptr || !Meets(rect, x, y, float(width) * xscale, float(height) * yscale)) return;
    sprite->DrawPart(0, float(left), float(top), float(width), float(height), x, y, xscale, yscale, blend, alpha);
}

// A layer's effect host, when its effect is active this step.
VTObjectBase* EffectHost(const CLayer* layer)
{
    if (!layer->effectActive) return nullptr;
    return EffectInstance_GetHost(layer->effect);
}

// Begin order is effect event, shader, layer script; EndLayer runs these in reverse, so the
// script's drawing happens under the layer's shader.
void BeginLayer(CLayer* layer, int32_t type, int32_t number)
{
    Layer_CallEffectEvent(layer, "layer_begin", type, number);
    Layer_SetShader(layer->shaderID);
    Layer_RunScript(layer->id, layer->beginScript, type, number);
}

void EndLayer(CLayer* layer, int32_t type, int32_t number)
{
    Layer_RunScript(layer->id, layer->endScript, type, number);
    Layer_ResetShader(layer->shaderID);
    Layer_CallEffectEvent(layer, "layer_end", type, number);
}

void DrawElements(const CullRect& rect, CLayer* layer)
{
    // Elements are drawn in list order from the head, so earlier elements end up underneath later
    // ones at the same draw depth.
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        switch (e->kind) {
        case LAYER_ELEMENT_BACKGROUND:
            Layers_DrawBackgroundElement(rect, layer, static_cast<CLayerBackgroundElement*>(e));
            break;
        case LAYER_ELEMENT_INSTANCE: {
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            // An element whose instance pointer is null is skipped, not treated as the end of the
            // layer.
            if (instance == nullptr) break;
            // Deactivated instances are kept at the layer's tail.
            if (Deactivated(instance)) return;
            // This is a return rather than a break: nothing after the first deactivated instance
            // on the layer is drawn, including non-instance elements.
            if (Drawable(instance, kDrawMask)) Room_DrawInstance(instance);
            break;
        }
        case LAYER_ELEMENT_OLD_TILEMAP: {
            auto* tiles = static_cast<CLayerOldTilemapElement*>(e);
            // Legacy tiles live in blocks, each holding `used` tiles; positions are relative to
            // the layer's scrolled x and y.
            for (CLayerTileBlock* block = tiles->blocksHead; block != nullptr; block = block->next)
                for (int32_t i = 0; i < block->used; ++i) {
                    const CRoomTile& t = block->tiles[i];
                    if (!t.visible) continue;
                    DrawSpriteTile(rect, t.background, layer->x + t.x, layer->y + t.y, t.left, t.top, t.width, t.height,
                                   t.xscale, t.yscale, t.blend, t.alpha);
                }
            break;
        }
        case LAYER_ELEMENT_SPRITE: {
            auto* s = static_cast<CLayerSpriteElement*>(e);
            if (CSprite* sprite = Sprite_Data(s->sprite))
                sprite->Draw(s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale, s->yscale, s->angle, s->blend,
                             s->alpha);
            break;
        }
        case LAYER_ELEMENT_TILEMAP:
            // Tilemap_Draw gets no extra offset; the layer is passed so it can apply the layer
            // position itself.
            Tilemap_Draw(rect, layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f);
            break;
        case LAYER_ELEMENT_PARTICLE_SYSTEM:
            ParticleSystem_DrawLayerElement(static_cast<CLayerParticleElement*>(e)->particleSystem);
            break;
        case LAYER_ELEMENT_TILE: {
            auto* t = static_cast<CLayerTileElement*>(e);
            if (t->visible)
                DrawSpriteTile(rect, t->sprite, t->x + layer->x, t->y + layer->y, t->left, t->top, t->width, t->height,
                               t->xscale, t->yscale, t->blend, t->alpha);
            break;
        }
        case LAYER_ELEMENT_SEQUENCE:
            Sequence_DrawElement(g_World.room, layer, static_cast<CLayerSequenceElement*>(e));
            break;
        default: break;
        }
    }
}

// The instance after this one in the walk from the tail of the active list.
CInstance* Deeper(const CInstance* instance) { return instance->roomPrev; }

// The next instance of the walk that is drawn, from `from` on.
CInstance* NextDrawn(CInstance* from)
{
    // Skips instances that fail the legacy draw test, following roomPrev; null when the walk runs
    // off the list.
    while (from != nullptr && !Drawable(from, kLegacyDrawMask))
        from = Deeper(from);
    return from;
}

// The next visible tile at or after index i.
int32_t NextTile(const CRoom* room, int32_t i)
{
    // Stops at the lesser of tileCount and the vector size, so the result can equal either bound
    // when no visible tile remains.
    while (i < room->tileCount && i < int32_t(room->tiles.size()) && !room->tiles[size_t(i)].visible)
        ++i;
    return i;
}

void DrawLegacyTile(const CullRect& rect, const CRoomTile& t)
{
    CBackground* background = Background_Data(t.background);
    if (background == nullptr || !Meets(rect, t.x, t.y, float(t.width) * t.xscale, float(t.height) * t.yscale)) return;
    background->DrawPart(float(t.left), float(t.top), float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale,
                         t.blend, t.alpha);
}

// Called twice per legacy draw, once for back and once for foreground backgrounds; each tiles
// across the whole cull rectangle.
void DrawLegacyBackgrounds(const CullRect& rect, const CRoom* room, bool foreground)
{
    for (const CRoomBackground& b : room->backgrounds) {
        if (!b.visible || b.foreground != foreground) continue;
        CBackground* background = Background_Data(b.index);
        if (background == nullptr) continue;
        background->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, b.blend, b.alpha);
    }
}

void PerformOn(CInstance* instance, int32_t type, int32_t number, bool clear, uint32_t colour, bool* cleared)
{
    // The clear happens at most once per dispatch, just before the first event that runs; *cleared
    // tells the caller whether it happened.
    if (clear && !*cleared) {
        Draw_Clear(colour);
        *cleared = true;
    }
    PerformInstanceEvent(instance, instance, type, number);
}

bool Receives(const CInstance* instance, int32_t type, int32_t number)
{
    return Drawable(instance, kLegacyDrawMask) && instance->object != nullptr &&
        instance->object->HasEvent(type, number);
}

}  // namespace

// ---------------------------------------------------------------- one view

void DrawTheRoom(const CullRect& rect)
{
    // The rectangle is set even when there is no room, so the view bounds always match this call.
    SetCullRect(rect);
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    if (room->showColour) {
        // Pending vertices are flushed first so they land on the target before it is cleared, not
        // after.
        VertexBuilder_Flush();
        // The room colour is forced fully opaque by setting its top byte.
        GR_D3D_Clear(room->colour | 0xFF000000u, 1.0f, 0, 7);
    } else if (room->clearDisplayBuffer) {
        VertexBuilder_Flush();
        GR_D3D_Clear(0, 1.0f, 0, 6);
    }
    Layers_DispatchDrawEvent(rect, kDrawEvent, kDrawBegin);
    if (room->layers.count > 0) {
        Layers_DrawAll(rect);
    } else {
        // Legacy layering by depth: backgrounds at 12000, the middle content capped at 11000,
        // foregrounds at -12000, then -13000 for anything drawn afterwards.
        GR_SetDrawDepth(12000.0f);
        DrawLegacyBackgrounds(rect, room, false);
        const float particles = ParticleSystem_GetMaxDepth();
        // Without tiles there is nothing to merge, so instances are drawn in list order,
        // interleaved with particles only when a particle depth exists.
        if (room->tileCount == 0 && room->active.count > 0) {
            if (particles > -1e9f) {
                DrawInstancesAndParticles();
            } else {
                for (CInstance* i = NextDrawn(room->active.last); i != nullptr; i = NextDrawn(Deeper(i)))
                    Room_DrawInstance(i);
            }
        } else {
            // Taken whenever there are tiles or no active instances; it also draws any particles.
            DrawLegacyDepthOrdered(rect);
        }
        GR_SetDrawDepth(-12000.0f);
        DrawLegacyBackgrounds(rect, room, true);
        GR_SetDrawDepth(-13000.0f);
    }
    Layers_DispatchDrawEvent(rect, kDrawEvent, kDrawEnd);
}

void Layers_DrawAll(const CullRect& rect)
{
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    // Invisible layers step to prev directly; for drawn layers the next layer is whatever
    // EndDrawingLayer returns.
    for (CLayer* layer = room->layers.tail; layer != nullptr;) {
        if (!layer->visible) {
            layer = layer->prev;
            continue;
        }
        GR_SetDrawDepth(LayerDepth(layer));
        CLayerManager::BeginDrawingLayer(layer);
        BeginLayer(layer, kDrawEvent, 0);
        DrawElements(rect, layer);
        EndLayer(layer, kDrawEvent, 0);
        layer = CLayerManager::EndDrawingLayer(room, layer);
    }
    // One flush after all layers so the last layer's batched vertices are submitted.
    VertexBuilder_Flush();
}

void Layers_DrawBackgroundElement(const CullRect& rect, CLayer* layer, CLayerBackgroundElement* element)
{
    const CLayerBackgroundData* d = element->data;
    if (d == nullptr || !d->visible) return;
    if (CSprite* sprite = Sprite_Data(d->sprite)) {
        float xscale = d->xscale, yscale = d->yscale;
        if (d->stretch && g_World.room != nullptr) {
            // Stretch scales the sprite to the room size, e.g. a 1024-wide room and a 256-wide
            // sprite give xscale 4, ignoring the element's own scale.
            xscale = float(g_World.room->width) / float(sprite->width);
            yscale = float(g_World.room->height) / float(sprite->height);
        }
        const int32_t ox = sprite->xOrigin, oy = sprite->yOrigin;
        // The sprite origin is zeroed for the tiled draw, so tiling starts at the layer position,
        // and restored afterwards because the sprite is shared.
        sprite->xOrigin = sprite->yOrigin = 0;
        sprite->DrawTiled(int32_t(d->imageIndex), layer->x, layer->y, xscale, yscale, d->htiled, d->vtiled, rect.left,
                          rect.top, rect.right - rect.left, rect.bottom - rect.top, uint32_t(d->blend), d->alpha);
        sprite->xOrigin = ox;
        sprite->yOrigin = oy;
        return;
    }
    // No sprite: the colour fills the whole target, whatever the view.
    float world[16], view[16], projection[16], identity[16];
    // Current matrices are saved so they can be restored after the quad is drawn with identity
    // matrices.
    GR_GetMatrix(MATRIX_WORLD, world);
    GR_GetMatrix(MATRIX_VIEW, view);
    GR_GetMatrix(MATRIX_PROJECTION, projection);
    Matrix_Identity(identity);
    // With all three matrices identity, corner coordinates are clip space, so -1..1 covers the
    // whole target.
    GR_SetMatrices(identity, identity, identity);
    GPUState_Push();
    GPUState_SetRenderState(GPU_RS_CULLMODE, 0);
    int32_t a = int32_t(d->alpha * 255.0f);
    // Alpha is scaled to 0..255 and clamped: 1.5 gives 382, then 255; -0.2 gives -51, then 0.
    a = a >= 256 ? 255 : std::max(a, 0);
    const uint32_t colour = uint32_t(d->blend) | (uint32_t(a) << 24);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // With a user shader, textured vertices on the white page are used, with UVs mapping -1..1 to
    // 0..1.
    if (GR_UserShaderActive()) {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(
            PRIM_TRIANGLESTRIP, GR_Texture_GetD3D(g_GraphicsTextureState.whitePage), LAYOUT_TEXTURED, 4));
        for (int i = 0; v != nullptr && i < 4; ++i)
            v[i] = VertexTextured{(corners[i][0] + 1.0f) / 2.0f,
                                  (corners[i][1] + 1.0f) / 2.0f,
                                  colour,
                                  corners[i][0],
                                  corners[i][1],
                                  1.0f};
    } else {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, nullptr, LAYOUT_COLOUR, 4));
        for (int i = 0; v != nullptr && i < 4; ++i)
            v[i] = VertexColour{corners[i][0], corners[i][1], 1.0f, colour};
    }
    // The flush must come before matrices and GPU state are restored, or the quad would be drawn
    // under the view's transforms.
    VertexBuilder_Flush();
    GR_SetMatrices(world, view, projection);
    GPUState_Pop();
}

// ---------------------------------------------------------------- rooms without layers

void DrawLegacyDepthOrdered(const CullRect& rect)
{
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    CInstance* instance = NextDrawn(room->active.last);
    int32_t tile = NextTile(room, 0);
    float p = ParticleSystem_GetMaxDepth();
    // Middle depths are capped at 11000 so nothing is placed behind the legacy backgrounds at
    // 12000.
    auto setDepth = [](float depth) { GR_SetDrawDepth(std::min(depth, 11000.0f)); };
    for (;;) {
        const bool haveInstance = instance != nullptr, haveTile = tile < room->tileCount;
        const bool haveParticles = p > kNoParticles;
        if (!haveInstance && !haveTile && !haveParticles) break;
        const float d = haveInstance ? instance->depth : 0.0f;
        const float t = haveTile ? room->tiles[size_t(tile)].depth : 0.0f;
        // Three descending streams are merged. Particles win only when strictly above the instance
        // and at least level with the tile; instances win ties with tiles. For p=50, d=50, t=50
        // the instance is drawn first.
        if (haveParticles && (!haveInstance || p > d) && (!haveTile || p >= t)) {
            setDepth(p);
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_GetNextDepthBelow(p);
        } else if (haveInstance && (!haveTile || t <= d)) {
            setDepth(d);
            // The next instance is read before this one draws, so the walk continues from the
            // links as they were.
            CInstance* next = NextDrawn(Deeper(instance));
            Room_DrawInstance(instance);
            instance = next;
        } else if (haveTile) {
            setDepth(t);
            DrawLegacyTile(rect, room->tiles[size_t(tile)]);
            tile = NextTile(room, tile + 1);
        } else {
            break;  // particle depths that no longer lie above anything left
        }
    }
    VertexBuilder_Flush();
}

void DrawInstancesAndParticles()
{
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    CInstance* instance = NextDrawn(room->active.last);
    float p = ParticleSystem_GetMaxDepth();
    while (instance != nullptr) {
        const float d = instance->depth;
        // Particle depths strictly above the instance are drawn before it; at equal depth the
        // instance comes first.
        while (p > kNoParticles && p > d) {
            ParticleSystem_DrawAtDepth(p);
            p = ParticleSystem_GetNextDepthBelow(p);
        }
        CInstance* next = NextDrawn(Deeper(instance));
        Room_DrawInstance(instance);
        instance = next;
    }
    // Particle depths below every instance are drawn after the last one.
    while (p > kNoParticles) {
        ParticleSystem_DrawAtDepth(p);
        p = ParticleSystem_GetNextDepthBelow(p);
    }
}

// ---------------------------------------------------------------- draw events

void Layers_DispatchDrawEvent(const CullRect& rect, int32_t type, int32_t number)
{
    Layers_DispatchDrawEventWithClear(rect, type, number, false, 0);
}

bool Layers_DispatchDrawEventWithClear(const CullRect& rect, int32_t type, int32_t number, bool clear, uint32_t colour)
{
    SetCullRect(rect);
    CRoom* room = g_World.room;
    bool cleared = false;
    if (room == nullptr) return false;
    if (room->layers.count == 0) {
        // Without layers the active list is walked from first, the opposite direction to drawing.
        // The next link is read before the event runs.
        for (CInstance* i = room->active.first; i != nullptr;) {
            CInstance* next = i->roomNext;
            if (Receives(i, type, number)) PerformOn(i, type, number, clear, colour, &cleared);
            i = next;
        }
        return cleared;
    }
    // The single-owner shortcut is only tried when there is no layer script host; otherwise every
    // visible layer runs its begin and end steps.
    if (CLayerManager::ScriptHost() == nullptr) {
        CInstance* single = nullptr;
        const int32_t owners = Room_DrawEventOwners(type, number, &single);
        if (owners == DRAW_OWNERS_NONE) return false;
        if (owners == DRAW_OWNERS_SINGLE) {
            // Only that instance's layer has anything to do.
            CLayer* layer = CLayerManager::GetLayerFromID(room, single->LayerOn());
            if (layer == nullptr || !layer->visible) return false;
            CLayerManager::BeginDrawingLayer(layer);
            Layer_CallEffectEvent(layer, "layer_begin", type, number);
            Layer_SetShader(layer->shaderID);
            Layer_RunScript(layer->id, layer->beginScript, type, number);
            if (Deactivated(single)) {
                CLayerManager::EndDrawingLayer(room, layer);
                return false;
            }
            if (Receives(single, type, number)) {
                GR_SetDrawDepth(LayerDepth(layer));
                PerformOn(single, type, number, clear, colour, &cleared);
            }
            EndLayer(layer, type, number);
            CLayerManager::EndDrawingLayer(room, layer);
            return cleared;
        }
    }
    // Layers are walked as in Layers_DrawAll, but only the instance elements at the head of each
    // layer receive the event.
    for (CLayer* layer = room->layers.tail; layer != nullptr;) {
        if (!layer->visible) {
            layer = layer->prev;
            continue;
        }
        CLayerManager::BeginDrawingLayer(layer);
        BeginLayer(layer, type, number);
        GR_SetDrawDepth(LayerDepth(layer));
        for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
            // Stops at the first non-instance element: event dispatch assumes a layer's instance
            // elements come first.
            if (e->kind != LAYER_ELEMENT_INSTANCE) break;
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            if (instance == nullptr) continue;
            if (Deactivated(instance)) break;
            if (Receives(instance, type, number)) PerformOn(instance, type, number, clear, colour, &cleared);
        }
        EndLayer(layer, type, number);
        layer = CLayerManager::EndDrawingLayer(room, layer);
    }
    return cleared;
}

// ---------------------------------------------------------------- layer pieces

void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number)
{
    // A method value is called with the camera manager's script instance as self; any other value
    // is read as a script index, with -1 meaning none.
    if (script.Kind() == KIND_OBJECT && script.obj != nullptr && script.obj->objectKind == OBJECT_KIND_METHOD) {
        EventStateScope scope(layerId, type, number);
        RValue result = RValue_Undefined();
        Method_CallValue(reinterpret_cast<VTObjectBase*>(CCameraManager::ScriptInstance()), &result, &script, 0,
                         nullptr);
        RValue_Free(&result);
        return;
    }
    const int32_t index = RValue_ToInt32(&script);
    if (index == -1) return;
    // Script indexes need a host instance; one is created on demand. It is tagged with the layer
    // during the call and untagged afterwards.
    CInstance* host = CLayerManager::EnsureScriptHost();
    if (host == nullptr) return;
    EventStateScope scope(layerId, type, number);
    host->SetOnLayer(layerId, true);
    RValue result = RValue_Undefined();
    Script_Perform(index, host, host, 0, &result, nullptr);
    RValue_Free(&result);
    host->SetOnLayer(-1, false);
}

void Layer_CallEffectEvent(CLayer* layer, const char* method, int32_t type, int32_t number)
{
    if (layer == nullptr || method == nullptr) return;
    VTObjectBase* host = EffectHost(layer);
    if (host == nullptr) return;
    EventStateScope scope(layer->id, type, number);
    RValue layerId = RValue_Real(layer->id);
    // The effect method receives the layer id as its one real argument, inside an event scope
    // naming the layer and event.
    Effect_CallMethod(host, method, 1, &layerId);
}

void Layer_SetShader(int32_t shader)
{
    // Shader -1 means the layer has none; Layer_ResetShader skips the reset in the same case, so
    // the two calls stay paired.
    if (shader != -1) Shader_SelectIndex(shader);
}

void Layer_ResetShader(int32_t shader)
{
    if (shader != -1) Shader_Reset();
}

void RoomDraw_WriteState(StateFields& out)
{
    out.Add("g_LayerForceDepth", g_LayerForceDepth);
    out.Add("g_LayerForcedDepth", g_LayerForcedDepth);
}
