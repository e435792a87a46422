/*
 * Keeps paths as control points of x, y and speed, and rebuilds from them a polyline of computed
 * points with running distances, which the position queries interpolate by fraction of total
 * length. Every method that changes points, kind, closure or precision ends with Compute, so the
 * computed points and length follow the control points. Smooth paths turn each corner into a
 * quadratic curve subdivided up to the precision depth, while straight paths copy the points and
 * repeat the first when closed. A table holds the paths and their names by id, filled by Path_Load
 * or grown by Path_Add and Path_Duplicate; a deleted slot stays empty, so ids never shift.
 */
#include "world/Path.h"

#include "core/CArray.h"
#include "core/MemoryManager.h"
#include "core/GameChunk.h"
#include "core/ModuleStates.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;

struct PathState {
    // The path table: parallel arrays of paths and their names (the manager's
    // copies), as long as the capacity; the first s_state.count slots are in use.
    // Emptying the arrays frees the paths and the names.
    cARRAY_CLASS<CPath> paths{};
    cARRAY_MEMORY<char*> names{};
    int32_t count = 0;
};
constinit PathState s_state;
KILN_STATE_TYPE(PathState, paths, names, count)

int32_t Capacity() { return std::min(s_state.paths.length, s_state.names.length); }

// Both arrays grow together; new slots are empty.
bool ResizeTable(int32_t capacity) { return s_state.paths.setLength(capacity) && s_state.names.setLength(capacity); }

// Appends a slot named "__newpath<id>" holding the path; -1 when out of memory.
int32_t AppendSlot(CPath* path, int32_t capacity)
{
    // The table grows only when the requested capacity exceeds both arrays' length; if growth
    // fails the path passed in is deleted, so the caller never keeps it.
    if (capacity > Capacity() && !ResizeTable(capacity)) {
        delete path;
        return -1;
    }
    // The new id is the old count, so count 5 gives id 5 and the name "__newpath5"; ids of deleted
    // slots are not reused.
    const int32_t id = s_state.count++;
    char name[32];
    std::snprintf(name, sizeof(name), "__newpath%d", id);
    s_state.paths[id] = path;
    s_state.names[id] = String_Duplicate(name);
    return id;
}

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

