/*
 * Exposes the 4 x 4 matrix routines to scripts. Each builtin checks its arguments, turns
 * 16-element script arrays into float matrices with ReadMatrix, calls a Matrix_ function, and
 * returns the result as a new 16-element real array through SetMatrixResult. matrix_get and
 * matrix_set move matrices between scripts and the graphics layer by a type index from 0 to 2. A
 * separate matrix stack lives in s_state: MatrixStack_Reset puts the top back at slot 0 holding
 * the identity, and the stack builtins raise and lower it from there. The two draw flushes are
 * registered in the same table as the matrix builtins.
 */
#include "graphics/MatrixBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/VertexBuilder.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

#include <cstring>

namespace {

// Slot 0 plus 50 pushes, because matrix_stack_push refuses once stackTop reaches kStackSlots - 1.
constexpr int kStackSlots = 51;
// Converts degrees to radians (pi / 180). The fov builtin takes its angle in degrees, so 90
// becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;

// stackTop is the index of the current top slot and stays within 0..kStackSlots-1.
struct MatrixBuiltinsState {
    float stack[kStackSlots][16];
    int stackTop = 0;
};
MatrixBuiltinsState s_state;
KILN_STATE_TYPE(MatrixBuiltinsState, stack, stackTop)

void SetMatrixResult(RValue& result, const float m[16])
{
    // Each float is widened to double, so the script gets a fresh array in the same row-major
    // order the Matrix routines use.
    Array_CreateReals(&result, 16, double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]), double(m[5]),
                      double(m[6]), double(m[7]), double(m[8]), double(m[9]), double(m[10]), double(m[11]),
                      double(m[12]), double(m[13]), double(m[14]), double(m[15]));
}

// An array kind with a null array pointer counts as not an array, so callers can report a type
// error before touching arr.
bool IsArray(const RValue& v) { return v.Kind() == KIND_ARRAY && v.arr != nullptr; }
// The length must be exactly 16; an array of 9 or 20 elements fails here and the caller reports an
// illegal matrix.
bool IsMatrix(const RValue& v) { return IsArray(v) && v.arr->Length() == 16; }

// The 16 elements as floats: reals as they are, anything else converted.
void ReadMatrix(const RValue& v, float out[16])
{
    // Assumes IsMatrix has passed: it reads elements 0..15 through Element without checking the
    // length itself.
    for (int i = 0; i < 16; ++i) {
        const RValue* e = v.arr->Element(i);
        out[i] = float(e->Kind() == KIND_REAL ? e->val : RValue_ToReal(e));
    }
}

bool MatrixType(const BuiltinArgs& a, int* type)
{
    *type = a.Int(0);
    // Only types 0, 1 and 2 are accepted. A type of 3 or -1 raises the error, and the builtin
    // returns without setting result.
    if (*type < 0 || *type > 2) {
        RuntimeError("Illegal matrix type");
        return false;
    }
    return true;
}

}  // namespace

void MatrixStack_Reset()
{
    // Only the top index and slot 0 change. Higher slots keep their old contents until a push
    // copies over them.
    s_state.stackTop = 0;
    Matrix_Identity(s_state.stack[0]);
}

int MatrixStack_Top() { return s_state.stackTop; }

void matrix_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    int type;
    if (!MatrixType(a, &type)) return;
    float m[16];
    GR_GetMatrix(type, m);
    SetMatrixResult(result, m);
}

void matrix_set(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    BuiltinArgs a(argc, args, 2);
    int type;
    if (!MatrixType(a, &type)) return;
    // A missing or non-array second argument is a type error. An array of the wrong length gets
    // the separate illegal matrix error below.
    if (argc < 2 || !IsArray(args[1])) {
        RuntimeError("Illegal argument type, expecting matrix");
        return;
    }
    if (!IsMatrix(args[1])) {
        RuntimeError("Illegal matrix");
        return;
    }
    float m[16];
    ReadMatrix(args[1], m);
    // Only the world matrix marks the view dirty, and it does so before the new matrix is stored.
    if (type == MATRIX_WORLD) GR_SetViewDirty();
    GR_SetMatrix(type, m);
}

