/*
 * Serialises the remaining chunks of a data file: header, options, languages, variables,
 * functions, code, objects, paths, timelines, scripts, sounds and audio, plus texture and
 * texture-group tables. It also builds a standalone audio-group file and a WAV image. WriteHeader
 * stores the format version and the newer-rules flag on the DataFile, and the VARI, FUNC, CODE and
 * OBJT writers read that version, so the header goes first. Records reference each other through
 * labels: Ref or RelRef writes a word for a label that Place later binds to a position. Variable
 * and function occurrences become chains that DataFile::LinkDistance patches into the occurrence
 * words.
 */
#include "datafile/ChunkWriters.h"

#include "datafile/WriterSupport.h"

#include <algorithm>
#include <cstring>

namespace datafile {

namespace {

// The variable, function and code writers switch layout at this format version and restrict their
// chunks to the matching version range.
constexpr int kNewerFormat = 15;  // format version of the newer variable, function and code layouts

// Distances between occurrences are read back from the low 28 bits (newer
// variable layout), 29 bits (older) or the whole word (function references).
constexpr uint32_t kNewerVariableMask = 0x0FFFFFFF;
constexpr uint32_t kOlderVariableMask = 0x1FFFFFFF;
constexpr uint32_t kFunctionMask = 0xFFFFFFFF;

// Moves a position by a byte count within the same label.
Pos Shift(Pos pos, int32_t by) { return Pos{pos.label, pos.offset + by}; }

// Writes the offset of the first occurrence (0 when there is none) and links
// every occurrence to the next by the distance the loader adds to its offset.
// `record` is where the offset points, `word` the patched word (both relative
// to the instruction named by the occurrence).
void WriteChain(DataFile& file, Chunk& chunk, const std::vector<Pos>& occurrences, int32_t record, int32_t word,
                uint32_t mask)
{
    // A name with no occurrences writes a null first offset and links nothing.
    if (occurrences.empty()) {
        chunk.Null();
        return;
    }
    // The first offset points `record` bytes past the first occurrence, which is where the chain
    // starts.
    chunk.Ref(Shift(occurrences.front(), record));
    for (size_t k = 0; k < occurrences.size(); ++k) {
        Pos here = Shift(occurrences[k], record);
        // The last occurrence is linked to itself, so its distance is zero. For occurrences at 100
        // and 140 with record 0 and word 4, the word at 104 gets 40 and the word at 144 gets 0,
        // each under the mask.
        Pos next = k + 1 < occurrences.size() ? Shift(occurrences[k + 1], record) : here;
        file.LinkDistance(Shift(occurrences[k], word), here, next, mask);
    }
}

// An event record: the action count, then the action's offset, then the
// action record, whose code index the runner reads at offset 32. A negative
// code index writes a record without actions.
void WriteEventRecord(DataFile& file, Chunk& c, int32_t codeIndex)
{
    // A zero action count, with no offset after it.
    if (codeIndex < 0) {
        c.U32(0);
        return;
    }
    c.U32(1);
    Label action = file.NewLabel();
    c.Ref(action);
    // The action record is placed directly after its offset, 32 bytes of fill bring the code index
    // to offset 32 as the runner expects.
    c.Place(action);
    c.Fill(32);
    c.I32(codeIndex);
}

}  // namespace

// ---------------------------------------------------------------- "GEN8"

Chunk& WriteHeader(DataFile& file, const Header& h)
{
    // Only these three tags are accepted as a header.
    if (h.tag != "GEN8" && h.tag != "GEN7" && h.tag != "GENL")
        throw Error("chunk \"" + h.tag + "\" is not a header tag");
    // Below version 8 the room order's count sits at byte 44, the word also
    // read as the major version: the two must agree.
    if (h.formatVersion < 8 && h.majorVersion != h.roomOrder.size())
        throw Error("chunk \"" + h.tag + "\": below format version 8 the room count (" +
                    std::to_string(h.roomOrder.size()) + ") is the major version (" + std::to_string(h.majorVersion) +
                    ")");

    // Byte layout from the start: a debug byte, the format version byte, then six zero bytes
    // before the config name reference.
    Chunk& c = file.AddChunk(h.tag);
    c.U8(h.debugByte);
    c.U8(h.formatVersion);
    c.U16(0);
    c.U32(0);
    c.StrOrNull(h.configName);
    c.U32(h.lastInstanceId);
    c.U32(h.lastTileId);
    c.U32(h.gameId);
    c.Raw(h.identifier.data(), h.identifier.size());
    c.StrOrNull(h.name);
    const int v = h.formatVersion;
    // Below version 8 the file ends with the room order, and only the format version is recorded;
    // the newer-rules flag is left as it was.
    if (v < 8) {
        c.U32(static_cast<uint32_t>(h.roomOrder.size()));  // 44
        for (uint32_t room : h.roomOrder)
            c.U32(room);
        file.SetFormatVersion(v);
        return c;
    }
    c.U32(h.majorVersion);
    c.U32(h.minorVersion);
    c.U32(h.releaseVersion);
    c.U32(h.buildVersion);
    c.U32(h.windowWidth);
    c.U32(h.windowHeight);
    c.U32(h.infoFlags);
    c.U32(0);    // 72
    c.Fill(16);  // 76
    c.U64(0);    // 92
    // Each higher version adds one field in turn, so the room order's position depends on the
    // version.
    if (v >= 10) c.StrOrNull(h.displayName);
    if (v >= 11) c.U64(h.reserved104);
    if (v >= 12) c.U64(h.featureFlags);
    if (v >= 13) c.U32(h.reserved120);
    if (v >= 14) c.U32(h.reserved124);
    // The room order follows the last field this version has.
    c.U32(static_cast<uint32_t>(h.roomOrder.size()));
    for (uint32_t room : h.roomOrder)
        c.U32(room);
    // The game speed sits 40 bytes of fill after the room order, and only for version 14 and later
    // with a major version above 1.
    if (v >= 14 && h.majorVersion > 1) {
        c.Fill(40);
        c.F32(h.gameSpeed);
    }
    file.SetFormatVersion(v);
    // A major version above 1 turns on the newer-rules layouts that the asset writers read.
    file.SetNewerRules(h.majorVersion > 1);
    return c;
}

// ---------------------------------------------------------------- "OPTN"

Chunk& WriteOptions(DataFile& file, const Options& o)
{
    Chunk& c = file.AddChunk("OPTN");
    // Extracts flag bit n as 0 or 1: flags 0b100000 gives bit(5) = 1.
    auto bit = [&](int n) { return static_cast<uint32_t>((o.flags >> n) & 1); };
    // The newer layout starts with a word whose top bit is set and keeps the flags as one 64-bit
    // word. The older layout spends a word on each flag, and flag bits 7 and 19 are not written.
    if (!o.olderLayout) {
        c.U32(0x80000000u);
        c.U32(o.layoutVersion);
        c.U64(o.flags);
        c.U32(o.value16);       // 16
        c.U32(o.windowColour);  // 20
        c.Fill(12);             // 24
        c.U32(o.value36);       // 36
        c.U32(o.value40);       // 40
        c.Fill(8);              // 44
        c.StrOrNull(o.text52);  // 52
        c.U32(o.flag56);        // 56
    } else {
        // One word per field, in the order of the older layout.
        for (int n : {0, 1, 2, 3, 4})
            c.U32(bit(n));
        c.U32(o.value16);  // 20
        c.U32(bit(5));
        c.U32(bit(6));
        c.U32(o.windowColour);  // 32
        c.Fill(16);             // 36..51
        c.U32(bit(8));          // 52
        c.U32(o.value36);       // 56
        for (int n : {9, 10, 11, 12, 13, 14})
            c.U32(bit(n));  // 60..80
        c.U32(o.value40);   // 84
        c.U32(bit(15));
        c.U32(bit(16));
        c.Fill(8);              // 96..103
        c.StrOrNull(o.text52);  // 104
        c.U32(bit(17));
        c.U32(o.flag56);  // 112
        c.U32(bit(18));
        c.U32(0);  // 120
        for (int n : {20, 21, 22, 23})
            c.U32(bit(n));  // 124..136
    }
    // Both layouts end with a count and then name/value string pairs.
    c.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        c.Str(name);
        c.Str(value);
    }
    return c;
}