float Distance2(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

// ---------------------------------------------------------------- CPath

CPath::~CPath() { Clear(); }

bool CPath::ReservePoints(int32_t count)
{
    // Never shrinks; points and pointCapacity change only when ReAlloc succeeds.
    if (count <= pointCapacity) return true;
    void* grown = MemoryManager::ReAlloc(points, sizeof(PathPoint) * uint64_t(count), __FILE__, __LINE__);
    if (!grown) return false;
    points = static_cast<PathPoint*>(grown);
    pointCapacity = count;
    return true;
}

bool CPath::LoadFromChunk(ChunkReader& c, uint32_t rec)
{
    // The record holds the name offset at 0, then kind, closed flag, precision and point count at
    // 4, 8, 12 and 16, and the points from 20 at 12 bytes each.
    const uint8_t* head = c.FileBytes(rec, 20);
    if (!head) return false;
    kind = static_cast<int32_t>(c.FileU32(uint64_t(rec) + 4));
    closed = c.FileU32(uint64_t(rec) + 8) != 0;
    precision = static_cast<int32_t>(c.FileU32(uint64_t(rec) + 12));
    const uint32_t n = c.FileU32(uint64_t(rec) + 16);
    // Header and point bytes are both checked before Clear, so a record that is too short fails
    // with the old points still in place.
    const uint8_t* data = c.FileBytes(uint64_t(rec) + 20, uint64_t(n) * 12);
    if (!data) return false;
    Clear();
    if (n > 0) {
        if (!ReservePoints(static_cast<int32_t>(n))) return c.Fail("no memory for the %u points of a path", n);
        // Each 12-byte stored point is copied directly into a PathPoint.
        std::memcpy(points, data, size_t(n) * 12);
    }
    pointCount = static_cast<int32_t>(n);
    Compute();
    return true;
}

void CPath::Assign(const CPath* other)
{
    if (!other || other == this) return;
    kind = other->kind;
    closed = other->closed;
    precision = other->precision;
    // The old points are freed before reserving, so if the reserve fails this path keeps the other
    // path's settings but has no points.
    MemoryManager::Free(points);
    points = nullptr;
    pointCapacity = pointCount = 0;
    if (other->pointCount > 0 && ReservePoints(other->pointCount)) {
        std::memcpy(points, other->points, sizeof(PathPoint) * size_t(other->pointCount));
        pointCount = other->pointCount;
    }
    Compute();
}

void CPath::Clear()
{
    MemoryManager::Free(points);
    MemoryManager::Free(computed);
    points = nullptr;
    computed = nullptr;
    pointCapacity = computedCapacity = 0;
    pointCount = computedCount = 0;
    length = 0.0f;
}

int32_t CPath::AddPoint(float px, float py, float pspeed)
{
    InsertPoint(pointCount, px, py, pspeed);
    return pointCount - 1;
}

bool CPath::SetPoints(const PathPoint* source, int32_t count)
{
    if (count < 0 || !ReservePoints(count)) return false;
    if (count > 0) std::memcpy(points, source, sizeof(PathPoint) * size_t(count));
    pointCount = count;
    Compute();
    return true;
}

void CPath::InsertPoint(int32_t index, float px, float py, float pspeed)
{
    if (index < 0 || index > pointCount) return;
    // When the buffer is full, room for six more points is reserved at once, so 10 of 10 grows to
    // 16; a failed reserve or an index outside 0..pointCount adds nothing.
    if (pointCount == pointCapacity && !ReservePoints(pointCount + 1 + 5)) return;
    // Moves the tail one place right; at index == pointCount it moves zero bytes and the point is
    // appended.
    std::memmove(points + index + 1, points + index, sizeof(PathPoint) * size_t(pointCount - index));
    points[index] = {px, py, pspeed};
    ++pointCount;
    Compute();
}

void CPath::ChangePoint(int32_t index, float px, float py, float pspeed)
{
    if (index < 0 || index >= pointCount) return;
    points[index] = {px, py, pspeed};
    Compute();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= pointCount) return;
    std::memmove(points + index, points + index + 1, sizeof(PathPoint) * size_t(pointCount - index - 1));
    --pointCount;
    Compute();
}

void CPath::Append(const CPath* other)
{
    if (!other || other->pointCount <= 0) return;
    const int32_t added = other->pointCount;  // read first: other may be this path
    // ReservePoints may move the buffer, and when other is this path other->points follows that
    // move, so the copy reads the current points.
    if (!ReservePoints(pointCount + added)) return;
    std::memmove(points + pointCount, other->points, sizeof(PathPoint) * size_t(added));
    pointCount += added;
    Compute();
}

void CPath::SetKind(int32_t value)
{
    kind = value == PATH_SMOOTH ? PATH_SMOOTH : PATH_STRAIGHT;
    Compute();
}

void CPath::SetClosed(bool value)
{
    closed = value;
    Compute();
}

void CPath::SetPrecision(int32_t value)
{
    // Precision is held in 0..8, so 12 is stored as 8.
    precision = std::clamp(value, 0, 8);
    Compute();
}

void CPath::Shift(float dx, float dy)
{
    for (int32_t i = 0; i < pointCount; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    Compute();
}

void CPath::GetCentre(float* cx, float* cy) const
{
    if (pointCount == 0) {
        *cx = *cy = 0.0f;
        return;
    }
    // The centre is the middle of the bounding box, not the mean of the points: (0,0), (1,0) and
    // (10,0) give x 5.
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int32_t i = 1; i < pointCount; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

template <typename F>
void CPath::TransformAboutCentre(F&& change)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < pointCount; ++i) {
        float px = points[i].x - cx, py = points[i].y - cy;
        // Each point is changed relative to a centre measured once before the loop.
        change(px, py);
        points[i].x = px + cx;
        points[i].y = py + cy;
    }
    Compute();
}

void CPath::Rotate(float degrees)
{
    const float r = degrees * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    TransformAboutCentre([c, s](float& px, float& py) {
        // For 90 degrees c is 0 and s is 1, so (1, 0) becomes (0, -1) and (0, 1) becomes (1, 0),
        // relative to the centre.
        const float nx = c * px + s * py;
        const float ny = c * py - s * px;
        px = nx;
        py = ny;
    });
}