void matrix_build_identity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float m[16];
    Matrix_Identity(m);
    SetMatrixResult(result, m);
}

void matrix_build(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Exactly nine numbers are required: position, then three rotations in degrees, then three
    // scales, read in that order into f.
    if (argc != 9) {
        RuntimeError("Illegal argument count or type");
        return;
    }
    BuiltinArgs a(argc, args, 9);
    float f[9];
    for (int i = 0; i < 9; ++i)
        f[i] = a.Float(i);
    float m[16];
    Matrix_Build(m, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
    SetMatrixResult(result, m);
}

void matrix_build_lookat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 9);
    const float eye[3] = {a.Float(0), a.Float(1), a.Float(2)};
    const float to[3] = {a.Float(3), a.Float(4), a.Float(5)};
    const float up[3] = {a.Float(6), a.Float(7), a.Float(8)};
    float m[16];
    Matrix_BuildLookAt(m, eye, to, up);
    SetMatrixResult(result, m);
}

void matrix_build_projection_ortho(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 4);
    float m[16];
    Matrix_BuildOrtho(m, a.Float(0), a.Float(1), a.Float(2), a.Float(3));
    SetMatrixResult(result, m);
}

void matrix_build_projection_perspective(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 4);
    float w = a.Float(0), h = a.Float(1);
    // A width or height of exactly zero is refused before any matrix is built; negative values are
    // passed through.
    if (w == 0.0f || h == 0.0f) {
        RuntimeError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    float m[16];
    Matrix_BuildPerspective(m, w, h, a.Float(2), a.Float(3));
    SetMatrixResult(result, m);
}

void matrix_build_projection_perspective_fov(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 4);
    float fov = a.Float(0), aspect = a.Float(1);
    // A fov or aspect of exactly zero is refused. Any other fov is converted from degrees before
    // the builder sees it.
    if (fov == 0.0f || aspect == 0.0f) {
        RuntimeError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    float m[16];
    Matrix_BuildPerspectiveFov(m, fov * kDegToRad, aspect, a.Float(2), a.Float(3));
    SetMatrixResult(result, m);
}

void matrix_multiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        RuntimeError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    // The checks run in a fixed order (count, then array kind, then length), each with its own
    // message.
    if (!IsArray(args[0]) || !IsArray(args[1])) {
        RuntimeError("Illegal argument type expected array");
        return;
    }
    if (!IsMatrix(args[0]) || !IsMatrix(args[1])) {
        RuntimeError("Illegal matrix expected array with 16 elements");
        return;
    }
    float a[16], b[16], m[16];
    ReadMatrix(args[0], a);
    ReadMatrix(args[1], b);
    // m is a separate buffer because Matrix_Multiply's output must not alias either input. The
    // product applies args[0] first, then args[1].
    Matrix_Multiply(m, a, b);
    SetMatrixResult(result, m);
}

void matrix_transform_vertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The matrix is validated before the point coordinates in arguments 1 to 3 are read.
    if (argc < 1 || !IsMatrix(args[0])) {
        RuntimeError("Illegal argument type");
        return;
    }
    BuiltinArgs a(argc, args, 4);
    float m[16], p[3];
    ReadMatrix(args[0], m);
    // The point is taken with w = 1, so the translation in elements 12..14 is added to it.
    Matrix_TransformPoint(m, a.Float(1), a.Float(2), a.Float(3), p);
    Array_CreateReals(&result, 3, double(p[0]), double(p[1]), double(p[2]));
}