// ---------------------------------------------------------------- "LANG"

Chunk& WriteLanguages(DataFile& file, const LanguageTable& table)
{
    // Layout: a reserved word, the language count, the entry count, the entry names, then for each
    // language its name, region and one string per entry.
    Chunk& c = file.AddChunk("LANG");
    c.U32(table.reserved);
    c.U32(static_cast<uint32_t>(table.languages.size()));
    c.U32(static_cast<uint32_t>(table.entries.size()));
    for (const std::string& entry : table.entries)
        c.Str(entry);
    for (const Language& language : table.languages) {
        // Checked per language while writing, so a mismatch throws after earlier languages are
        // already in the chunk.
        if (language.strings.size() != table.entries.size())
            throw Error("chunk \"LANG\": language \"" + language.name + "\" has " +
                        std::to_string(language.strings.size()) + " strings for " +
                        std::to_string(table.entries.size()) + " entries");
        c.Str(language.name);
        c.Str(language.region);
        for (const std::string& text : language.strings)
            c.Str(text);
    }
    return c;
}

// ---------------------------------------------------------------- "VARI"

Chunk& WriteVariables(DataFile& file, const VariableTable& table)
{
    Chunk& c = file.AddChunk("VARI");
    // The layout follows the format version set by WriteHeader, not a parameter.
    const bool newer = file.FormatVersion() >= kNewerFormat;
    if (newer) {
        c.RequireFormat(kNewerFormat, 255);
        c.U32(table.globalCount);
        c.U32(table.instanceCount);
        c.U32(table.maxLocals);
    } else {
        c.RequireFormat(0, kNewerFormat - 1);
    }
    for (const Variable& v : table.variables) {
        // A record without a name ends the table for the reader.
        c.StrOrNull(v.name);
        if (newer) {
            c.I32(v.instanceKind);
            c.I32(v.variableId);
        }
        c.U32(static_cast<uint32_t>(v.occurrences.size()));
        // The chain offset points at the instruction itself, record 0, and the patched distance
        // goes in the word 4 bytes after it.
        WriteChain(file, c, v.occurrences, 0, 4, newer ? kNewerVariableMask : kOlderVariableMask);
    }
    return c;
}

