/*
 * Checks the 4x4 float matrix helpers by transforming points and reading single elements. It
 * covers Matrix_Build's translate, rotate and scale with its negated angles, the orthographic and
 * perspective builders along with the fixed results of their degenerate inputs, the left-handed
 * look-at, multiply order and its aliasing form, and inversion. Each test builds a matrix first
 * and then reads it back through Matrix_TransformPoint or direct indexing, so the expectations
 * also pin down the left-operand-first multiply order.
 */
#include "graphics/Matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(MatrixTest, BuildTranslatesRotatesWithNegatedAnglesAndScalesColumns)
{
    float m[16], p[3];
    // Translation (10,20,0) with a 90 degree z rotation: (1,0,0) lands at (10,19,0), so x turned
    // towards -y, which is a rotation of -90 before the translation is added.
    Matrix_Build(m, 10, 20, 0, 0, 0, 90, 1, 1, 1);
    Matrix_TransformPoint(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 10.0f, 1e-5);
    EXPECT_NEAR(p[1], 19.0f, 1e-5);
    EXPECT_NEAR(p[2], 0.0f, 1e-5);
    Matrix_Build(m, 0, 0, 0, 0, 0, 0, 2, 3, 4);
    Matrix_TransformPoint(m, 1, 1, 1, p);
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    EXPECT_FLOAT_EQ(p[1], 3.0f);
    EXPECT_FLOAT_EQ(p[2], 4.0f);
}

TEST(MatrixTest, ProjectionsAndTheirDegenerateForms)
{
    float m[16];
    // Width 640, height 480, near 1, far 32000: m[0] = 2/640 = 0.003125, m[5] = 2/480, m[10] =
    // 1/(32000-1) and m[14] = -1/(32000-1).
    Matrix_BuildOrtho(m, 640, 480, 1, 32000);
    EXPECT_FLOAT_EQ(m[0], 0.003125f);
    EXPECT_NEAR(m[5], 0.0041667f, 1e-6);
    EXPECT_FLOAT_EQ(m[10], 1.0f / 31999.0f);
    EXPECT_FLOAT_EQ(m[14], -1.0f / 31999.0f);
    EXPECT_FLOAT_EQ(m[15], 1.0f);

    // With a near plane of 0 every near-scaled term is zero, while m[10] = 100/(100-0) = 1 and
    // m[11] = 1 stay.
    Matrix_BuildPerspective(m, 640, 480, 0, 100);
    EXPECT_EQ(m[0], 0.0f);
    EXPECT_EQ(m[5], 0.0f);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_EQ(m[14], 0.0f);
    EXPECT_EQ(m[15], 0.0f);

    float identity[16];
    Matrix_Identity(identity);
    // A zero width leaves the identity, and so do equal near and far planes below.
    Matrix_BuildOrtho(m, 0, 480, 1, 100);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], identity[i]);
    Matrix_BuildPerspectiveFov(m, 1.0f, 1.0f, 5, 5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], identity[i]);
    // A field of view of pi/2 gives 1/tan(pi/4) = 1 for m[5], and aspect 2 halves it for m[0];
    // m[10] = 11/(11-1) and m[14] = -1*11/10.
    Matrix_BuildPerspectiveFov(m, 1.5707964f, 2.0f, 1, 11);
    EXPECT_NEAR(m[5], 1.0f, 1e-6);
    EXPECT_NEAR(m[0], 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(m[10], 1.1f);
    EXPECT_FLOAT_EQ(m[14], -1.1f);
}

TEST(MatrixTest, LookAtIsLeftHandedAndMovesTheEyeToTheOrigin)
{
    float m[16], p[3];
    const float eye[3] = {5, 5, -10}, target[3] = {5, 5, 0}, up[3] = {0, 1, 0};
    Matrix_BuildLookAt(m, eye, target, up);
    // The target, 10 units ahead of the eye along +z, comes out at z = +10, which is the
    // left-handed forward direction.
    Matrix_TransformPoint(m, 5, 5, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-5);
    EXPECT_NEAR(p[1], 0.0f, 1e-5);
    EXPECT_NEAR(p[2], 10.0f, 1e-5);
    Matrix_TransformPoint(m, 6, 7, -10, p);
    EXPECT_NEAR(p[0], 1.0f, 1e-5);
    EXPECT_NEAR(p[1], 2.0f, 1e-5);
}

TEST(MatrixTest, MultiplyAppliesTheLeftMatrixFirstAndSafeFormMayAlias)
{
    float a[16], b[16], ab[16], p[3];
    Matrix_Build(a, 1, 0, 0, 0, 0, 0, 1, 1, 1);  // translate x by 1
    Matrix_Build(b, 0, 0, 0, 0, 0, 0, 2, 2, 2);  // scale by 2
    // (1,0,0) is first translated to (2,0,0) by a and then scaled by b, giving 4; the reverse
    // order would give 3.
    Matrix_Multiply(ab, a, b);
    Matrix_TransformPoint(ab, 1, 0, 0, p);
    EXPECT_FLOAT_EQ(p[0], 4.0f);  // (1 + 1) x 2
    // The output here is also the first input, and the result must still equal ab.
    Matrix_MultiplySafe(a, a, b);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(a[i], ab[i]);
}

TEST(MatrixTest, RotationZAndInverse)
{
    float m[16], p[3];
    Matrix_BuildRotationZ(m, 90.0f);
    Matrix_TransformPoint(m, 0, 1, 0, p);  // the y axis turns towards x
    EXPECT_NEAR(p[0], 1.0f, 1e-6);
    EXPECT_NEAR(p[1], 0.0f, 1e-6);

    float t[16];
    Matrix_Build(t, 3, 4, 5, 10, 20, 30, 2, 2, 2);
    float inv[16];
    std::copy(t, t + 16, inv);
    ASSERT_TRUE(Matrix_Inverse(inv));
    float prod[16];
    Matrix_Multiply(prod, t, inv);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << i;

    float singular[16] = {};
    float before[16] = {};
    // An all-zero matrix has no inverse: the call fails and leaves its argument untouched.
    EXPECT_FALSE(Matrix_Inverse(singular));
    EXPECT_EQ(0, std::memcmp(singular, before, sizeof before));
}

}  // namespace
