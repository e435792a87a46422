// 4 x 4 float matrices: 16 floats in row-major order used with row vectors
// (a point transforms as p x M, translation in elements 12..14; A x B
// applies A first). Every transform of the graphics layer uses this form.
#pragma once

void Matrix_Identity(float out[16]);
// out = A x B; out must not be A or B.
void Matrix_Multiply(float out[16], const float a[16], const float b[16]);
// The same product; out may be A (not B).
void Matrix_MultiplySafe(float out[16], const float a[16], const float b[16]);
void Matrix_BuildLookAt(float out[16], const float eye[3], const float target[3], const float up[3]);
void Matrix_BuildOrtho(float out[16], float width, float height, float znear, float zfar);
void Matrix_BuildPerspective(float out[16], float width, float height, float znear, float zfar);
void Matrix_BuildPerspectiveFov(float out[16], float fovRadians, float aspect, float znear, float zfar);
void Matrix_BuildRotationZ(float out[16], float degrees);
// The matrix of matrix_build: translation, rotations (negated, in degrees)
// and scales along the world axes.
void Matrix_Build(float out[16], float x, float y, float z, float xrot, float yrot, float zrot, float xscale,
                  float yscale, float zscale);
// (x, y, z, 1) x M.
void Matrix_TransformPoint(const float m[16], float x, float y, float z, float out[3]);
// In-place inverse; false (matrix unchanged) when the determinant is 0.
bool Matrix_Inverse(float m[16]);