// ---------------------------------------------------------------- "FUNC"

Chunk& WriteFunctions(DataFile& file, const std::vector<FunctionUse>& functions, const std::vector<CodeLocals>& locals)
{
    Chunk& c = file.AddChunk("FUNC");
    const bool newer = file.FormatVersion() >= kNewerFormat;
    if (newer) {
        c.RequireFormat(kNewerFormat, 255);
        c.U32(static_cast<uint32_t>(functions.size()));
    } else {
        c.RequireFormat(0, kNewerFormat - 1);
        // Code-locals only exist in the newer layout, so passing any under the older format is an
        // error.
        if (!locals.empty()) throw Error("chunk \"FUNC\": the older layout has no code-locals table");
    }
    for (const FunctionUse& f : functions) {
        c.Str(f.name);
        c.U32(static_cast<uint32_t>(f.occurrences.size()));
        // Newer records point at the operand itself, older ones at the
        // instruction with the operand after it.
        WriteChain(file, c, f.occurrences, newer ? 4 : 0, 4, kFunctionMask);
    }
    if (newer) {
        // For each code entry: its local count, its code name, then index/name pairs numbered from
        // 0 in order.
        c.U32(static_cast<uint32_t>(locals.size()));
        for (const CodeLocals& entry : locals) {
            c.U32(static_cast<uint32_t>(entry.locals.size()));
            c.Str(entry.codeName);
            for (size_t i = 0; i < entry.locals.size(); ++i) {
                c.U32(static_cast<uint32_t>(i));
                c.Str(entry.locals[i]);
            }
        }
    }
    return c;
}

// ---------------------------------------------------------------- "GLOB", "KNEN"

Chunk& WriteCodeIdList(DataFile& file, std::string_view tag, const std::vector<int32_t>& codeIds)
{
    Chunk& c = file.AddChunk(tag);
    // Layout: a count followed by one signed code id per entry, under whichever tag the caller
    // gives.
    c.U32(static_cast<uint32_t>(codeIds.size()));
    for (int32_t id : codeIds)
        c.I32(id);
    return c;
}

// ---------------------------------------------------------------- "TPAG"

