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
class IBitmap;
class IBitmapLoader;
class TBitmap;
class CInstance;
class CNineSliceData;
class VTObjectBase;
struct CSkeletonSprite;
struct TPageEntry;
struct VTHttpRequest;
struct SpriteFrameDraw;
struct SpriteInstanceView;
class CSkeletonInstance;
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

// What an instance gives the precise tests: the frame (its image index
// truncated), its box in room coordinates (left, top, right, bottom), its
// position, scales and angle in degrees (counter-clockwise on screen).
struct SpritePlacement {
    int32_t frame;
    float box[4];
    float x, y;
    float xscale, yscale;
    float angle;
};

// One byte per frame pixel, row by row from the top: 1 solid, 0 empty.
struct SpriteMask {
    int32_t size = 0;  // width x height
    uint8_t* bytes = nullptr;
    // The solid pixels' bounds (left, top, right, bottom), kept by the
    // precise tests for the frame size they were found at: the bytes do not
    // change once built.
    mutable int32_t solid[4] = {0, 0, 0, 0};
    mutable int32_t solidWidth = 0, solidHeight = 0;
    mutable bool solidKnown = false;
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

    // ---- precise collision tests (SpriteCollide.cpp)
    // True when a solid mask pixel meets the shape. They allocate nothing and
    // leave at the first solid point. A zero scale meets nothing.

    // Instance against instance, sampling pixel centres over the overlap of
    // the two boxes; a sprite without built masks counts as solid over its box.
    bool CollideSprite(const SpritePlacement& mine, CSprite* other, const SpritePlacement& theirs);
    // The same for games with whole-pixel boxes: whole pixels, and the masks
    // of both sprites when built, precise or not.
    bool CollideSpriteWhole(const SpritePlacement& mine, CSprite* other, const SpritePlacement& theirs);
    // The shapes: the placement's x and y and the shape's coordinates are
    // whole numbers (the caller rounds them, and orders rectangle edges and
    // the segment's ends, x1 <= x2, clipped to the box). Without built masks
    // the box test that led here stands: true.
    bool CollidePoint(const SpritePlacement& place, float px, float py);
    bool CollideRect(const SpritePlacement& place, const float rect[4]);
    // The ellipse inscribed in the rectangle.
    bool CollideEllipse(const SpritePlacement& place, const float rect[4]);
    bool CollideLine(const SpritePlacement& place, float x1, float y1, float x2, float y2);

    // ---- frames made at run time (SpriteFrames.cpp)
    // Every change of bitmaps ends by rebuilding, in this order: textures,
    // entries, box and culling radius, masks. keepAlpha keeps a 32-bit
    // image's own alpha; without it transparency comes only from removeback.

