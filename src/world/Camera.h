// CCamera: what a view shows. A view rectangle in room units with an angle,
// the view and projection matrices built from it (and their products and
// inverses), the rules for following a target, and the scripts run around
// the drawing of a view and on each update.
//
// Matrices are 4 x 4 floats, row-major, used with row vectors (Matrix.h).
// The stored projection is the one game code sees; the graphics layer is
// handed it with its y axis flipped (Apply).
//
// Cameras are made, numbered and destroyed by the camera manager
// (CameraManager.h). Main thread only.
#pragma once
#include "core/RValue.h"
#include "core/VTObject.h"

#include <cstdint>

class CCamera;
class CInstance;
class IBuffer;

// Keeps a camera's script values alive for the collector: rooted while its
// camera lives, it marks the camera's three scripts.
class Camera_GCProxy : public VTObjectBase {
public:
    explicit Camera_GCProxy(CCamera* owner);
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    CCamera* camera;
};

// Raises "<builtin> :: invalid script reference" for a value that is
// neither a number (a script index) nor a method.
void CheckScriptReference(const RValue& value, const char* builtin);

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Store the matrix, then recompute the products, the inverses and the
    // 2D flag.
    void SetViewMatrix(const float m[16]);
    void SetProjMatrix(const float m[16]);
    // Build view and projection around a centre from the rectangle's size
    // and the angle: orthographic, or perspective with the eye at -width so
    // that the plane z = 0 shows exactly the rectangle. Both clear the dirty
    // flag.
    void Build2DView(float cx, float cy);
    void Build3DView(float cx, float cy);
    // Rebuild around the rectangle's centre, keeping the projection's kind.
    void RebuildMatrices();
    // Makes drawing use this camera: matrices, view area and clip rectangle.
    void Apply();
    // The update script, or else following the target; rebuilt when dirty.
    void Update();
    // Run the begin or end script; whether one was set.
    bool BeginView();
    bool EndView();
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    void SetUpdateScript(const RValue& value);
    // The matrices, rectangle and angle of another camera.
    void CopyViewFrom(const CCamera& other);

    void Serialise(IBuffer* buffer) const;
    // False when the buffer ends before the record does.
    bool Deserialise(IBuffer* buffer);

    int32_t GetID() const { return m_id; }
    void SetID(int32_t id) { m_id = id; }
    float GetViewX() const { return m_viewX; }
    float GetViewY() const { return m_viewY; }
    float GetViewWidth() const { return m_viewWidth; }
    float GetViewHeight() const { return m_viewHeight; }
    float GetViewAngle() const { return m_angle; }
    // The setters leave the dirty flag alone.
    void SetViewX(float v) { m_viewX = v; }
    void SetViewY(float v) { m_viewY = v; }
    void SetViewWidth(float v) { m_viewWidth = v; }
    void SetViewHeight(float v) { m_viewHeight = v; }
    void SetViewAngle(float v) { m_angle = v; }
    bool Is2D() const { return m_is2D; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = true; }

    void GetProjMatrix(float out[16]) const;
    void GetViewMatrix(float out[16]) const;
    void GetViewProjMatrix(float out[16]) const;
    void GetInvViewProjMatrix(float out[16]) const;

    float speedX = 0.0f, speedY = 0.0f;    // largest step when following; negative: none
    float borderX = 0.0f, borderY = 0.0f;  // distance the target keeps from the edges
    int32_t target = -1;                   // instance id (>= 100000) or object index; -1 none
    RValue beginScript, endScript, updateScript;
    bool roomOwned = false;  // a copy made for a view of the running room
    bool kept = false;       // such a copy surviving its (persistent) room's end

private:
    void SetScript(RValue& slot, const RValue& value, const char* builtin);
    bool RunScript(const RValue& script);
    void Recompute();

    Camera_GCProxy* m_proxy = nullptr;
    float m_projection[16], m_view[16], m_viewProjection[16];
    float m_invProjection[16], m_invView[16], m_invViewProjection[16];
    float m_viewX = 0.0f, m_viewY = 0.0f, m_viewWidth = 0.0f, m_viewHeight = 0.0f;
    float m_angle = 0.0f;
    int32_t m_id = -1;
    bool m_is2D = true;
    bool m_dirty = false;
};

// The follow rule shared by cameras and the views of older games: the view's
// new top-left corner along one axis for a target at t (floored), with the
// view at x of size w, a border and a speed (negative: no limit), clamped
// at 0 and, inside a room, to the room's extent (so a view wider than its
// room ends at a negative position).
float Camera_Follow(float x, float w, float t, float border, float speed, bool inRoom, float roomExtent);

// What a camera or a legacy view follows: the instance of an id, or the
// first live instance of an object type (its descendants included); null
// for -1, a missing, destroyed or deactivated instance, or none live.
CInstance* Camera_FindTarget(int32_t target);