std::vector<Label> WriteTexturePageEntries(DataFile& file, const std::vector<TexturePageEntry>& entries)
{
    Chunk& c = file.AddChunk("TPAG");
    // Returns the record labels so other chunks can reference the entries by index, e.g. sprite
    // frames and background entries.
    std::vector<Label> records = OffsetTable(file, c, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TexturePageEntry& e = entries[i];
        c.Place(records[i]);
        // Eleven 16-bit fields per entry; negative values are written in two's complement.
        for (int16_t field : {e.srcX, e.srcY, e.srcW, e.srcH, e.targetX, e.targetY, e.targetW, e.targetH, e.boundingW,
                              e.boundingH, e.texture})
            c.U16(static_cast<uint16_t>(field));
    }
    return records;
}

// ---------------------------------------------------------------- "TXTR"

std::vector<uint8_t> RawPage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba)
{
    // The head is four little-endian words: the tag, width, height and a zero format word. A 2 x 1
    // page takes 8 texel bytes and 24 bytes in all; a 0 x 0 page is just the 16-byte head.
    if (width < 0 || height < 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        throw Error("RawPage: the texels do not match the size");
    std::vector<uint8_t> page(16 + rgba.size());
    const uint32_t head[4] = {0x20574152u /* "RAW " */, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              0 /* 32-bit RGBA */};
    for (int field = 0; field < 4; ++field)
        for (int i = 0; i < 4; ++i)
            page[4 * field + i] = static_cast<uint8_t>(head[field] >> (8 * i));
    std::copy(rgba.begin(), rgba.end(), page.begin() + 16);
    return page;
}

Chunk& WriteTextures(DataFile& file, const std::vector<Texture>& textures)
{
    Chunk& c = file.AddChunk("TXTR");
    std::vector<Label> records = OffsetTable(file, c, textures.size());
    std::vector<Label> blobs(textures.size());
    // Each record holds flags, mip, data length and a reference to its blob; every record is
    // written before any blob.
    for (size_t i = 0; i < textures.size(); ++i) {
        c.Place(records[i]);
        c.U32(textures[i].flags);
        c.U32(textures[i].mip);
        c.U32(static_cast<uint32_t>(textures[i].data.size()));
        blobs[i] = file.NewLabel();
        c.Ref(blobs[i]);
    }
    // The encoded pages live inside the chunk, after the records.
    for (size_t i = 0; i < textures.size(); ++i) {
        // Each blob starts on a 4-byte boundary, with padding after the previous blob where
        // needed.
        c.Align(4);
        c.Place(blobs[i]);
        c.Raw(textures[i].data);
    }
    return c;
}

// ---------------------------------------------------------------- "TGIN"

Chunk& WriteTextureGroups(DataFile& file, const std::vector<TextureGroupRecord>& groups, uint32_t version)
{
    Chunk& c = file.AddChunk("TGIN");
    c.U32(version);
    std::vector<Label> records = OffsetTable(file, c, groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const TextureGroupRecord& g = groups[i];
        // The five lists, always in this order, follow the group's name and its five references
        // directly, inside the same record.
        const std::vector<int32_t>* lists[5] = {&g.textures, &g.sprites, &g.spineSprites, &g.fonts, &g.tilesets};
        Label listLabels[5];
        c.Place(records[i]);
        c.Str(g.name);
        for (Label& label : listLabels) {
            label = file.NewLabel();
            c.Ref(label);
        }
        for (int k = 0; k < 5; ++k) {
            c.Place(listLabels[k]);
            c.U32(static_cast<uint32_t>(lists[k]->size()));
            for (int32_t id : *lists[k])
                c.I32(id);
        }
    }
    return c;
}

// ---------------------------------------------------------------- "EMBI"

Chunk& WriteEmbeddedImages(DataFile& file, const std::vector<EmbeddedImageRecord>& images, uint32_t version)
{
    Chunk& c = file.AddChunk("EMBI");
    c.U32(version);
    c.U32(static_cast<uint32_t>(images.size()));
    // Each image is a name followed by a reference to its entry label; there is no offset table.
    for (const EmbeddedImageRecord& image : images) {
        c.Str(image.name);
        c.Ref(image.entry);
    }
    return c;
}

// ---------------------------------------------------------------- "CODE"

std::vector<Label> WriteCode(DataFile& file, const std::vector<CodeEntry>& entries)
{
    Chunk& c = file.AddChunk("CODE");
    const bool newer = file.FormatVersion() >= kNewerFormat;
    if (newer)
        c.RequireFormat(kNewerFormat, 255);
    else
        c.RequireFormat(0, kNewerFormat - 1);
    std::vector<Label> records = OffsetTable(file, c, entries.size());
    std::vector<Label> code(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const CodeEntry& e = entries[i];
        // An entry may share only an earlier entry's code, and only in the newer layout. Since the
        // earlier entry's sharesWith is checked when it is written, a chain of shares resolves to
        // its owner.
        if (e.sharesWith >= static_cast<int>(i) || (e.sharesWith >= 0 && !newer))
            throw Error("chunk \"CODE\": entry \"" + e.name +
                        "\" shares the code of a later entry or an older-layout one");
        // A sharing entry writes its owner's bytecode length; its name, locals, argument word and
        // start offset are its own.
        const CodeEntry& owner = e.sharesWith >= 0 ? entries[e.sharesWith] : e;
        c.Place(records[i]);
        c.StrOrNull(e.name);
        c.U32(static_cast<uint32_t>(owner.bytecode.size()));
        if (newer) {
            c.U16(e.localsCount);
            c.U16(e.argumentWord);
            // Entry 3 sharing entry 1 reuses code[1], so both relative references resolve to the
            // same bytecode.
            code[i] = e.sharesWith >= 0 ? code[e.sharesWith] : file.NewLabel();
            c.RelRef(code[i]);  // from this field's own position
            c.U32(e.startOffset);
        } else {
            // In the older layout the bytecode is written inline after the length, and its label
            // is the current position.
            code[i] = c.Here();
            c.Raw(e.bytecode);
        }
    }
    // In the newer layout the bytecode follows all the records; each is aligned to 4 and appears
    // once, shared entries writing no copy.
    if (newer) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].sharesWith >= 0) continue;
            c.Align(4);
            c.Place(code[i]);
            c.Raw(entries[i].bytecode);
        }
    }
    // One label per entry, the position of its bytecode, shared entries having their owner's
    // label.
    return code;
}