void CPath::Scale(float sx, float sy)
{
    TransformAboutCentre([sx, sy](float& px, float& py) {
        px *= sx;
        py *= sy;
    });
}

void CPath::Flip()
{
    TransformAboutCentre([](float&, float& py) { py = -py; });
}

void CPath::Mirror()
{
    TransformAboutCentre([](float& px, float&) { px = -px; });
}

void CPath::Reverse()
{
    // Fewer than two points leave nothing to reverse, and the rebuild is skipped.
    if (pointCount < 2) return;
    std::reverse(points, points + pointCount);
    Compute();
}

// ---------------------------------------------------------------- rebuild

void CPath::AddComputed(float px, float py, float pspeed)
{
    // Capacity starts at 16 and doubles; if growth fails the point is dropped and computedCount
    // does not change.
    if (computedCount == computedCapacity) {
        const int32_t capacity = computedCapacity ? computedCapacity * 2 : 16;
        void* grown =
            MemoryManager::ReAlloc(computed, sizeof(PathComputedPoint) * uint64_t(capacity), __FILE__, __LINE__);
        if (!grown) return;
        computed = static_cast<PathComputedPoint*>(grown);
        computedCapacity = capacity;
    }
    computed[computedCount++] = {px, py, pspeed, 0.0f};
}

void CPath::Subdivide(int32_t depthLeft, PathPoint start, PathPoint control, PathPoint end)
{
    if (depthLeft <= 0) return;
    // m is the midpoint of the quadratic curve from start through control to end, (start + 2
    // control + end) / 4, so x values 0, 4 and 0 give 2.
    const PathPoint m{(start.x + 2.0f * control.x + end.x) / 4.0f, (start.y + 2.0f * control.y + end.y) / 4.0f,
                      (start.speed + 2.0f * control.speed + end.speed) / 4.0f};
    // The left half is refined only while control lies more than 4 units from start (squared, 16),
    // then m is added, then the right half, so points come out in curve order.
    if (Distance2(control, start) > 16.0f) Subdivide(depthLeft - 1, start, Mid(start, control), m);
    AddComputed(m.x, m.y, m.speed);
    if (Distance2(control, end) > 16.0f) Subdivide(depthLeft - 1, m, Mid(control, end), end);
}

void CPath::ComputeSmooth()
{
    const int32_t n = pointCount;
    if (n == 0) return;
    if (!closed) AddComputed(points[0].x, points[0].y, points[0].speed);
    // An open path curves at each inner point, giving n - 2 curves; a closed path curves at every
    // point, with indices wrapped by % n.
    const int32_t segments = closed ? n : n - 2;
    // Loaded precision is kept as stored; the subdivision never goes deeper than 8.
    const int32_t depthLimit = std::clamp(precision, 0, 8);
    for (int32_t i = 0; i < segments; ++i) {
        const PathPoint& a = points[i % n];
        const PathPoint& b = points[(i + 1) % n];
        const PathPoint& d = points[(i + 2) % n];
        // Each curve runs from the midpoint of a and b to the midpoint of b and d, with b as
        // control; only the interior points are added. With precision 1 and three open points p0,
        // p1, p2 the result is p0, then (mid(p0,p1) + 2 p1 + mid(p1,p2)) / 4, then p2.
        Subdivide(depthLimit, Mid(a, b), b, Mid(b, d));
    }
    // A closed path ends by repeating its first computed point; precision 0 gives it no computed
    // points, and then nothing is repeated.
    if (closed) {
        if (computedCount > 0) {
            const PathComputedPoint first = computed[0];
            AddComputed(first.x, first.y, first.speed);
        }
    } else {
        AddComputed(points[n - 1].x, points[n - 1].y, points[n - 1].speed);
    }
}

