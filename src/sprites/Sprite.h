// Sprites: the sprite asset (CSprite) and the sprite table that owns every
// sprite of a run, addressed by sprite index.
//
// A sprite's frames come in one of two forms. In the game-data form the frame
// entries point at the texture-page records of the loaded game data and the
// collision masks stay bit-packed in the SPRT record until first use; such a
// sprite is read-only. In the run-time form the sprite owns a bitmap, a
// texture and an entry per frame and builds its masks from the bitmaps.
//
// The table never reuses a slot: a deleted sprite leaves an empty slot and
// every sprite made at run time takes the next index.
#pragma once
#include <cstdint>

class ChunkReader;
class CBitmap32;
class CInstance;
class CNineSliceData;
class VTObjectBase;
struct CSkeletonSprite;
struct TPageEntry;
struct VTHttpRequest;
struct SpriteFrameDraw;
struct VectorShape;
struct VectorTimeline;
class Sprite_GCProxy;

enum SpriteKind : int32_t {
    SPRITE_BITMAP = 0,
    SPRITE_VECTOR = 1,
    SPRITE_SKELETON = 2
};

enum BBoxMode : int32_t {
    BBOX_AUTOMATIC = 0,  // the smallest box holding every frame's opaque pixels
    BBOX_FULL = 1,       // the whole frame
    BBOX_MANUAL = 2      // set by the game data or by script
};

// Shapes of CSprite::CollisionMask (the kind argument of sprite_collision_mask).
enum MaskShape : int32_t {
    MASK_PRECISE = 0,
    MASK_RECTANGLE = 1,
    MASK_ELLIPSE = 2,
    MASK_DIAMOND = 3
};

// Skeleton sprites report this many frames: their animation decides.
constexpr int32_t SPRITE_SKELETON_FRAMES = 0x7FFFFFFF;

// One byte per frame pixel, row by row from the top: 1 solid, 0 empty.
struct SpriteMask {
    int32_t size = 0;  // width x height
    uint8_t* bytes = nullptr;
};