// ---------------------------------------------------------------- "OBJT"

namespace {

// The physics fields appear from version 6; version 9 adds friction, awake and kinematic.
constexpr int kObjectPhysicsFormat = 6;      // physics fields from this version on
constexpr int kObjectFullPhysicsFormat = 9;  // friction, awake and kinematic too
constexpr int kEventTypes = 15;

// The event table of one type: one list per event type 0..14, each entry an
// event number followed by its event record; the record's action points at
// an action record whose code index the runner reads at offset 32.
void WriteEventTable(DataFile& file, Chunk& c, const std::vector<ObjectEvent>& events)
{
    // All types are checked before the table starts, so a bad type throws before any of this
    // object's events are written.
    for (const ObjectEvent& e : events)
        if (e.type < 0 || e.type >= kEventTypes)
            throw Error("chunk \"OBJT\": event type " + std::to_string(e.type) + " is not 0..14");
    // A 15-entry offset table, one list per type, each list being its own offset table of events;
    // a type with no events writes a zero count.
    std::vector<Label> lists = OffsetTable(file, c, kEventTypes);
    for (int type = 0; type < kEventTypes; ++type) {
        std::vector<const ObjectEvent*> ofType;
        for (const ObjectEvent& e : events)
            if (e.type == type) ofType.push_back(&e);
        c.Place(lists[type]);
        std::vector<Label> entries = OffsetTable(file, c, ofType.size());
        for (size_t i = 0; i < ofType.size(); ++i) {
            c.Place(entries[i]);
            c.I32(ofType[i]->number);
            WriteEventRecord(file, c, ofType[i]->codeIndex);
        }
    }
}

}  // namespace

