/*
 * Calls the matrix and 3D builtins by name and checks both the arrays they return and the runtime
 * error messages they raise. Value owns one script value and frees it when it leaves scope.
 * MakeArray and MakeMatrix fill a Value as an array of reals, and Floats reads one back, giving an
 * empty vector for anything that is not an array. The builtins are registered once per suite,
 * under the newer rules, and each test starts from a reset matrix stack on the recording display.
 */
#include "GraphicsFixtures.h"

#include "core/Array.h"
#include "graphics/Functions3D.h"
#include "graphics/Matrix.h"
#include "graphics/MatrixBuiltins.h"
#include "script/Function.h"
#include "script/RuntimeError.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include <initializer_list>

namespace {

// A script value released at the end of the test scope.
struct Value {
    RValue v = RValue_Undefined();
    Value() = default;
    explicit Value(double d) : v(RValue_Real(d)) {}
    // Copying is disabled so each held value is freed by exactly one destructor.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { RValue_Free(&v); }
};

// Builds an empty real array, then appends each item widened to double; the 15-item list it is
// given below trips the 16-element matrix check.
void MakeArray(Value& out, std::initializer_list<float> items)
{
    Array_CreateReals(&out.v, 0);
    for (float f : items) {
        RValue e = RValue_Real(double(f));
        Array_Append(&out.v, &e);
    }
}

// The 16 floats go in order, so element 12 onwards holds the translation, as the checks below read
// it.
void MakeMatrix(Value& out, const float m[16])
{
    Array_CreateReals(&out.v, 0);
    for (int i = 0; i < 16; ++i) {
        RValue e = RValue_Real(double(m[i]));
        Array_Append(&out.v, &e);
    }
}

class MatrixBuiltinsTest : public RecordingGraphicsTest {
protected:
    static void SetUpTestSuite()
    {
        int id = -1;
        // Looking the builtin up first keeps registration to one time per process, even when
        // several suites use this fixture.
        if (!Function_Find("matrix_stack_push", &id)) {
            // Registration runs with g_NewerRules set, and the previous value is put back
            // afterwards.
            bool rules = g_NewerRules;
            g_NewerRules = true;
            Init3DFunctions();
            g_NewerRules = rules;
        }
    }
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        // Resetting here makes each test start at stack depth 0.
        MatrixStack_Reset();
    }
    // Calls the builtin by name; the message of the runtime error it raised, or "".
    std::string Call(const char* name, Value& result, std::initializer_list<const RValue*> args)
    {
        // The RValue structs are copied into a contiguous array for the call, while the Values
        // passed in still free their own contents.
        std::vector<RValue> values;
        for (const RValue* a : args)
            values.push_back(*a);
        return testsupport::ErrorOf(
            [&] { testsupport::CallInto(result.v, name, static_cast<int>(values.size()), values.data()); });
    }
    static std::vector<float> Floats(const Value& v)
    {
        std::vector<float> out;
        // Any non-array result gives an empty vector, so the size checks fail instead of reading a
        // number.
        if (v.v.Kind() != KIND_ARRAY) return out;
        for (int i = 0; i < v.v.arr->Length(); ++i)
            out.push_back(float(v.v.arr->Element(i)->val));
        return out;
    }
};