void matrix_stack_push(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    (void)result;
    // The stack is full at stackTop 50; in that case the top is not raised.
    if (s_state.stackTop >= kStackSlots - 1) {
        RuntimeError("matrix_stack_push() - stack is full");
        return;
    }
    ++s_state.stackTop;
    // The raised slot starts as a copy of the one below, so a refused matrix
    // never leaves stale contents on top.
    std::memcpy(s_state.stack[s_state.stackTop], s_state.stack[s_state.stackTop - 1], sizeof s_state.stack[0]);
    if (argc < 1) return;
    if (!IsArray(args[0])) {
        RuntimeError("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (!IsMatrix(args[0])) {
        RuntimeError("matrix_stack_push() - matrix not valid");
        return;
    }
    float m[16];
    ReadMatrix(args[0], m);
    // The new top is m x old top, so with row vectors m applies first, then everything already on
    // the stack. The output slot differs from both inputs, as Matrix_Multiply requires.
    Matrix_Multiply(s_state.stack[s_state.stackTop], m, s_state.stack[s_state.stackTop - 1]);
}

void matrix_stack_pop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Popping at slot 0 drives the top to -1, which triggers a reset to the identity at slot 0
    // rather than leaving a negative index.
    if (--s_state.stackTop < 0) MatrixStack_Reset();
}

void matrix_stack_set(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1 || !IsArray(args[0])) {
        RuntimeError("matrix_stack_set() - expects matrix");
        return;
    }
    if (!IsMatrix(args[0])) {
        RuntimeError("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Overwrites the current top in place. Unlike push, it does not compose with the slot below.
    ReadMatrix(args[0], s_state.stack[s_state.stackTop]);
}

void matrix_stack_clear(RValue&, CInstance*, CInstance*, int, RValue*) { MatrixStack_Reset(); }

void matrix_stack_top(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetMatrixResult(result, s_state.stack[s_state.stackTop]);
}

void matrix_stack_is_empty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Returns 1 only when the top is slot 0, whatever slot 0 holds after a matrix_stack_set.
    Result_SetReal(result, s_state.stackTop == 0 ? 1.0 : 0.0);
}

void draw_flush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    VertexBuilder_Flush();
    Result_SetReal(result, 0.0);
}

void draw_texture_flush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    VertexBuilder_Flush();
    // After the vertex flush, every texture is also flushed through GR_Texture_FlushAll.
    GR_Texture_FlushAll(false);
    Result_SetReal(result, 0.0);
}

namespace {

// Matrix_AddFunctions registers these rows in this order. The number in each row equals how many
// arguments that function reads.
const BuiltinRow kMatrixBuiltins[] = {
    {"matrix_get", matrix_get, 1},
    {"matrix_set", matrix_set, 2},
    {"matrix_build_identity", matrix_build_identity, 0},
    {"matrix_build", matrix_build, 9},
    {"matrix_build_lookat", matrix_build_lookat, 9},
    {"matrix_build_projection_ortho", matrix_build_projection_ortho, 4},
    {"matrix_build_projection_perspective", matrix_build_projection_perspective, 4},
    {"matrix_build_projection_perspective_fov", matrix_build_projection_perspective_fov, 4},
    {"matrix_multiply", matrix_multiply, 2},
    {"matrix_transform_vertex", matrix_transform_vertex, 4},
    {"draw_texture_flush", draw_texture_flush, 0},
    {"draw_flush", draw_flush, 0},
};

// Games of the newer rules only.
const BuiltinRow kMatrixStackBuiltins[] = {
    {"matrix_stack_push", matrix_stack_push, 0}, {"matrix_stack_pop", matrix_stack_pop, 0},
    {"matrix_stack_set", matrix_stack_set, 1},   {"matrix_stack_clear", matrix_stack_clear, 0},
    {"matrix_stack_top", matrix_stack_top, 0},   {"matrix_stack_is_empty", matrix_stack_is_empty, 0},
};

}  // namespace

void Matrix_AddFunctions() { Builtin_AddRows(kMatrixBuiltins); }

void MatrixStack_AddFunctions() { Builtin_AddRows(kMatrixStackBuiltins); }

void MatrixBuiltins_WriteState(StateFields& out)
{
    // The whole state, both the 51 slots and the top index, is added under an empty name.
    out.Add("", s_state);
}
