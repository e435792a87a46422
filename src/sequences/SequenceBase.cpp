/*
 * Common base of the sequence objects, which registers each one with the collector and keeps its
 * change stamps. A single global counter hands out stamps: every new object and every MarkChanged
 * takes the current value and advances it. CheckChanged calls Update at most once per counter
 * advance and then tells whether the object changed after a given stamp; TakeChildStamp uses it to
 * pull a child's newer stamp up into its parent. Two helpers build 2D transform matrices.
 */
#include "sequences/SequenceBase.h"

#include "core/GC.h"
#include "core/ModuleStates.h"
#include "graphics/Matrix.h"

#include <cstring>

SequenceBaseState g_SequenceBaseState;

CSequenceBaseClass::CSequenceBaseClass() : VTObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector();
    // The object gets the current counter value and the counter moves on, so lastCheckedStamp is
    // below the counter and the first CheckChanged runs Update. For example, counter 7 gives
    // stamps of 7 and leaves the counter at 8.
    changeStamp = g_SequenceBaseState.changeCounter;
    lastCheckedStamp = g_SequenceBaseState.changeCounter;
    ++g_SequenceBaseState.changeCounter;
}

// The collector slot is given back by the object base's destruction.
CSequenceBaseClass::~CSequenceBaseClass() = default;

void CSequenceBaseClass::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void CSequenceBaseClass::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

bool CSequenceBaseClass::CheckChanged(int32_t stamp)
{
    // Update runs only when some stamp has been handed out since the last check, so repeated
    // checks in between cost one comparison each.
    if (lastCheckedStamp < g_SequenceBaseState.changeCounter) {
        Update();
        lastCheckedStamp = g_SequenceBaseState.changeCounter;
    }
    return stamp < changeStamp;
}

// Advancing the counter also makes the next CheckChanged on every object run its Update.
void CSequenceBaseClass::MarkChanged() { changeStamp = g_SequenceBaseState.changeCounter++; }

void CSequenceBaseClass::InitStructView(VTObjectBase** prototypeCache, const char* className, const char* prototypeName,
                                        const StructProperty* rows, int count)
{
    // The prototype is stored into this object: it reports to the barrier.
    GC_PushRoot(this);
    Struct_InitClassObject(this, prototypeCache, className, prototypeName, rows, count);
    // Pops the one root pushed above, so the root stack ends as it began.
    GC_PopRoots(1);
}

void CSequenceBaseClass::TakeChildStamp(CSequenceBaseClass* child, int32_t since)
{
    // The parent's stamp only ever rises to a newer child stamp and is never lowered. A null child
    // is ignored.
    if (child != nullptr && child->CheckChanged(since) && child->changeStamp > changeStamp)
        changeStamp = child->changeStamp;
}

void Matrix_ApplyTransform2D(float matrix[16], float x, float y, float scaleX, float scaleY, float angle, float originX,
                             float originY)
{
    // Builds origin shift × scale × rotation × translation, then multiplies the given matrix by it
    // on the left and writes the result back in place.
    float a[16];
    Matrix_Identity(a);
    if (originX != 0.0f || originY != 0.0f) {
        a[12] = -originX;
        a[13] = -originY;
    }
    float s[16];
    Matrix_Identity(s);
    s[0] = scaleX;
    s[5] = scaleY;
    float as[16];
    Matrix_Multiply(as, a, s);
    float r[16];
    Matrix_BuildRotationZ(r, angle);
    float asr[16];
    Matrix_Multiply(asr, as, r);
    asr[12] += x;  // x T(x, y): an affine matrix only moves its translation row
    asr[13] += y;
    float out[16];
    Matrix_Multiply(out, matrix, asr);
    std::memcpy(matrix, out, sizeof(out));
}

// Builds a matrix from scratch, overwriting m. The cosine and sine come from entries 0 and 4 of
// Matrix_BuildRotationZ, so the sign convention follows it. With scale 2, origin (10, 0), angle 0
// and place (100, 50), tx is -20 and m[12] is 80, so the origin point lands at (100, 50).
void Matrix_PlanarTransform2D(float m[16], float x, float y, float scaleX, float scaleY, float angle, float originX,
                              float originY)
{
    float c = 1.0f, s = 0.0f;
    // At angle 0 the rotation build is skipped and c=1, s=0 are used directly.
    if (angle != 0.0f) {
        float r[16];
        Matrix_BuildRotationZ(r, angle);
        c = r[0];
        s = r[4];
    }
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = scaleX * c;
    m[1] = scaleX * -s;
    m[4] = scaleY * s;
    m[5] = scaleY * c;
    m[10] = 1.0f;
    m[15] = 1.0f;
    const float tx = -originX * scaleX, ty = -originY * scaleY;
    m[12] = tx * c + ty * s + x;
    m[13] = tx * -s + ty * c + y;
}

KILN_STATE_TYPE(SequenceBaseState, changeCounter)

void SequenceBase_WriteState(StateFields& out)
{
    // The change counter is the only field written, so stamps carry on after the state is
    // restored.
    out.Add("g_SequenceBaseState", g_SequenceBaseState);
}
