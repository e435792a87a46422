// Paths: named lists of control points (position and a speed factor in
// percent) that instances follow, motion planning fills and draw_path draws.
//
// Every change rebuilds the computed points (the polyline actually
// travelled: the control points themselves, or a smoothed curve) with the
// distance along it at each point, so position queries only walk ready data.
// Paths live in the path table by id; ids of deleted paths are never reused.
#pragma once
#include <cstdint>

class ChunkReader;

struct PathPoint {
    float x;
    float y;
    float speed;  // percent; 100 = the follower's own path speed
};

struct PathComputedPoint {
    float x;
    float y;
    float speed;
    float distance;  // along the polyline from the first computed point
};

enum PathKind : int32_t {
    PATH_STRAIGHT = 0,
    PATH_SMOOTH = 1
};

class CPath {
public:
    int32_t pointCapacity = 0;
    PathPoint* points = nullptr;
    int32_t computedCapacity = 0;
    PathComputedPoint* computed = nullptr;
    int32_t pointCount = 0;
    int32_t kind = PATH_STRAIGHT;
    bool closed = true;
    int32_t precision = 4;
    int32_t computedCount = 0;
    float length = 0.0f;

    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Reads the record at a file offset; false (the reader failed) when it
    // does not lie inside the file.
    bool LoadFromChunk(ChunkReader& chunk, uint32_t recordOffset);
    void Assign(const CPath* other);
    void Clear();
    int32_t AddPoint(float px, float py, float pspeed);
    // Replaces every point with the count given, rebuilding once (a path of
    // many points built one AddPoint at a time rebuilds for every point).
    // False, with the path unchanged, when memory runs out.
    bool SetPoints(const PathPoint* source, int32_t count);
    void InsertPoint(int32_t index, float px, float py, float pspeed);
    void ChangePoint(int32_t index, float px, float py, float pspeed);
    void DeletePoint(int32_t index);
    void Append(const CPath* other);
    void SetKind(int32_t value);
    void SetClosed(bool value);
    void SetPrecision(int32_t value);
    void Shift(float dx, float dy);
    void GetCentre(float* cx, float* cy) const;
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    void Flip();
    void Mirror();
    void Reverse();

    void GetPosition(float t, float* px, float* py, float* pspeed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;
    // The control point, or (0, 0, 1) outside 0..count - 1.
    PathPoint GetPoint(int32_t index) const;
    int32_t GetCount() const { return pointCount; }
    int32_t GetKind() const { return kind; }
    bool GetClosed() const { return closed; }
    int32_t GetPrecision() const { return precision; }
    float GetLength() const { return length; }

    // The vertices of the line strip draw_path draws: N = round(length / 4)
    // (ties to even; one more when closed) positions at t = k / N, moved so
    // that t = 0 lands on (x, y) unless absolute. Writes at most maxVertices
    // x and y pairs; returns N.
    int32_t DrawVertices(float px, float py, bool absolute, float* xy, int32_t maxVertices) const;

    // Rebuilds the computed points and the length.
    void Compute();

private:
    bool ReservePoints(int32_t count);
    void AddComputed(float px, float py, float pspeed);
    void ComputeSmooth();
    void Subdivide(int32_t depthLeft, PathPoint start, PathPoint control, PathPoint end);
    template <typename F>
    void TransformAboutCentre(F&& change);
};

// The path table: emptied.
void Path_Init();
bool Path_Load(ChunkReader& chunk);
void Path_FreeAll();
int32_t Path_Add();
int32_t Path_Duplicate(int32_t source);
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t id);
CPath* Path_Get(int32_t id);
bool Path_Exists(int32_t id);
const char* Path_GetName(int32_t id);
int32_t Path_Find(const char* name);
int32_t Path_Count();
// Number of slots (existing paths and empty ones).
int32_t Path_SlotCount();
