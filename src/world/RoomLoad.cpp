// A template room from its ROOM record. The loader writes into the loaded
// game data: instance records get code-table indices in place of their code
// ids, and a record without instances gets 0 in its instance-list field.
// Those writes stay inside the "ROOM" chunk (records it writes must lie in
// it), so that no other reader's data changes under it.
#include "core/GameRules.h"
#include "physics/Physics.h"
#include "world/CameraManager.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomRecord.h"
#include "script/Code.h"
#include "sprites/Background.h"

#include <cstring>

namespace {

// Bits in the low half of the record's flags field; the high 16 bits hold the record version (see
// LoadFromChunk).
enum RoomFlag : uint32_t {
    ROOM_FLAG_VIEWS_ENABLED = 0x1,
    ROOM_FLAG_CLEAR_VIEW_BACKGROUND = 0x2,
    ROOM_FLAG_KEEP_DISPLAY_BUFFER = 0x4,
};

// Each size is the last field read plus its 4 bytes: 36 + 4 for a background, 52 + 4 for a view.
constexpr uint64_t kBackgroundRecordBytes = 40;
constexpr uint64_t kViewRecordBytes = 56;
// Files of this format version and later carry the physics fields of the record.
constexpr int kFirstPhysicsFormat = 6;

// The bytes lie inside the chunk's payload.
bool InsideChunk(const ChunkReader& c, uint64_t offset, uint64_t bytes)
{
    const GameChunk& chunk = c.Chunk();
    // begin is the payload's offset in the file image. Testing bytes <= length first keeps length
    // - bytes from wrapping. For example, with the payload at 100, length 50 and a 20-byte record:
    // offset 130 passes (30 <= 30) and 131 fails.
    const uint64_t begin = uint64_t(chunk.payload - chunk.image);
    return offset >= begin && bytes <= chunk.length && offset - begin <= chunk.length - bytes;
}

// memcpy writes the 4 bytes in host order at any alignment.
void PutU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

// The size of the record this version and format have fields for.
uint64_t RecordBytes(int16_t version, int formatVersion)
{
    // The record ends at the last field its version has, plus 4. That is 96 bytes from version 3
    // and 92 for version 2. For lower versions it is 88 with the physics fields, otherwise 56. A
    // negative version takes the last line.
    if (version >= 3) return FIELD_SEQUENCES + 4;
    if (version >= 2) return FIELD_LAYERS + 4;
    return formatVersion >= kFirstPhysicsFormat ? FIELD_PIXELS_TO_METRES + 4 : FIELD_TILES + 4;
}

bool ReadBackgrounds(ChunkReader& c, CRoom* room, uint32_t listOffset)
{
    RoomListReader list(c, listOffset);
    if (!list.Ok()) return false;
    // Entries past ROOM_BACKGROUND_COUNT are ignored, and a zero offset leaves that slot
    // untouched.
    for (uint32_t i = 0; i < list.Count() && i < ROOM_BACKGROUND_COUNT; ++i) {
        RoomRecordReader r(c, list.At(i));
        if (r.Offset() == 0) continue;
        if (!r.Need(kBackgroundRecordBytes, "a room background")) return false;
        CRoomBackground& b = room->backgrounds[i];
        b.visible = r.Flag(0);
        b.foreground = r.Flag(4);
        b.index = r.I32(8);
        b.x = static_cast<float>(r.I32(12));
        b.y = static_cast<float>(r.I32(16));
        b.htiled = r.Flag(20);
        b.vtiled = r.Flag(24);
        b.hspeed = static_cast<float>(r.I32(28));
        b.vspeed = static_cast<float>(r.I32(32));
        // Blend and alpha are not in the record: the background starts white and opaque.
        b.blend = 0xFFFFFF;
        b.alpha = 1.0f;
        // A stretched background fills the room, when there is one to measure.
        const CBackground* image = r.Flag(36) ? Background_Data(b.index) : nullptr;
        if (image != nullptr && image->GetWidth() > 0)
            b.xscale = static_cast<float>(room->width) / static_cast<float>(image->GetWidth());
        if (image != nullptr && image->GetHeight() > 0)
            b.yscale = static_cast<float>(room->height) / static_cast<float>(image->GetHeight());
    }
    return true;
}

bool ReadViews(ChunkReader& c, CRoom* room, uint32_t listOffset)
{
    RoomListReader list(c, listOffset);
    if (!list.Ok()) return false;
    // As with backgrounds, only the first ROOM_VIEW_COUNT entries are read and a zero offset skips
    // its slot.
    for (uint32_t i = 0; i < list.Count() && i < ROOM_VIEW_COUNT; ++i) {
        RoomRecordReader r(c, list.At(i));
        if (r.Offset() == 0) continue;
        if (!r.Need(kViewRecordBytes, "a room view")) return false;
        CView& v = room->views[i];
        v.visible = r.Flag(0);
        v.xview = static_cast<float>(r.I32(4));
        v.yview = static_cast<float>(r.I32(8));
        v.wview = static_cast<float>(r.I32(12));
        v.hview = static_cast<float>(r.I32(16));
        v.xport = r.I32(20);
        v.yport = r.I32(24);
        v.wport = r.I32(28);
        v.hport = r.I32(32);
        v.angle = 0.0f;
        v.hborder = r.I32(36);
        v.vborder = r.I32(40);
        v.hspeed = r.I32(44);
        v.vspeed = r.I32(48);
        v.object = r.I32(52);
        // Under the newer rules each view read also gets a camera built from it, whose id the view
        // keeps.
        if (g_NewerRules) v.cameraId = CCameraManager::CreateFromRoomView(v);
    }
    return true;
}

// The creation list: references to the instance records, whose creation and
// pre-create code ids become code-table indices.
bool ReadInstances(ChunkReader& c, CRoom* room, uint8_t* record)
{
    uint32_t listOffset;
    // The list offset is read from the record bytes themselves, because those same bytes may be
    // rewritten below.
    std::memcpy(&listOffset, record + FIELD_INSTANCES, 4);
    RoomListReader instances(c, listOffset);
    if (!instances.Ok()) return false;
    // An empty list becomes offset 0 in the record, and no creation list is made.
    if (instances.Count() == 0) {
        PutU32(record + FIELD_INSTANCES, 0);
        return true;
    }
    auto creation = std::make_unique<RoomRecordList>();
    creation->records.reserve(instances.Count());
    for (uint32_t i = 0; i < instances.Count(); ++i) {
        const uint32_t offset = instances.At(i);
        // A zero entry stays as a null slot, so positions match the list.
        if (offset == 0) {
            creation->records.push_back(nullptr);
            continue;
        }
        RoomRecordReader r(c, offset);
        if (!r.Need(ROOM_INSTANCE_RECORD_BYTES, "an instance record")) return false;
        // These bytes are checked against the chunk and not just the file, because the next lines
        // write into them.
        if (!InsideChunk(c, offset, ROOM_INSTANCE_RECORD_BYTES)) return r.Fail("an instance record outside the chunk");
        uint8_t* bytes = r.Bytes();
        // The code ids at 16 and 44 are replaced in place by what Code_Add returns for them.
        PutU32(bytes + 16, static_cast<uint32_t>(Code_Add(r.I32(16), 0)));
        PutU32(bytes + 44, static_cast<uint32_t>(Code_Add(r.I32(44), 0)));
        creation->records.push_back(bytes);
    }
    room->creationList = std::move(creation);
    return true;
}

bool ReadTiles(ChunkReader& c, CRoom* room, uint32_t listOffset)
{
    RoomListReader list(c, listOffset);
    if (!list.Ok()) return false;
    auto tiles = std::make_unique<RoomRecordList>();
    tiles->records.reserve(list.Count());
    for (uint32_t i = 0; i < list.Count(); ++i) {
        RoomRecordReader r(c, list.At(i));
        if (r.Offset() != 0 && !r.Need(ROOM_TILE_RECORD_BYTES, "a room tile")) return false;
        // A zero entry is kept as null, and tileCount counts those entries too.
        tiles->records.push_back(r.Offset() != 0 ? r.Bytes() : nullptr);
    }
    room->tileCount = static_cast<int32_t>(list.Count());
    room->recordTiles = std::move(tiles);
    return true;
}

}  // namespace