void CPath::Compute()
{
    computedCount = 0;
    if (kind == PATH_SMOOTH) {
        ComputeSmooth();
    } else {
        for (int32_t i = 0; i < pointCount; ++i)
            AddComputed(points[i].x, points[i].y, points[i].speed);
        if (closed && pointCount >= 1) AddComputed(points[0].x, points[0].y, points[0].speed);
    }
    length = 0.0f;
    for (int32_t i = 0; i < computedCount; ++i) {
        if (i > 0) {
            const float dx = computed[i].x - computed[i - 1].x, dy = computed[i].y - computed[i - 1].y;
            // The running length along the polyline: points (0,0), (3,4) and (3,10) give 0, 5 and
            // 11.
            computed[i].distance = computed[i - 1].distance + std::sqrt(dx * dx + dy * dy);
        } else {
            computed[i].distance = 0.0f;
        }
    }
    // Fewer than two computed points leave length at 0.
    if (computedCount >= 2) length = computed[computedCount - 1].distance;
}

// ---------------------------------------------------------------- queries

void CPath::GetPosition(float t, float* px, float* py, float* pspeed) const
{
    if (computedCount == 0) {
        *px = *py = 0.0f;
        *pspeed = 100.0f;
        return;
    }
    const PathComputedPoint* p = computed;
    // !(t > 0) also catches NaN, which returns the first point just as t <= 0 does.
    if (computedCount == 1 || length == 0.0f || !(t > 0.0f)) {
        *px = p[0].x;
        *py = p[0].y;
        *pspeed = p[0].speed;
        return;
    }
    if (t >= 1.0f) {
        const PathComputedPoint& last = p[computedCount - 1];
        *px = last.x;
        *py = last.y;
        *pspeed = last.speed;
        return;
    }
    const float d = length * t;
    int32_t j = 0;
    // Finds the first segment whose end distance exceeds d, stopping at the last segment:
    // distances 0, 10 and 30 with t 0.5 give d 15, j 1 and f = (15 - 10) / 20 = 0.25.
    while (j < computedCount - 2 && !(p[j + 1].distance > d))
        ++j;
    // A zero-length segment returns its start instead of dividing by zero.
    if (p[j].distance == p[j + 1].distance) {
        *px = p[j].x;
        *py = p[j].y;
        *pspeed = p[j].speed;
        return;
    }
    const float f = (d - p[j].distance) / (p[j + 1].distance - p[j].distance);
    *px = p[j].x + (p[j + 1].x - p[j].x) * f;
    *py = p[j].y + (p[j + 1].y - p[j].y) * f;
    *pspeed = p[j].speed + (p[j + 1].speed - p[j].speed) * f;
}

float CPath::GetX(float t) const
{
    float px, py, ps;
    GetPosition(t, &px, &py, &ps);
    return px;
}

float CPath::GetY(float t) const
{
    float px, py, ps;
    GetPosition(t, &px, &py, &ps);
    return py;
}

float CPath::GetSpeed(float t) const
{
    float px, py, ps;
    GetPosition(t, &px, &py, &ps);
    return ps;
}

PathPoint CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= pointCount) return {0.0f, 0.0f, 1.0f};
    return points[index];
}

int32_t CPath::DrawVertices(float px, float py, bool absolute, float* xy, int32_t maxVertices) const
{
    float ox = 0.0f, oy = 0.0f;
    if (!absolute) {
        // Relative drawing shifts the path so that its start (t = 0) lands on px, py.
        ox = px - GetX(0.0f);
        oy = py - GetY(0.0f);
    }
    // One vertex per 4 units of length, rounded: length 10 gives 2 and length 14 gives 4.
    int32_t n = static_cast<int32_t>(std::nearbyint(length / 4.0f));  // ties to even
    if (n <= 0) return 0;
    // A closed path gets one more vertex; t runs as k / n for each k below n.
    if (closed) ++n;
    for (int32_t k = 0; k < n && k < maxVertices; ++k) {
        float vx, vy, vs;
        GetPosition(static_cast<float>(k) / static_cast<float>(n), &vx, &vy, &vs);
        xy[2 * k] = vx + ox;
        xy[2 * k + 1] = vy + oy;
    }
    // Returns n even when maxVertices ended the loop earlier; only maxVertices pairs are then
    // written to xy.
    return n;
}

// ---------------------------------------------------------------- the table

