/*
 * 4 x 4 matrix helpers on 16-float arrays laid out for row vectors: a point is multiplied on the
 * left, so translation sits in elements 12..14, as Matrix_TransformPoint shows. Builders fill a
 * whole matrix (identity, look-at, orthographic and perspective projections, rotation about z, and
 * a combined translate-rotate-scale); Multiply composes two and Inverse inverts in place.
 * Projections map depth from near..far to 0..1.
 */
#include "graphics/Matrix.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegToRad = 0.017453292f;

void Normalise(float v[3])
{
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void Matrix_Identity(float out[16])
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Matrix_Multiply(float out[16], const float a[16], const float b[16])
{
    // out[i][j] is row i of a dotted with column j of b, so out = a * b applies a first, then b,
    // to a row vector. out must be separate from a and b, since it is written while they are still
    // read.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] =
                a[4 * i + 0] * b[0 + j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
}

void Matrix_MultiplySafe(float out[16], const float a[16], const float b[16])
{
    for (int i = 0; i < 4; ++i) {
        // Copying the row first lets out be the same array as a: row i of a is read whole before
        // row i of out is written, and later rows are untouched. out still must not be b, which is
        // read whole for every row.
        float row[4] = {a[4 * i], a[4 * i + 1], a[4 * i + 2], a[4 * i + 3]};
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = row[0] * b[j] + row[1] * b[4 + j] + row[2] * b[8 + j] + row[3] * b[12 + j];
    }
}

void Matrix_BuildLookAt(float out[16], const float eye[3], const float target[3], const float up[3])
{
    // z points from eye to target, x = up × z and y = z × x, a left-handed basis stored as
    // columns, with the negated eye in that basis as the last row. Example eye (320, 240, -16000),
    // target (320, 240, 0), up (0, 1, 0): unit axes and translation (-320, -240, 16000).
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float x[3];
    Cross(u, z, x);
    Normalise(x);
    float y[3];
    Cross(z, x, y);
    Normalise(y);
    out[0] = x[0];
    out[1] = y[0];
    out[2] = z[0];
    out[3] = 0.0f;
    out[4] = x[1];
    out[5] = y[1];
    out[6] = z[1];
    out[7] = 0.0f;
    out[8] = x[2];
    out[9] = y[2];
    out[10] = z[2];
    out[11] = 0.0f;
    out[12] = -Dot(x, eye);
    out[13] = -Dot(y, eye);
    out[14] = -Dot(z, eye);
    out[15] = 1.0f;
}

void Matrix_BuildOrtho(float out[16], float width, float height, float znear, float zfar)
{
    // A zero width or height or equal near and far would divide by zero, so identity is returned
    // instead.
    if (width == 0.0f || height == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    std::memset(out, 0, sizeof(float) * 16);
    // x in -w/2..w/2 and y in -h/2..h/2 map to -1..1 and depth near..far to 0..1: with near 1 and
    // far 32000, z 1 gives 0 and z 32000 gives 1.
    out[0] = 2.0f / width;
    out[5] = 2.0f / height;
    out[10] = 1.0f / (zfar - znear);
    out[14] = znear / (znear - zfar);
    out[15] = 1.0f;
}

void Matrix_BuildPerspective(float out[16], float width, float height, float znear, float zfar)
{
    if (width == 0.0f || height == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = 2.0f * znear / width;
    out[5] = 2.0f * znear / height;
    out[10] = zfar / (zfar - znear);
    // w takes the view-space z, so after the divide depth runs 0..1 from near to far; element 15
    // stays 0.
    out[11] = 1.0f;
    out[14] = -znear * zfar / (zfar - znear);
}

void Matrix_BuildPerspectiveFov(float out[16], float fov, float aspect, float znear, float zfar)
{
    if (fov == 0.0f || aspect == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    std::memset(out, 0, sizeof(float) * 16);
    // fov is in radians, unlike the degree-based builders: fov π/2 gives t 1, so with aspect 4/3
    // out[5] is 1 and out[0] is 0.75.
    float t = std::tan(fov * 0.5f);
    out[5] = 1.0f / t;
    out[0] = (1.0f / t) / aspect;
    out[10] = zfar / (zfar - znear);
    out[11] = 1.0f;
    out[14] = -znear * zfar / (zfar - znear);
}

void Matrix_BuildRotationZ(float out[16], float degrees)
{
    // Example 90 degrees: the point (1, 0) maps to (0, -1) under the row-vector product.
    float r = degrees * kDegToRad;
    float s = std::sin(r), c = std::cos(r);
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = c;
    out[1] = -s;
    out[4] = s;
    out[5] = c;
    out[10] = 1.0f;
    out[15] = 1.0f;
}

void Matrix_Build(float out[16], float x, float y, float z, float xrot, float yrot, float zrot, float xscale,
                  float yscale, float zscale)
{
    // Angles are in degrees and negated. Each column is multiplied by its axis scale, so xscale
    // scales the x this matrix produces; with all angles zero the result is diag(xscale, yscale,
    // zscale, 1) with the translation in row 3.
    float a = -xrot * kDegToRad, b = -yrot * kDegToRad, c = -zrot * kDegToRad;
    float sx = std::sin(a), cx = std::cos(a);
    float sy = std::sin(b), cy = std::cos(b);
    float sz = std::sin(c), cz = std::cos(c);
    out[0] = (cz * cy - sz * sx * sy) * xscale;
    out[1] = (sz * cy + sx * cz * sy) * yscale;
    out[2] = -sy * cx * zscale;
    out[3] = 0.0f;
    out[4] = -sz * cx * xscale;
    out[5] = cz * cx * yscale;
    out[6] = sx * zscale;
    out[7] = 0.0f;
    out[8] = (sz * sx * cy + cz * sy) * xscale;
    out[9] = (sz * sy - sx * cz * cy) * yscale;
    out[10] = cy * cx * zscale;
    out[11] = 0.0f;
    out[12] = x;
    out[13] = y;
    out[14] = z;
    out[15] = 1.0f;
}

void Matrix_TransformPoint(const float m[16], float x, float y, float z, float out[3])
{
    // w is taken as 1 and the fourth column is never read, so no perspective divide happens.
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

bool Matrix_Inverse(float m[16])
{
    float inv[16];
    // Each inv element is a signed cofactor of m, together the adjugate.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
        m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
        m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
        m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
        m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
        m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
        m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
        m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
        m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
        m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
        m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
        m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
        m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
        m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
        m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
        m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
        m[8] * m[2] * m[5];
    // The determinant is expanded along m's first row, reusing the cofactors already computed.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero counts as singular; m is then left unchanged and false returned.
    if (det == 0.0f) return false;
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        m[i] = inv[i] * r;
    return true;
}