Chunk& WriteObjects(DataFile& file, const std::vector<std::optional<ObjectType>>& objects)
{
    Chunk& c = file.AddChunk("OBJT");
    const int v = file.FormatVersion();
    std::vector<Label> records = OffsetTableWithHoles(file, c, objects);
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        const ObjectType& o = *objects[i];
        // Physics data in an object is rejected below version 6, since those versions have no
        // fields for it.
        if (v < kObjectPhysicsFormat && (o.usesPhysics || !o.shapePoints.empty()))
            throw Error("chunk \"OBJT\": object \"" + o.name + "\" has physics data, which format version " +
                        std::to_string(v) + " cannot hold");
        c.Place(records[i]);
        c.StrOrNull(o.name);
        c.I32(o.spriteIndex);
        c.U32(o.visible);
        c.U32(o.solid);
        c.I32(o.depth);
        c.U32(o.persistent);
        c.I32(o.parentIndex);
        c.I32(o.maskIndex);
        if (v >= kObjectPhysicsFormat) {
            c.U32(o.usesPhysics);
            c.U32(o.sensor);
            c.I32(o.shapeKind);
            c.F32(o.density);
            c.F32(o.restitution);
            c.I32(o.collisionGroup);
            c.F32(o.linearDamping);
            c.F32(o.angularDamping);
            // The point count comes before the version 9 fields, while the points themselves come
            // after them, as x/y float pairs.
            c.U32(static_cast<uint32_t>(o.shapePoints.size()));
            if (v >= kObjectFullPhysicsFormat) {
                c.F32(o.friction);
                c.U32(o.startsAwake);
                c.U32(o.kinematic);
            }
            for (const auto& [px, py] : o.shapePoints) {
                c.F32(px);
                c.F32(py);
            }
        }
        WriteEventTable(file, c, o.events);
    }
    return c;
}

// ---------------------------------------------------------------- "PATH"

Chunk& WritePaths(DataFile& file, const std::vector<std::optional<PathRecord>>& paths)
{
    Chunk& c = file.AddChunk("PATH");
    std::vector<Label> records = OffsetTableWithHoles(file, c, paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const PathRecord& p = *paths[i];
        c.Place(records[i]);
        // Path names use Str, not StrOrNull. Each point is three floats: x, y and speed.
        c.Str(p.name);
        c.I32(p.kind);
        c.U32(p.closed);
        c.I32(p.precision);
        c.U32(static_cast<uint32_t>(p.points.size()));
        for (const PathPointRecord& point : p.points) {
            c.F32(point.x);
            c.F32(point.y);
            c.F32(point.speed);
        }
    }
    return c;
}

// ---------------------------------------------------------------- "TMLN"

Chunk& WriteTimeLines(DataFile& file, const std::vector<std::optional<TimeLineRecord>>& timelines)
{
    Chunk& c = file.AddChunk("TMLN");
    std::vector<Label> records = OffsetTableWithHoles(file, c, timelines);
    for (size_t i = 0; i < timelines.size(); ++i) {
        if (!timelines[i]) continue;
        const TimeLineRecord& t = *timelines[i];
        c.Place(records[i]);
        c.Str(t.name);
        c.U32(static_cast<uint32_t>(t.moments.size()));
        std::vector<Label> events(t.moments.size());
        // A moment table of time/reference pairs comes first, then the moments' event records in
        // the same order.
        for (size_t k = 0; k < t.moments.size(); ++k) {
            events[k] = file.NewLabel();
            c.I32(t.moments[k].time);
            c.Ref(events[k]);
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            c.Place(events[k]);
            WriteEventRecord(file, c, t.moments[k].codeIndex);
        }
    }
    return c;
}

Chunk& WriteScripts(DataFile& file, const std::vector<std::optional<ScriptRecord>>& scripts)
{
    Chunk& c = file.AddChunk("SCPT");
    std::vector<Label> records = OffsetTableWithHoles(file, c, scripts);
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i]) continue;
        c.Place(records[i]);
        c.Str(scripts[i]->name);
        // The top bit marks a constructor and the rest holds the code index, e.g. index 4 as a
        // constructor gives 0x80000004.
        c.U32(static_cast<uint32_t>(scripts[i]->codeIndex) | (scripts[i]->constructor ? 0x80000000u : 0u));
    }
    return c;
}

// ---------------------------------------------------------------- sounds

Chunk& WriteSounds(DataFile& file, const std::vector<std::optional<SoundRecord>>& sounds)
{
    Chunk& c = file.AddChunk("SOND");
    std::vector<Label> records = OffsetTableWithHoles(file, c, sounds);
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (!sounds[i]) continue;
        const SoundRecord& s = *sounds[i];
        c.Place(records[i]);
        c.StrOrNull(s.name);
        // Between the kind and the file name sits a null word, and between the file name and the
        // volume a zero word; a 0.0 float follows the volume.
        c.I32(s.kind);
        c.Null();
        c.StrOrNull(s.fileName);
        c.U32(0);
        c.F32(s.volume);
        c.F32(0.0f);
        c.I32(s.group);
        c.I32(s.audioIndex);
    }
    return c;
}