void Path_Init()
{
    Path_FreeAll();
}

void Path_FreeAll()
{
    s_state.paths.setLength(0);
    s_state.names.setLength(0);
    s_state.count = 0;
}

bool Path_Load(ChunkReader& c)
{
    const uint32_t count = c.U32(0);
    // A count that CountFits rejects fails before the old table is freed.
    if (!c.CountFits(4, count, 4)) return false;
    Path_FreeAll();
    if (count > 0 && !ResizeTable(static_cast<int32_t>(count))) return c.Fail("no memory for %u paths", count);
    s_state.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = c.U32(4 + uint64_t(i) * 4);
        // A zero offset leaves an empty slot that still counts toward s_state.count, so ids keep
        // the stored order.
        if (rec == 0) continue;
        const char* name = c.String(c.FileU32(rec));
        // A failed read fails the whole load, and the slots loaded so far stay in the table.
        if (c.Failed()) return false;
        auto* path = new CPath();
        if (!path->LoadFromChunk(c, rec)) {
            delete path;
            return false;
        }
        s_state.paths[i] = path;
        s_state.names[i] = String_Duplicate(name ? name : "");  // a path without a name is named ""
    }
    return true;
}

int32_t Path_Add()
{
    const int32_t needed = s_state.count + 1;
    int32_t capacity = Capacity();
    if (needed > capacity) {
        capacity = capacity * 3 / 2;
        // Capacity grows by half, with a floor of needed + 10: 0 goes to 11, 1 to 12 and 16 to 24.
        if (capacity < needed) capacity = needed + 10;
    }
    return AppendSlot(new CPath(), capacity);
}

int32_t Path_Duplicate(int32_t source)
{
    CPath* from = Path_Get(source);
    if (!from) return -1;
    auto* copy = new CPath();
    copy->Assign(from);
    // A duplicate asks for exactly one more slot, with no extra capacity.
    return AppendSlot(copy, s_state.count + 1);
}

bool Path_Assign(int32_t destination, int32_t source)
{
    if (!Path_Exists(source) || destination < 0 || destination >= s_state.count) return false;
    // Assigning a path to itself raises a runtime error and returns false.
    if (destination == source) {
        RuntimeError("ERROR: Can not assign a path to itself!");
        return false;
    }
    // A destination slot emptied by Path_Delete gets a new path, so assigning to it brings it
    // back.
    if (!s_state.paths[destination]) s_state.paths[destination] = new CPath();
    s_state.paths[destination]->Assign(s_state.paths[source]);
    return true;
}

bool Path_Delete(int32_t id)
{
    if (!Path_Exists(id)) return false;
    delete s_state.paths[id];
    MemoryManager::Free(s_state.names[id]);
    // The slot stays in the table as a hole: count is unchanged and the id is not reused.
    s_state.paths[id] = nullptr;
    s_state.names[id] = nullptr;
    return true;
}

CPath* Path_Get(int32_t id) { return id >= 0 && id < s_state.count ? s_state.paths[id] : nullptr; }

bool Path_Exists(int32_t id) { return Path_Get(id) != nullptr; }

const char* Path_GetName(int32_t id)
{
    if (!Path_Exists(id) || !s_state.names[id]) return "<undefined>";
    return s_state.names[id];
}

int32_t Path_Find(const char* name)
{
    if (!name) return -1;
    // Empty slots are skipped, and the first exact name match wins.
    for (int32_t i = 0; i < s_state.count; ++i)
        if (s_state.paths[i] && s_state.names[i] && std::strcmp(s_state.names[i], name) == 0) return i;
    return -1;
}

int32_t Path_Count()
{
    // Counts live paths only, whereas Path_SlotCount includes holes: after adding 3 paths and
    // deleting 1 they give 2 and 3.
    int32_t live = 0;
    for (int32_t i = 0; i < s_state.count; ++i)
        live += s_state.paths[i] != nullptr;
    return live;
}

int32_t Path_SlotCount() { return s_state.count; }

void Path_WriteState(StateFields& out)
{
    // Writes the whole table through the fields that KILN_STATE_TYPE lists for PathState.
    out.Add("", s_state);
}
