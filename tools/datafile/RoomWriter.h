// The "ROOM" writer: room records with their background, view, instance and
// tile lists, and (record version 2 and later) their layer lists of every
// layer type with effect parameters, and (version 3 and later) the sequence
// list. Every sub-record is placed in the chunk after the room's record.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

struct RoomBackgroundRecord {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool htiled = true, vtiled = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomViewRecord {
    bool visible = false;
    int32_t xview = 0, yview = 0, wview = 640, hview = 480;
    int32_t xport = 0, yport = 0, wport = 640, hport = 480;
    int32_t hborder = 32, vborder = 32;
    int32_t hspeed = -1, vspeed = -1;
    int32_t object = -1;
};

struct RoomInstanceRecord {
    int32_t x = 0, y = 0;
    int32_t objectIndex = 0;  // negative: no instance is made
    int32_t id = 100001;
    int32_t creationCode = -1;  // code id, -1 none
    float xscale = 1.0f, yscale = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;  // alpha x 255 in the top byte, blend below
    float angle = 0.0f;
    int32_t preCreateCode = -1;
};

// The 48-byte legacy tile record, in the room's tile list and in assets layers
// (where `background` is a sprite index).
struct RoomTileRecord {
    int32_t x = 0, y = 0;
    int32_t background = 0;
    int32_t left = 0, top = 0, width = 16, height = 16;
    int32_t depth = 0;
    int32_t id = 10000001;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

// One effect parameter record; its value is text in every type.
struct LayerEffectParamRecord {
    enum Type : int32_t {
        REAL = 0,
        COLOUR = 1,
        STRING = 2
    };
    int32_t type = REAL;
    std::string name;
    std::string value;
};

struct LayerBackgroundRecord {
    bool visible = true;
    bool foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false;
    bool stretch = false;
    uint32_t colour = 0xFFFFFFFF;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
};

// A sprite of an assets layer; the same layout holds a sequence, whose
// sequence index, speed scale and head position take the places of sprite,
// image speed and image index.
struct LayerAssetRecord {
    std::string name;
    int32_t asset = 0;
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1.0f;
    int32_t speedType = 0;
    float position = 0.0f;
    float angle = 0.0f;
};

struct RoomLayerRecord {
    enum Type : int32_t {
        BACKGROUND = 1,
        INSTANCES = 2,
        ASSETS = 3,
        TILEMAP = 4,
        EFFECT = 6
    };
    std::string name;
    int32_t id = 0;
    int32_t type = INSTANCES;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool effectEnabled = true;
    std::string effectType;  // empty: no effect description
    std::vector<LayerEffectParamRecord> effectParams;
    LayerBackgroundRecord background;  // BACKGROUND
    std::vector<int32_t> instanceIds;  // INSTANCES
    // ASSETS: an empty list is written as offset 0.
    std::vector<RoomTileRecord> tiles;
    std::vector<LayerAssetRecord> sprites;
    std::vector<LayerAssetRecord> sequences;
    // TILEMAP: width x height words follow, row by row.
    int32_t tileset = -1;
    int32_t tilemapWidth = 0, tilemapHeight = 0;
    std::vector<uint32_t> cells;
};

struct RoomRecord {
    std::string name = "room";
    std::string caption;  // empty: no string
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t creationCode = -1;
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = true;
    int16_t recordVersion = 3;  // 2 and later: layers; 3 and later: sequences
    std::vector<RoomBackgroundRecord> backgrounds;
    std::vector<RoomViewRecord> views;
    std::vector<RoomInstanceRecord> instances;
    std::vector<RoomTileRecord> tiles;
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f;
    float pixelsToMetres = 0.1f;
    std::vector<RoomLayerRecord> layers;
    std::vector<int32_t> sequences;
};

// Entry i is room index i; an empty entry leaves the slot empty (offset 0).
// Returns one label per room at its record (unplaced for an empty entry).
std::vector<Label> WriteRooms(DataFile& file, const std::vector<std::optional<RoomRecord>>& rooms);

}  // namespace datafile