    // Clears the sprite and cuts image 0 of the source into a horizontal
    // strip of frames (a count below 1 is one frame, a count above the
    // image's width one frame per column; the columns left over at the right
    // are unused). Without an image the sprite stays cleared and the runner
    // console says so; false then.
    bool LoadStrip(const IBitmapLoader* source, bool removeback, bool smooth, int32_t frameCount, bool keepAlpha);
    // A strip sprite from RGBA pixels with textures, entries, box and masks.
    bool LoadFromPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t frameCount, bool precise,
                        bool removeback, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // A ".json" skeleton file (any letter case), else a PNG, JPEG or GIF file
    // read whole, from the save area when it is there, else from the bundle.
    // False for a missing file or bytes that do not decode; the sprite is
    // then unchanged.
    bool LoadFromFile(const char* path, int32_t frameCount, bool precise, bool removeback, bool smooth, bool preload,
                      int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Images held in memory; false (sprite unchanged) when they do not decode.
    bool LoadFromJPEG(const uint8_t* data, int64_t size, int32_t frameCount, bool precise, bool removeback, bool smooth,
                      int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromGIF(const uint8_t* data, int64_t size, int32_t frameCount, bool precise, bool removeback, bool smooth,
                     int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadFromPNG(const uint8_t* data, int64_t size, int32_t frameCount, bool precise, bool removeback, bool smooth,
                     int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // One frame from a bitmap (a surface's pixels); the name is kept.
    void LoadFromBitmap(IBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload, int32_t xOrigin,
                        int32_t yOrigin, bool keepAlpha);
    // Appends a frame, stretched to the sprite's size (an empty sprite takes
    // the bitmap's size). False, nothing changed, unless the sprite is a
    // bitmap sprite in the run-time form.
    bool AddFrame(IBitmap* bitmap, bool removeback, bool smooth, bool keepAlpha);
    // Appends copies of the other's frames stretched to this sprite's size.
    // Both must hold bitmaps, else a runtime error names which; nothing changes.
    void Merge(const CSprite& other);
    // Becomes a copy of another bitmap sprite (other kinds copy nothing).
    // Entries in the game data are shared, not copied; the caller restores
    // the name and index.
    void Assign(const CSprite& other);
    void CreateTextures();
    void CreateTPageEntries();
    // Reads the frames of a game-data sprite back from their pages; a frame
    // stored at a reduced size gives a bitmap of that size. False when a read
    // fails (the frames read so far stay).
    bool BitmapsFromTextures();
    void FreeTextures();
    // A copy of the frame's pixels (a game-data sprite's read back from its
    // page), or null (out of range, no pixels, not a bitmap sprite).
    TBitmap* GetFrameBitmap(int32_t frame) const;
    // The frame's stored pixels inside the frame, left, top, right, bottom,
    // in a new array of four floats (MemoryManager::Free); zeros for a frame
    // out of range.
    float* GetFrameBounds(int32_t frame) const;
    // Each frame's alpha becomes at most the grey of the other's frame (its
    // frames repeat); both must be in the run-time form, else a runtime error
    // names which. Box and masks stay.
    void SetAlphaFromSprite(const CSprite& other);

    // ---- drawing (SpriteDraw.cpp)
    // Angles in degrees, colours 0xBBGGRR, alpha 0..1. Each form turns the
    // image index into a frame, may cull against the view and hands the frame
    // to the drawing of the sprite's kind; a frame whose page cannot be drawn
    // writes one numbered line naming the sprite on the runner console.

    void Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha);
    // An instance's sprite as the instance shows it (`view`, read by the world).
    void DrawInstance(CInstance* instance, const SpriteInstanceView& view);
    void DrawSimple(int32_t imageIndex, float x, float y);
    void DrawInstanceSimple(CInstance* instance, const SpriteInstanceView& view);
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
    void DrawSkeleton(float imageIndex, CInstance* instance, CSkeletonInstance* state, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
    void BuildFrameMask(const SpriteMask* previous, SpriteMask* mask, const CBitmap32* bitmap, int32_t shape,
                        uint32_t tolerance) const;

public:
    bool EntriesInGameData() const { return tpageEntries != nullptr && !ownsEntries; }

private:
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

// Options of Sprite_Add and Sprite_Replace.
struct SpriteAddOptions {
    int32_t frameCount = 1;
    bool precise = false;
    bool removeback = false;
    bool smooth = false;
    bool preload = true;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
};
// A new sprite from a file (".vts" in any letter case: vector data), or from
// an "http://" or "https://" URL: the new index at once, the sprite empty
// until the download completes with an Image Loaded event. -1 for a null
// name, a file in neither the save area nor the bundle, or one that does not
// load; the slot is given back then.
int32_t Sprite_Add(const char* name, const SpriteAddOptions& options);
// Replaces a sprite's frames from a file (false when it does not load) or a
// URL (false at once; the Image Loaded event tells the result).
bool Sprite_Replace(int32_t index, const char* name, const SpriteAddOptions& options);
// Sprite a becomes a copy of sprite b; false for bad indices.
bool Sprite_Assign(int32_t a, int32_t b);
// A copy in a new slot, frames of a game-data sprite read back from their
// pages; -1 for a bad index.
int32_t Sprite_Duplicate(int32_t index);
// A ".vts" file (save area first, then the bundle) into the sprite; false
// when it is in neither place or its data are damaged.
bool Sprite_LoadVectorFile(CSprite* sprite, const char* path, int32_t xOrigin, int32_t yOrigin);
// Instances of the running room showing the sprite recompute their boxes.
void Sprite_RefreshInstanceBBoxes(int32_t index);
