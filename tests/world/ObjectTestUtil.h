// Object types and paths loaded from a game data file made in memory.
#pragma once
#include "runner/GameFileTestUtil.h"
#include "runner/ChunkReaders.h"

#include "datafile/ChunkWriters.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/Path.h"

#include <cstring>
#include <optional>
#include <vector>

// The readers are plugged in for the life of the scope; everything they
// filled is freed afterwards, so tests start from empty tables.
class AssetScope {
public:
    AssetScope()
    {
        GameFile_RegisterChunkReaderOf("OBJT");
        GameFile_RegisterChunkReaderOf("PATH");
    }
    ~AssetScope()
    {
        InstanceIdMap().DeleteAll();
        ObjectLists_Free();
        Object_Free();
        Path_FreeAll();
        GameFile_RegisterChunkReader("OBJT", nullptr, nullptr);
        GameFile_RegisterChunkReader("PATH", nullptr, nullptr);
    }
    AssetScope(const AssetScope&) = delete;
    AssetScope& operator=(const AssetScope&) = delete;
};

struct GameSpec {
    uint8_t formatVersion = 17;
    uint32_t majorVersion = 2;
    uint64_t featureFlags = 0;
    std::vector<std::optional<datafile::ObjectType>> objects;
    std::vector<std::optional<datafile::PathRecord>> paths;
};

inline std::vector<uint8_t> BuildGame(const GameSpec& spec)
{
    datafile::DataFile df;
    datafile::Header header;
    header.formatVersion = spec.formatVersion;
    header.majorVersion = spec.majorVersion;
    header.featureFlags = spec.featureFlags;
    datafile::WriteHeader(df, header);
    if (!spec.paths.empty()) datafile::WritePaths(df, spec.paths);
    if (!spec.objects.empty()) datafile::WriteObjects(df, spec.objects);
    return df.Build();
}

// A type with a name, a parent and events, for short fixtures.
inline datafile::ObjectType Type(const char* name, int32_t parent = -1, std::vector<datafile::ObjectEvent> events = {})
{
    datafile::ObjectType t;
    t.name = name;
    t.parentIndex = parent;
    t.events = std::move(events);
    return t;
}

inline uint32_t ImageU32(const std::vector<uint8_t>& image, size_t at)
{
    uint32_t v;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

// Payload offset of the first chunk with the tag in a built image (0 when absent).
inline size_t ChunkPayload(const std::vector<uint8_t>& image, const char* tag)
{
    for (size_t at = 8; at + 8 <= image.size(); at += 8 + ImageU32(image, at + 4))
        if (std::memcmp(image.data() + at, tag, 4) == 0) return at + 8;
    return 0;
}