TEST_F(MatrixBuiltinsTest, BuildersReturnArraysOfReals)
{
    Value r;
    Value args[9];
    // The arguments are position (10, 20, 0), rotation (0, 0, 90) and scale 1.
    const double build[9] = {10, 20, 0, 0, 0, 90, 1, 1, 1};
    for (int i = 0; i < 9; ++i)
        args[i].v = RValue_Real(build[i]);
    EXPECT_EQ(Call("matrix_build", r,
                   {&args[0].v, &args[1].v, &args[2].v, &args[3].v, &args[4].v, &args[5].v, &args[6].v, &args[7].v,
                    &args[8].v}),
              "");
    ASSERT_EQ(Floats(r).size(), 16u);

    Value p, x(1), y(0), z(0);
    EXPECT_EQ(Call("matrix_transform_vertex", p, {&r.v, &x.v, &y.v, &z.v}), "");
    std::vector<float> point = Floats(p);
    ASSERT_EQ(point.size(), 3u);
    // The point (1, 0, 0), turned 90 degrees about z, lands at (0, -1, 0) here, and the
    // translation moves it to (10, 19).
    EXPECT_NEAR(point[0], 10.0f, 1e-5);
    EXPECT_NEAR(point[1], 19.0f, 1e-5);

    Value few;
    // With one argument the builtin raises an error and leaves the result undefined.
    EXPECT_EQ(Call("matrix_build", few, {&x.v}), "Illegal argument count or type");
    EXPECT_EQ(few.v.Kind(), KIND_UNDEFINED);

    Value persp, w(640), zero(0), n(0), f(100);
    EXPECT_EQ(Call("matrix_build_projection_perspective", persp, {&w.v, &zero.v, &n.v, &f.v}),
              "matrix_build_projection_perspective() - can't have width or height of zero");
    EXPECT_EQ(Call("matrix_build_projection_perspective_fov", persp, {&zero.v, &w.v, &n.v, &f.v}),
              "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Value h(480);
    EXPECT_EQ(Call("matrix_build_projection_perspective", persp, {&w.v, &h.v, &n.v, &f.v}), "");
    // With width 640, height 480, near 0 and far 100, element 10 comes out as exactly 1.
    EXPECT_EQ(Floats(persp)[10], 1.0f);
}

TEST_F(MatrixBuiltinsTest, MultiplyChecksItsArguments)
{
    float a[16], b[16];
    // a translates x by 1 and b scales by 2, so the product has x translation 1 * 2 = 2 in element
    // 12.
    Matrix_Build(a, 1, 0, 0, 0, 0, 0, 1, 1, 1);
    Matrix_Build(b, 0, 0, 0, 0, 0, 0, 2, 2, 2);
    Value ma, mb, r, short15, number(3);
    MakeMatrix(ma, a);
    MakeMatrix(mb, b);
    MakeArray(short15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(Call("matrix_multiply", r, {&ma.v, &mb.v}), "");
    EXPECT_FLOAT_EQ(Floats(r)[12], 2.0f);  // translate 1, then scale 2
    Value bad;
    // The checks run in order: argument count, then argument type, then an array length of 16.
    EXPECT_EQ(Call("matrix_multiply", bad, {&ma.v}), "Illegal argument count expected 2 got 1");
    EXPECT_EQ(Call("matrix_multiply", bad, {&ma.v, &number.v}), "Illegal argument type expected array");
    EXPECT_EQ(Call("matrix_multiply", bad, {&short15.v, &mb.v}), "Illegal matrix expected array with 16 elements");
    EXPECT_EQ(Call("matrix_transform_vertex", bad, {&short15.v, &number.v, &number.v, &number.v}),
              "Illegal argument type");
}

TEST_F(MatrixBuiltinsTest, GetAndSetReachTheMatrixTable)
{
    float world[16];
    Matrix_Build(world, 5, 6, 7, 0, 0, 0, 1, 1, 1);
    Value m, type(2), result;
    MakeMatrix(m, world);
    // Clearing the flag first proves that matrix_set is what sets it.
    g_ViewState.viewDirty = false;
    EXPECT_EQ(Call("matrix_set", result, {&type.v, &m.v}), "");
    EXPECT_TRUE(g_ViewState.viewDirty);
    Value got;
    EXPECT_EQ(Call("matrix_get", got, {&type.v}), "");
    // Element 13 holds the y translation, 6 from Matrix_Build(5, 6, 7, ...).
    EXPECT_EQ(Floats(got)[13], 6.0f);

    Value three(3), number(1), short15;
    MakeArray(short15, {1, 2, 3});
    // Type 3 is out of range for matrix_get.
    EXPECT_EQ(Call("matrix_get", got, {&three.v}), "Illegal matrix type");
    EXPECT_EQ(Call("matrix_set", result, {&type.v, &number.v}), "Illegal argument type, expecting matrix");
    // A 3-element array is refused as "Illegal matrix".
    EXPECT_EQ(Call("matrix_set", result, {&type.v, &short15.v}), "Illegal matrix");
}

TEST_F(MatrixBuiltinsTest, StackHoldsFiftyPushesAndMultipliesPushedMatrices)
{
    Value r, empty;
    // 50 pushes fit above the bottom entry, so the refused 51st leaves the top index at 50.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Call("matrix_stack_push", r, {}), "");
    EXPECT_EQ(Call("matrix_stack_push", r, {}), "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Top(), 50);
    Call("matrix_stack_is_empty", empty, {});
    EXPECT_EQ(empty.v.val, 0.0);
    for (int i = 0; i < 50; ++i)
        Call("matrix_stack_pop", r, {});
    Value e2;
    Call("matrix_stack_is_empty", e2, {});
    EXPECT_EQ(e2.v.val, 1.0);
    Call("matrix_stack_pop", r, {});  // one more leaves the identity
    EXPECT_EQ(MatrixStack_Top(), 0);

    float m[16], n[16], nm[16];
    Matrix_Build(m, 1, 2, 3, 0, 0, 0, 1, 1, 1);
    Matrix_Build(n, 0, 0, 0, 0, 0, 45, 2, 2, 2);
    // A push with an argument combines it with the previous top, so after pushing m and then n the
    // expected top is Matrix_Multiply(nm, n, m).
    Matrix_Multiply(nm, n, m);
    Value vm, vn, top;
    MakeMatrix(vm, m);
    MakeMatrix(vn, n);
    EXPECT_EQ(Call("matrix_stack_push", r, {&vm.v}), "");
    EXPECT_EQ(Call("matrix_stack_push", r, {&vn.v}), "");
    Call("matrix_stack_top", top, {});
    std::vector<float> t = Floats(top);
    ASSERT_EQ(t.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(t[size_t(i)], nm[i]) << i;

    // A refused matrix leaves a copy of the previous top, not stale slot contents.
    Value number(1), top2;
    EXPECT_EQ(Call("matrix_stack_push", r, {&number.v}), "matrix_stack_push() - argument must be matrix");
    Call("matrix_stack_top", top2, {});
    EXPECT_EQ(Floats(top2), t);
    // matrix_stack_set raises its own message for a number.
    EXPECT_EQ(Call("matrix_stack_set", r, {&number.v}), "matrix_stack_set() - expects matrix");
}

}  // namespace

namespace {

TEST_F(MatrixBuiltinsTest, TextureFlushReleasesGpuCopiesExceptKeptOnes)
{
    D3DTexture* plain = D3DTexture_Create(4, 4, 0, 0, GPU_FORMAT_RGBA8);
    // TEXCREATE_KEEP marks the texture whose GPU copy draw_texture_flush must leave alone.
    D3DTexture* kept = D3DTexture_Create(4, 4, 0, TEXCREATE_EXACT | TEXCREATE_KEEP, GPU_FORMAT_RGBA8);
    // Prefetching creates both GPU copies, so the flush has something to release.
    D3DTexture_Prefetch(plain);
    D3DTexture_Prefetch(kept);
    ASSERT_NE(plain->gpu, nullptr);
    ASSERT_NE(kept->gpu, nullptr);
    Value r;
    EXPECT_EQ(Call("draw_texture_flush", r, {}), "");
    EXPECT_EQ(r.v.val, 0.0);
    EXPECT_EQ(plain->gpu, nullptr);
    EXPECT_NE(kept->gpu, nullptr);
    // draw_flush draws what the batch holds.
    Quad(kept, 0, 0, 4, 4);
    // The quad is queued before the log is cleared, so the one draw counted is the one draw_flush
    // issues.
    device->ClearLog();
    EXPECT_EQ(Call("draw_flush", r, {}), "");
    EXPECT_EQ(device->draws.size(), 1u);
    D3DTexture_Free(plain);
    D3DTexture_Free(kept);
}

}  // namespace