class CSprite {
public:
    CSprite() = default;
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    int32_t maskCount = 0;
    SpriteMask* masks = nullptr;  // owned when masksBuilt
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;  // run-time frames; owned
    int32_t textureCount = 0;
    int32_t* textures = nullptr;  // texture pages made from the bitmaps, -1 for none; owned
    // One entry per frame: in the game data, or owned (ownsEntries).
    TPageEntry** tpageEntries = nullptr;
    CSkeletonSprite* skeleton = nullptr;  // owned
    const uint8_t* fileMasks = nullptr;   // bit-packed masks in the game data
    const char* name = nullptr;           // the table's copy; not owned
    // The vector data block of a vector sprite read from the game data (its
    // shapes and frames are read from it by the vector reader); in the game data.
    const uint8_t* vectorBlock = nullptr;
    uint32_t vectorBlockLimit = 0;           // bytes of the game data from vectorBlock to its end
    VectorShape* vectorShapes = nullptr;     // vectorShapeCount items of a vector sprite; owned
    VectorTimeline* vectorFrames = nullptr;  // the vector sprite's frames; owned
    VTObjectBase* sequence = nullptr;        // embedded sequence, a collector root while held
    CNineSliceData* nineSlice = nullptr;     // kept reachable through gcProxy
    Sprite_GCProxy* gcProxy = nullptr;
    int32_t bboxMode = BBOX_AUTOMATIC;
    float bbox[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, top, right, bottom, inclusive
    int32_t frameCount = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    int32_t cullRadius = 0;
    int32_t ownedEntryCount = 0;
    int32_t index = 0;
    int32_t fileMaskCount = 0;
    int32_t vectorShapeCount = 0;
    int32_t vectorEntryCount = 0;  // entries of a vector record (its fills' pages)
    float frameSpeed = 30.0f;
    int32_t speedType = 0;  // 0 frames per second, 1 frames per game frame
    int32_t kind = SPRITE_BITMAP;
    bool vectorFromGameData = false;
    bool precise = true;
    bool rotatedRect = false;
    bool masksBuilt = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool oneMaskPerFrame = true;
    bool ownsEntries = false;

    // Fills the sprite from its SPRT record at a file offset. False (the
    // reader failed, naming what is wrong) when the record does not fit the
    // file; the sprite is then cleared.
    bool LoadFromChunk(ChunkReader& chunk, uint32_t record);
    // Releases everything and returns to the empty state (speed, speed type,
    // rotated-rectangle flag, mask sharing, vector origin and culling radius
    // keep their values).
    void Clear();

    // The frame's texture-page entry when the sprite has entries, else its
    // texture id, as one value the texture code resolves; the frame wraps
    // into range (negative frames count from the end). -1 for vector sprites
    // and sprites without frames.
    intptr_t GetTexture(int32_t frame) const;

    // Attaches nine-slice settings (null detaches them); the settings stay
    // reachable for the collector while attached.
    void SetNineSlice(CNineSliceData* data);

    // The position of the first keyframe of the sprite's frames track, when
    // the sprite's frames are a sequence with keys; false otherwise.
    bool FirstFrameKey(float* position) const;

    // ---- masks and boxes (SpriteMask.cpp)

    // Byte masks from the file masks, on first use.
    void UnpackMasks();
    // Byte masks from the frame bitmaps (precise sprites with transparency).
    void BuildMasks();
    void FreeMasks();
    // Culling radius, then the box by its mode.
    void UpdateBBox();
    // sprite_collision_mask: box by mode (manual edges clamped), then one
    // mask per frame of the shape; without separate masks every mask after
    // the first also holds the first. The tolerance is an alpha in bits
    // 24..31.
    void CollisionMask(bool separate, int32_t mode, const float box[4], int32_t shape, uint32_t tolerance);
    // sprite_set_bbox: only in the manual mode.
    void SetBBox(const float box[4]);
    void SetBBoxMode(int32_t mode);
    // The box relative to an instance at the scales, left, top, right,
    // bottom, following the nine-slice stretch when the settings are enabled.
    // wholePixel: the game's whole-pixel collision option.
    void ComputeBoundingBox(float out[4], float xscale, float yscale, bool wholePixel) const;
    // The byte mask of a frame for the collision tests (mask frame mod the
    // mask count, wrapped), or null without built masks.
    const SpriteMask* MaskForFrame(int32_t frame) const;

    // ---- drawing (SpriteDraw.cpp)
    // Angles in degrees, colours 0xBBGGRR, alpha 0..1. Each form turns the
    // image index into a frame, may cull against the view and hands the frame
    // to the drawing of the sprite's kind; a frame whose page cannot be drawn
    // writes one numbered line naming the sprite on the runner console.

    void Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha);
    void DrawInstance(CInstance* instance);
    void DrawSimple(int32_t imageIndex, float x, float y);
    void DrawInstanceSimple(CInstance* instance);
    // The part (left, top, width, height) of the frame; bitmap sprites only.
    void DrawPart(int32_t imageIndex, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t imageIndex, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                     float alpha);
    // The frame mapped onto four corners (top-left, top-right, bottom-right, bottom-left).
    void DrawPos(int32_t imageIndex, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    // The frame's top-left corner at (x, y), stretched to width x height.
    void DrawStretched(int32_t imageIndex, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawTiled(int32_t imageIndex, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

    // ---- vector sprites (VectorLoad.cpp, VectorDraw.cpp)

    // Reads a vector data block of `size` bytes and takes the frames, box,
    // masks and origin from it. False for a missing block or one that ends
    // before its counts say (the sprite then keeps no vector data).
    bool LoadVectorData(const uint8_t* block, uint64_t size, float xOrigin, float yOrigin);
    void FreeVectorData();
    // One frame of the shapes (wrapped into the frame count), angle in degrees.
    void DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                         float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                         float alpha);

private:
    bool Culled(float cx, float cy, float radius) const;
    // A frame of the forms that dispatch on the kind.
    void DrawFrame(const SpriteFrameDraw& draw);
    void DrawSkeleton(float imageIndex, CInstance* instance, float x, float y, float xscale, float yscale, float angle,
                      uint32_t colour, float alpha);
    void BuildFrameMask(const SpriteMask* previous, SpriteMask* mask, const CBitmap32* bitmap, int32_t shape,
                        uint32_t tolerance) const;
    bool EntriesInGameData() const { return tpageEntries != nullptr && !ownsEntries; }
    void TrimOwnedEntries();
    void FreeOwnedEntries();
};

// a when b <= 0, else fmod(fmod(a, b) + b, b), in single precision.
float PositiveFMod(float a, float b);
// The largest distance from the origin to a frame corner, rounded up.
int32_t Sprite_CullRadius(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin);

// ---------------------------------------------------------------- the table

// The SPRT chunk reader: u32 count, count x u32 record offsets (0 leaves the
// slot empty). False when a record is damaged (the reader names it).
bool Sprite_Load(ChunkReader& chunk);
// Deletes every sprite and name (before a load and when the data goes).
void Sprite_FreeAll();
// At shutdown: also frees the textures sprites made.
void Sprite_FreeNames();
void Sprite_Shutdown();

CSprite* Sprite_Data(int32_t index);
bool Sprite_Exists(int32_t index);
// The index of the sprite with this name (the later one of equal names), or -1.
int32_t Sprite_Find(const char* name);
// The name, or "<undefined>" outside the table and for empty slots.
const char* Sprite_GetName(int32_t index);
// Slots of the table, empty ones included.
int32_t Sprite_Count();
int32_t Sprite_CountLive();

// Appends an empty sprite named "__newsprite<index>" and returns its index.
int32_t Sprite_AddEmpty();
// The user data of a sprite filled later (a download, an extension).
struct SpriteAddRequest {
    int32_t index;
    int32_t frameCount;
    int32_t xOrigin;
    int32_t yOrigin;
    int32_t options;  // 1 precise, 2 removeback, 4 smooth, 8 preload
};
// A new empty sprite (its index also through the out argument) and its
// request record (free with MemoryManager::Free).
SpriteAddRequest* Sprite_CreateNew(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frameCount,
                                   int32_t options);
// The callbacks of a download into a sprite (an HTTP request whose user data
// is a SpriteAddRequest): the completion makes the Image Loaded map
// ("filename", "id", "http_status", "status") and answers its Async sub-type,
// 60; an undecodable reply is logged. The clean-up frees the request record.
int32_t Sprite_AddAsyncComplete(VTHttpRequest* request, void* loadContext, int32_t* asyncLoad);
void Sprite_AddAsyncCleanup(VTHttpRequest* request);
// Leaves the slot empty for good; false outside the table or for an empty slot.
bool Sprite_Delete(int32_t index);

