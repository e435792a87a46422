/*
 * Writes the "ROOM" chunk: a slot table of room offsets, 0 for an absent room, then each present
 * room's record. A record is fixed fields followed by references to its lists. The lists are
 * placed after all of these fields, in the order of their references, each as a count, one offset
 * per item, then the items. Asset layers nest lists in the same way. The room's recordVersion
 * decides the layout: layers exist from version 2 and sequences from version 3.
 */
#include "datafile/RoomWriter.h"

namespace datafile {

namespace {

constexpr uint32_t kRoomFlagViewsEnabled = 0x1;
constexpr uint32_t kRoomFlagClearViewBackground = 0x2;
// This bit is the inverse of clearDisplayBuffer: it is set when the display buffer is not cleared.
constexpr uint32_t kRoomFlagKeepDisplayBuffer = 0x4;

// A list placed at `at`: u32 count, one offset per record, then the records.
template <typename T, typename Write>
void PlaceList(DataFile& file, Chunk& c, Label at, const std::vector<T>& items, Write&& write)
{
    // The count and offsets go at the list's label and each item at its own label after them, so
    // an empty list is just a count of 0.
    c.Place(at);
    c.U32(static_cast<uint32_t>(items.size()));
    std::vector<Label> records(items.size());
    for (Label& record : records) {
        record = file.NewLabel();
        c.Ref(record);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        c.Place(records[i]);
        write(c, items[i]);
    }
}

// A reference to a list placed later, or 0 for an empty list when empty lists
// are written as none.
Label RefList(DataFile& file, Chunk& c, bool empty, bool emptyIsNone)
{
    // Only asset layers pass emptyIsNone; room lists always get a reference, so an empty room list
    // is a reference to a count of 0.
    if (empty && emptyIsNone) {
        c.Null();
        return Label{};
    }
    Label list = file.NewLabel();
    c.Ref(list);
    return list;
}

void WriteTile(Chunk& c, const RoomTileRecord& t)
{
    c.I32(t.x);
    c.I32(t.y);
    c.I32(t.background);
    c.I32(t.left);
    c.I32(t.top);
    c.I32(t.width);
    c.I32(t.height);
    c.I32(t.depth);
    c.I32(t.id);
    c.F32(t.xscale);
    c.F32(t.yscale);
    c.U32(t.colour);
}

void WriteAsset(Chunk& c, const LayerAssetRecord& a)
{
    c.StrOrNull(a.name);
    c.I32(a.asset);
    c.I32(a.x);
    c.I32(a.y);
    c.F32(a.xscale);
    c.F32(a.yscale);
    c.U32(a.colour);
    c.F32(a.speed);
    c.I32(a.speedType);
    c.F32(a.position);
    c.F32(a.angle);
}

void WriteLayer(DataFile& file, Chunk& c, const RoomLayerRecord& l)
{
    c.StrOrNull(l.name);
    c.I32(l.id);
    c.I32(l.type);
    c.I32(l.depth);
    c.F32(l.x);
    c.F32(l.y);
    c.F32(l.hspeed);
    c.F32(l.vspeed);
    c.U32(l.visible);
    c.U32(l.effectEnabled);
    c.StrOrNull(l.effectType);
    c.U32(static_cast<uint32_t>(l.effectParams.size()));
    for (const LayerEffectParamRecord& p : l.effectParams) {
        c.I32(p.type);
        c.Str(p.name);
        c.Str(p.value);
    }
    // After the effect parameters, the layer type decides what follows; any type not named here
    // writes nothing more.
    switch (l.type) {
    case RoomLayerRecord::BACKGROUND: {
        const LayerBackgroundRecord& b = l.background;
        c.U32(b.visible);
        c.U32(b.foreground);
        c.I32(b.sprite);
        c.U32(b.htiled);
        c.U32(b.vtiled);
        c.U32(b.stretch);
        c.U32(b.colour);
        c.F32(b.imageIndex);
        c.F32(b.imageSpeed);
        c.I32(b.speedType);
        break;
    }
    case RoomLayerRecord::INSTANCES:
        c.U32(static_cast<uint32_t>(l.instanceIds.size()));
        for (int32_t id : l.instanceIds)
            c.I32(id);
        break;
    case RoomLayerRecord::ASSETS: {
        // All three references come first, then the lists in the same order; an empty list is
        // written as 0 and returns no label, so no list is placed for it.
        Label tiles = RefList(file, c, l.tiles.empty(), true);
        Label sprites = RefList(file, c, l.sprites.empty(), true);
        Label sequences = RefList(file, c, l.sequences.empty(), true);
        if (tiles) PlaceList(file, c, tiles, l.tiles, WriteTile);
        if (sprites) PlaceList(file, c, sprites, l.sprites, WriteAsset);
        if (sequences) PlaceList(file, c, sequences, l.sequences, WriteAsset);
        break;
    }
    case RoomLayerRecord::TILEMAP:
        // The cell count must equal width times height before anything is written, e.g. a 3 by 2
        // map needs 6 cells.
        if (l.tilemapWidth < 0 || l.tilemapHeight < 0 ||
            l.cells.size() != size_t(l.tilemapWidth) * size_t(l.tilemapHeight))
            throw Error("chunk \"ROOM\": the tilemap of layer \"" + l.name + "\" does not hold width x height cells");
        c.I32(l.tileset);
        c.I32(l.tilemapWidth);
        c.I32(l.tilemapHeight);
        for (uint32_t cell : l.cells)
            c.U32(cell);
        break;
    default: break;
    }
}

void WriteRoom(DataFile& file, Chunk& c, const RoomRecord& r)
{
    c.Str(r.name);
    c.StrOrNull(r.caption);
    c.I32(r.width);
    c.I32(r.height);
    c.I32(r.speed);
    c.U32(r.persistent);
    c.U32(r.colour);
    c.U32(r.showColour);
    c.I32(r.creationCode);
    // With views enabled, no background clearing and a kept display buffer, the flags are 5;
    // record version 2 makes the field 0x00020005.
    const uint32_t flags = (r.viewsEnabled ? kRoomFlagViewsEnabled : 0) |
        (r.clearViewBackground ? kRoomFlagClearViewBackground : 0) |
        (r.clearDisplayBuffer ? 0 : kRoomFlagKeepDisplayBuffer);
    c.U32(flags | uint32_t(uint16_t(r.recordVersion)) << 16);
    Label backgrounds = RefList(file, c, r.backgrounds.empty(), false);
    Label views = RefList(file, c, r.views.empty(), false);
    Label instances = RefList(file, c, r.instances.empty(), false);
    Label tiles = RefList(file, c, r.tiles.empty(), false);
    c.U32(r.physics);
    // Sixteen zero bytes sit between the physics field and the gravity fields.
    c.Fill(16);
    c.F32(r.gravityX);
    c.F32(r.gravityY);
    c.F32(r.pixelsToMetres);
    Label layers, sequences;
    // Older record versions write no reference at all, which leaves the label empty and skips
    // placing the list below.
    if (r.recordVersion >= 2) layers = RefList(file, c, r.layers.empty(), false);
    if (r.recordVersion >= 3) sequences = RefList(file, c, r.sequences.empty(), false);
    // A room whose lists its version cannot hold is refused rather than written with those lists
    // left out.
    if (r.recordVersion < 2 && !r.layers.empty())
        throw Error("chunk \"ROOM\": room \"" + r.name + "\" has layers, which record versions below 2 cannot hold");
    if (r.recordVersion < 3 && !r.sequences.empty())
        throw Error("chunk \"ROOM\": room \"" + r.name + "\" has sequences, which record versions below 3 cannot hold");

    // The lists are placed in the order their references were written: backgrounds, views,
    // instances, tiles, layers, sequences.
    PlaceList(file, c, backgrounds, r.backgrounds, [](Chunk& c, const RoomBackgroundRecord& b) {
        c.U32(b.visible);
        c.U32(b.foreground);
        c.I32(b.index);
        c.I32(b.x);
        c.I32(b.y);
        c.U32(b.htiled);
        c.U32(b.vtiled);
        c.I32(b.hspeed);
        c.I32(b.vspeed);
        c.U32(b.stretch);
    });
    PlaceList(file, c, views, r.views, [](Chunk& c, const RoomViewRecord& v) {
        // Every view field is written as an i32, including the visible flag.
        for (int32_t field : {int32_t(v.visible), v.xview, v.yview, v.wview, v.hview, v.xport, v.yport, v.wport,
                              v.hport, v.hborder, v.vborder, v.hspeed, v.vspeed, v.object})
            c.I32(field);
    });
    PlaceList(file, c, instances, r.instances, [](Chunk& c, const RoomInstanceRecord& i) {
        c.I32(i.x);
        c.I32(i.y);
        c.I32(i.objectIndex);
        c.I32(i.id);
        c.I32(i.creationCode);
        c.F32(i.xscale);
        c.F32(i.yscale);
        c.F32(i.imageSpeed);
        c.I32(i.imageIndex);
        c.U32(i.colour);
        c.F32(i.angle);
        c.I32(i.preCreateCode);
    });
    PlaceList(file, c, tiles, r.tiles, WriteTile);
    if (layers)
        PlaceList(file, c, layers, r.layers, [&file](Chunk& c, const RoomLayerRecord& l) { WriteLayer(file, c, l); });
    // The sequence list holds the ids inline after its count, with no offset per item.
    if (sequences) {
        c.Place(sequences);
        c.U32(static_cast<uint32_t>(r.sequences.size()));
        for (int32_t sequence : r.sequences)
            c.I32(sequence);
    }
}

}  // namespace

std::vector<Label> WriteRooms(DataFile& file, const std::vector<std::optional<RoomRecord>>& rooms)
{
    Chunk& c = file.AddChunk("ROOM");
    // The slot count covers absent rooms too, so a room's slot index matches its position in the
    // input.
    c.U32(static_cast<uint32_t>(rooms.size()));
    std::vector<Label> records(rooms.size());
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (rooms[i]) {
            records[i] = file.NewLabel();
            c.Ref(records[i]);
        } else {
            c.Null();
        }
    }
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (!rooms[i]) continue;
        c.Place(records[i]);
        WriteRoom(file, c, *rooms[i]);
    }
    // Callers get one label per slot for referring to the room records; slots of absent rooms hold
    // empty labels.
    return records;
}

}  // namespace datafile