bool CRoom::LoadFromChunk(ChunkReader& c, uint32_t recordOffset, const RoomLoadSettings& settings)
{
    // Reset first: a load that fails part-way leaves only the fields set so far, not those of an
    // earlier room.
    Reset();
    RoomRecordReader r(c, recordOffset);
    // The shortest record (through the tiles field, 56 bytes) is checked first, because the
    // version in its flags decides the full size.
    if (!r.Need(FIELD_TILES + 4, "a room record")) return false;
    const uint32_t flags = r.U32(FIELD_FLAGS);
    // For example, flags 0x00020003 give version 2 with views enabled and the view background
    // cleared.
    const auto version = static_cast<int16_t>(flags >> 16);
    const uint64_t size = RecordBytes(version, settings.formatVersion);
    if (!r.Need(size, "a room record")) return false;
    // The whole record must lie in the chunk, since record is kept and ReadInstances writes into
    // it.
    if (!InsideChunk(c, recordOffset, size)) return r.Fail("a room record outside the chunk");
    record = r.Bytes();

    const char* nameText = r.String(FIELD_NAME);
    const char* captionText = r.String(FIELD_CAPTION);
    // String fails the reader on a string that does not end inside the file, so both are checked
    // before either is used.
    if (c.Failed()) return false;
    name = nameText != nullptr ? nameText : "";
    // A missing name becomes empty; a missing caption leaves caption as Reset left it.
    if (captionText != nullptr) caption = captionText;
    width = r.I32(FIELD_WIDTH);
    height = r.I32(FIELD_HEIGHT);
    speed = r.I32(FIELD_SPEED);
    persistent = r.Flag(FIELD_PERSISTENT);
    colour = r.U32(FIELD_COLOUR);
    showColour = r.Flag(FIELD_SHOW_COLOUR);
    if (settings.gameHasCode) {
        creationCodeText = "";
        const int32_t code = r.I32(FIELD_CREATION_CODE);
        // A code id of -1 means no creation code; the room owns the CCode it makes here.
        if (code != -1) {
            creationCode = new CCode(code, 0);
            ownsCreationCode = true;
        }
    }
    viewsEnabled = (flags & ROOM_FLAG_VIEWS_ENABLED) != 0;
    clearViewBackground = (flags & ROOM_FLAG_CLEAR_VIEW_BACKGROUND) != 0;
    // The bit is inverted: the display buffer is cleared unless the keep bit is set.
    clearDisplayBuffer = (flags & ROOM_FLAG_KEEP_DISPLAY_BUFFER) == 0;

    physicsEnabled = false;
    if (settings.formatVersion >= kFirstPhysicsFormat) {
        physicsEnabled = r.Flag(FIELD_PHYSICS);
        gravityX = Double_ToInt32(r.F32(FIELD_GRAVITY_X));
        gravityY = Double_ToInt32(r.F32(FIELD_GRAVITY_Y));
        pixelsToMetres = r.F32(FIELD_PIXELS_TO_METRES);
        if (physicsEnabled) {
            // The world steps at the game speed under the newer rules, otherwise at the room
            // speed.
            const int32_t rate = g_NewerRules ? Double_ToInt32(settings.gameSpeed) : speed;
            physicsWorld = new CPhysicsWorld(pixelsToMetres, rate);
            physicsWorld->SetGravity(static_cast<float>(gravityX), static_cast<float>(gravityY));
        }
    }

    // The || chain stops at the first failing reader. ReadInstances takes the record bytes rather
    // than an offset, because it rewrites them.
    if (!ReadBackgrounds(c, this, r.U32(FIELD_BACKGROUNDS)) || !ReadViews(c, this, r.U32(FIELD_VIEWS)) ||
        !ReadInstances(c, this, record) || !ReadTiles(c, this, r.U32(FIELD_TILES)))
        return false;
    // Layers exist from version 2 and sequences from version 3, matching the sizes RecordBytes
    // checked.
    if (version >= 2 && !CLayerManager::LoadRoomLayers(this, c, r.U32(FIELD_LAYERS))) return false;
    if (version >= 3 && !CLayerManager::LoadRoomSequences(this, c, r.U32(FIELD_SEQUENCES))) return false;
    // Catches failures from reads that give no status of their own, such as the field reads above.
    return !c.Failed();
}

// A record made without a speed runs at 30.
void CRoom::CreateEmptyRecord() { CreateEmptyRecord(30); }

void CRoom::CreateEmptyRecord(int32_t recordSpeed)
{
    // The bytes start zeroed and ownedRecord keeps them alive as long as record points at them.
    ownedRecord = std::make_shared<uint8_t[]>(ROOM_EMPTY_RECORD_BYTES);
    record = ownedRecord.get();
    PutU32(record + FIELD_SPEED, static_cast<uint32_t>(recordSpeed));
    // Non-zero: the room has lists of its own (empty ones); nothing reads
    // these fields as offsets.
    PutU32(record + FIELD_INSTANCES, 1);
    PutU32(record + FIELD_TILES, 1);
    // The room starts with an empty tile list and no creation list.
    recordTiles = std::make_shared<RoomRecordList>();
    creationList.reset();
}