Chunk& WriteAudioGroups(DataFile& file, const std::vector<std::string>& names)
{
    Chunk& c = file.AddChunk("AGRP");
    c.U32(static_cast<uint32_t>(names.size()));
    std::vector<Label> records;
    // All the references come before the name records they point to.
    for (size_t i = 0; i < names.size(); ++i) {
        records.push_back(file.NewLabel());
        c.Ref(records.back());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        c.Place(records[i]);
        c.StrOrNull(names[i]);
    }
    return c;
}

Chunk& WriteAudio(DataFile& file, const std::vector<std::vector<uint8_t>>& entries)
{
    Chunk& c = file.AddChunk("AUDO");
    c.U32(static_cast<uint32_t>(entries.size()));
    std::vector<Label> records;
    for (size_t i = 0; i < entries.size(); ++i) {
        records.push_back(file.NewLabel());
        c.Ref(records.back());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry starts on a 4-byte boundary and holds its byte length followed by its data.
        c.Align(4);
        c.Place(records[i]);
        c.U32(static_cast<uint32_t>(entries[i].size()));
        c.Raw(entries[i]);
    }
    return c;
}

namespace {

// Grown and copied into, not inserted: GCC 12 warns of an overflow in the
// insertion into an empty vector that cannot happen (-Wstringop-overflow).
void AppendTag(std::vector<uint8_t>& out, const char* tag)
{
    // Adds the four characters of tag with no terminator.
    out.resize(out.size() + 4);
    std::memcpy(out.data() + out.size() - 4, tag, 4);
}

}  // namespace

// A FORM file holding one AUDO chunk laid out like WriteAudio, but with offsets counted from the
// file start. One 3-byte entry gives 20 bytes of head, a 4-byte table, the entry at 24, and 31
// bytes in all.
std::vector<uint8_t> BuildAudioGroupFile(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> out;
    AppendTag(out, "FORM");
    AppendU32(out, 0);
    AppendTag(out, "AUDO");
    AppendU32(out, 0);
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    const size_t table = out.size();
    out.resize(out.size() + 4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Only the start of each entry is aligned; no padding follows the last one.
        while (out.size() % 4 != 0)
            out.push_back(0);
        PutU32(out, table + 4 * i, static_cast<uint32_t>(out.size()));
        AppendU32(out, static_cast<uint32_t>(entries[i].size()));
        out.insert(out.end(), entries[i].begin(), entries[i].end());
    }
    // The FORM size excludes the first 8 bytes and the AUDO size the first 16; for the 31-byte
    // file above these are 23 and 15.
    PutU32(out, 4, static_cast<uint32_t>(out.size() - 8));
    PutU32(out, 12, static_cast<uint32_t>(out.size() - 16));
    return out;
}

// A 44-byte RIFF/WAVE head with format 1, then the samples. Stereo 16-bit at 44100 Hz gives a
// block align of 4 and a byte rate of 176400. Each 16-bit field is written as its low byte and a
// zero byte.
std::vector<uint8_t> WavImage(int channels, int bitsPerSample, int rate, const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> out;
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bitsPerSample / 8);
    AppendTag(out, "RIFF");
    // The RIFF size counts a pad byte when the sample data has odd length.
    AppendU32(out, static_cast<uint32_t>(36 + pcm.size() + (pcm.size() & 1)));
    AppendTag(out, "WAVE");
    AppendTag(out, "fmt ");
    AppendU32(out, 16);
    out.push_back(1);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(channels));
    out.push_back(0);
    AppendU32(out, static_cast<uint32_t>(rate));
    AppendU32(out, static_cast<uint32_t>(rate) * blockAlign);
    out.push_back(static_cast<uint8_t>(blockAlign));
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(bitsPerSample));
    out.push_back(0);
    AppendTag(out, "data");
    AppendU32(out, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    // The data size field holds the odd length, and the pad byte follows the samples.
    if (pcm.size() & 1) out.push_back(0);
    return out;
}

}  // namespace datafile
