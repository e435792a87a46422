// The layer list and the sequence list of ROOM records, written by the
// data-file writer and read back into the template's layers and elements.
#include "RoomTestUtil.h"

#include "world/LayerManager.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace layer_load_test {

using namespace datafile;

// Each load wraps one room record into a one-room game and returns that room's template, so each
// case in a loop reads a freshly loaded room.
class LayerLoadTest : public RoomFixture {
protected:
    // The template of a one-room game with these layers.
    CRoom* LoadLayers(const std::vector<RoomLayerRecord>& layers, const std::vector<int32_t>& sequences = {})
    {
        RoomRecord r;
        r.layers = layers;
        r.sequences = sequences;
        EXPECT_TRUE(Load(RoomGame({r})));
        return Room_Data(0);
    }
};

// Builds a layer record, with the instance type unless another is given.
RoomLayerRecord Layer(const char* name, int32_t id, int32_t depth, int32_t type = RoomLayerRecord::INSTANCES)
{
    RoomLayerRecord l;
    l.name = name;
    l.id = id;
    l.depth = depth;
    l.type = type;
    return l;
}

// A layer without a name is listed as "" so the lists compare.
std::vector<std::string> Names(const CRoom* room)
{
    std::vector<std::string> names;
    for (const CLayer* l = room->layers.head; l; l = l->next)
        names.emplace_back(l->name ? l->name : "");
    return names;
}

// Element pointers in list order, starting at the head.
std::vector<CLayerElementBase*> Elements(const CLayer* layer)
{
    std::vector<CLayerElementBase*> elements;
    for (CLayerElementBase* e = layer->elements.head; e; e = e->next)
        elements.push_back(e);
    return elements;
}

TEST_F(LayerLoadTest, LayersStandInDepthOrderEqualDepthsInFileOrder)
{
    struct Case {
        std::vector<int32_t> depths;
        std::vector<std::string> order;
    };
    // Third case: A 0, B -50, C 0, D 10 gives B, A, C, D, with A ahead of C because it comes first
    // in the file.
    const Case cases[] = {
        {{100, 100}, {"A", "B"}},
        {{200, 100}, {"B", "A"}},
        {{0, -50, 0, 10}, {"B", "A", "C", "D"}},
    };
    for (const Case& tc : cases) {
        std::vector<RoomLayerRecord> layers;
        for (size_t i = 0; i < tc.depths.size(); ++i)
            layers.push_back(Layer(std::string(1, char('A' + i)).c_str(), int32_t(i + 1), tc.depths[i]));
        CRoom* room = LoadLayers(layers);
        EXPECT_EQ(Names(room), tc.order);
    }
}

TEST_F(LayerLoadTest, LayerSettingsAndIdsComeBack)
{
    RoomLayerRecord l = Layer("Backdrop", 700, 300, RoomLayerRecord::EFFECT);
    l.x = 1.5f;
    l.y = -2.0f;
    l.hspeed = 0.25f;
    l.vspeed = -4.0f;
    l.visible = false;
    l.effectEnabled = false;
    CRoom* room = LoadLayers({l, Layer("Other", 3, 0)});
    CLayer* layer = CLayerManager::GetLayerFromID(room, 700);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "Backdrop");
    // The name points into the loaded data, so the layer does not own it.
    EXPECT_TRUE(IsGameDataPointer(layer->name)) << "names are used in place";
    EXPECT_FALSE(layer->ownsName);
    EXPECT_EQ(layer->depth, 300);
    EXPECT_EQ(layer->x, 1.5f);
    EXPECT_EQ(layer->y, -2.0f);
    EXPECT_EQ(layer->hspeed, 0.25f);
    EXPECT_EQ(layer->vspeed, -4.0f);
    EXPECT_FALSE(layer->visible);
    EXPECT_FALSE(layer->effectEnabled);
    EXPECT_FALSE(layer->effectActive);
    EXPECT_FALSE(layer->dynamic);
    EXPECT_EQ(layer->effectInfo, nullptr) << "no effect type, no description";
    EXPECT_EQ(layer->elements.count, 0);
    // Loading raises the highest loaded id to at least 700.
    EXPECT_GE(CLayerManager::HighestLoadedLayerID(), 700);
    // A layer added after loading takes an id above 700, so it cannot clash with an id read from
    // data.
    CLayer* made = CLayerManager::AddLayer(room, 0, "Later");
    EXPECT_GT(made->id, 700) << "layers made later never take an id read from data";
}

TEST_F(LayerLoadTest, ElementsAreLinkedAtTheHeadInReverseFileOrder)
{
    // One asset layer holding two tiles, one sprite and one sequence.
    RoomLayerRecord assets = Layer("Assets", 1, 0, RoomLayerRecord::ASSETS);
    RoomTileRecord a;
    a.x = 10;
    a.y = 20;
    a.background = 3;
    a.left = 16;
    a.top = 32;
    a.width = 8;
    a.height = 4;
    a.xscale = 2.0f;
    a.yscale = 3.0f;
    // Per the assertions below, 0x7F00FF00 splits into alpha 127/255 from the top byte and blend
    // 0x00FF00 from the low 24 bits.
    a.colour = 0x7F00FF00;
    RoomTileRecord b = a;
    b.x = 99;
    LayerAssetRecord c;
    c.name = "spr_c";
    c.asset = 5;
    c.x = -3;
    c.y = 4;
    c.xscale = 0.5f;
    c.yscale = 1.5f;
    // 0xFF0000FF gives blend 0x0000FF and alpha 1.0.
    c.colour = 0xFF0000FF;
    c.speed = 2.0f;
    c.speedType = 1;
    c.position = 3.0f;
    c.angle = 45.0f;
    // Copied from the sprite record, then given its own name, asset, speed and position.
    LayerAssetRecord s = c;
    s.name = "seq_s";
    s.asset = 2;
    s.speed = 0.5f;
    s.position = 12.0f;
    assets.tiles = {a, b};
    assets.sprites = {c};
    assets.sequences = {s};
    RoomLayerRecord instances = Layer("Instances", 2, 10);
    instances.instanceIds = {100001, 100002, 100003};
    CRoom* room = LoadLayers({assets, instances});

    // The layer is found by the lowercase name "assets".
    std::vector<CLayerElementBase*> e = Elements(CLayerManager::GetLayerFromName(room, "assets"));
    // Tiles, sprites and sequences are read in that order and each is linked at the head, giving
    // sequence, sprite, tile B, tile A.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0]->kind, LAYER_ELEMENT_SEQUENCE);
    EXPECT_EQ(e[1]->kind, LAYER_ELEMENT_SPRITE);
    EXPECT_EQ(e[2]->kind, LAYER_ELEMENT_TILE);
    EXPECT_EQ(e[3]->kind, LAYER_ELEMENT_TILE);
    EXPECT_EQ(static_cast<CLayerTileElement*>(e[2])->x, 99.0f) << "tile B comes before tile A";

    auto* tile = static_cast<CLayerTileElement*>(e[3]);
    EXPECT_TRUE(tile->visible);
    EXPECT_EQ(tile->x, 10.0f);
    EXPECT_EQ(tile->y, 20.0f);
    EXPECT_EQ(tile->sprite, 3);
    EXPECT_EQ(tile->left, 16);
    EXPECT_EQ(tile->top, 32);
    EXPECT_EQ(tile->width, 8);
    EXPECT_EQ(tile->height, 4);
    EXPECT_EQ(tile->xscale, 2.0f);
    EXPECT_EQ(tile->yscale, 3.0f);
    EXPECT_EQ(tile->blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(tile->alpha, 127.0f / 255.0f);
    // Tiles carry no name.
    EXPECT_EQ(tile->name, nullptr);

    auto* sprite = static_cast<CLayerSpriteElement*>(e[1]);
    EXPECT_STREQ(sprite->name, "spr_c");
    EXPECT_EQ(sprite->sprite, 5);
    EXPECT_EQ(sprite->x, -3.0f);
    EXPECT_EQ(sprite->y, 4.0f);
    EXPECT_EQ(sprite->xscale, 0.5f);
    EXPECT_EQ(sprite->yscale, 1.5f);
    EXPECT_EQ(sprite->blend, 0x0000FFu);
    EXPECT_EQ(sprite->alpha, 1.0f);
    EXPECT_EQ(sprite->imageSpeed, 2.0f);
    EXPECT_EQ(sprite->speedType, 1);
    EXPECT_EQ(sprite->imageIndex, 3.0f);
    EXPECT_EQ(sprite->sequenceHeadPos, 3.0f) << "the head starts at the image index";
    EXPECT_EQ(sprite->angle, 45.0f);

    auto* sequence = static_cast<CLayerSequenceElement*>(e[0]);
    EXPECT_STREQ(sequence->name, "seq_s");
    EXPECT_EQ(sequence->sequence, 2);
    // A template sequence has no instance yet, shown as -1.
    EXPECT_EQ(sequence->sequenceInstance, -1);
    EXPECT_EQ(sequence->speedScale, 0.5f);
    EXPECT_EQ(sequence->headPosition, 12.0f);
    EXPECT_EQ(sequence->angle, 45.0f);
    EXPECT_FALSE(sequence->prepared) << "nothing of a template is prepared";

    // Ids follow the read order; each element is found by its id.
    EXPECT_EQ(e[3]->id + 1, e[2]->id);
    // With tile A numbered n, tile B is n + 1, the sprite n + 2 and the sequence n + 3.
    EXPECT_EQ(e[2]->id + 2, e[0]->id);
    for (CLayerElementBase* element : e)
        EXPECT_EQ(CLayerManager::GetElementFromID(room, element->id), element);

    // The instance ids are linked at the head too, so 100003 comes first and 100001 last.
    std::vector<CLayerElementBase*> ids = Elements(CLayerManager::GetLayerFromID(room, 2));
    ASSERT_EQ(ids.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        auto* element = static_cast<CLayerInstanceElement*>(ids[i]);
        EXPECT_EQ(element->instanceID, 100003 - int32_t(i));
        // A template element carries only the id and no instance.
        EXPECT_EQ(element->instance, nullptr);
        // The room maps each instance id to its element.
        auto* found = room->instanceElementMap.Find(element->instanceID);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->value, element);
    }
}

TEST_F(LayerLoadTest, BackgroundAndTilemapLayersHoldOneElement)
{
    RoomLayerRecord background = Layer("Sky", 1, 500, RoomLayerRecord::BACKGROUND);
    // Fields are visible, foreground, sprite, htiled, vtiled, stretch, colour, index, speed and
    // speed type; 0x80112233 gives blend 0x112233 and alpha 128/255.
    background.background = {true, true, 7, true, false, true, 0x80112233, 2.0f, 0.5f, 1};
    RoomLayerRecord tiles = Layer("Ground", 2, 400, RoomLayerRecord::TILEMAP);
    tiles.tileset = 3;
    tiles.tilemapWidth = 3;
    tiles.tilemapHeight = 2;
    // A 3×2 map stored in rows: Cell(0, 1) is entry 3, 0x70000004, and Cell(2, 1) is entry 5, 6.
    tiles.cells = {1, 2, 3, 0x70000004, 5, 6};
    // No tileset is set, and per the check below the default is negative, so no element is made.
    RoomLayerRecord noTileset = Layer("Nothing", 3, 300, RoomLayerRecord::TILEMAP);
    noTileset.tilemapWidth = 2;
    noTileset.tilemapHeight = 1;
    noTileset.cells = {1, 1};
    // Type 5 is none of the named layer types.
    RoomLayerRecord unknown = Layer("Unknown", 4, 200, 5);
    CRoom* room = LoadLayers({background, tiles, noTileset, unknown});

    CLayer* sky = CLayerManager::GetLayerFromID(room, 1);
    ASSERT_EQ(sky->elements.count, 1);
    auto* b = static_cast<CLayerBackgroundElement*>(sky->elements.head);
    ASSERT_EQ(b->kind, LAYER_ELEMENT_BACKGROUND);
    EXPECT_EQ(b->name, sky->name) << "named as its layer";
    ASSERT_NE(b->data, nullptr);
    EXPECT_TRUE(b->data->visible);
    EXPECT_TRUE(b->data->foreground);
    EXPECT_EQ(b->data->sprite, 7);
    EXPECT_TRUE(b->data->htiled);
    EXPECT_FALSE(b->data->vtiled);
    EXPECT_TRUE(b->data->stretch);
    EXPECT_EQ(b->data->blend, 0x112233);
    EXPECT_FLOAT_EQ(b->data->alpha, 128.0f / 255.0f);
    EXPECT_EQ(b->data->imageIndex, 2.0f);
    EXPECT_EQ(b->data->imageSpeed, 0.5f);
    EXPECT_EQ(b->data->speedType, 1);
    // The record has no scale, so both scales read as 1.
    EXPECT_EQ(b->data->xscale, 1.0f);
    EXPECT_EQ(b->data->yscale, 1.0f);

    CLayer* ground = CLayerManager::GetLayerFromID(room, 2);
    ASSERT_EQ(ground->elements.count, 1);
    auto* map = static_cast<CLayerTilemapElement*>(ground->elements.head);
    ASSERT_EQ(map->kind, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(map->name, ground->name);
    EXPECT_EQ(map->tileset, 3);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->height, 2);
    EXPECT_EQ(map->mask, TILEMAP_DEFAULT_MASK);
    EXPECT_EQ(map->frame, 0.0f);
    EXPECT_TRUE(IsGameDataPointer(map->cells)) << "cells are used in place";
    EXPECT_FALSE(map->ownsCells);
    EXPECT_EQ(map->Cell(0, 1), 0x70000004u) << "words are stored unmasked";
    EXPECT_EQ(map->Cell(2, 1), 6u);

    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 3)->elements.count, 0) << "a negative tileset makes no element";
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, 4)->elements.count, 0) << "an unknown type carries nothing";
}

TEST_F(LayerLoadTest, EffectParametersAreGroupedAndConverted)
{
    using P = LayerEffectParamRecord;
    RoomLayerRecord l = Layer("Glow", 1, 0, RoomLayerRecord::BACKGROUND);
    l.effectType = "_filter_glow";
    // Adjacent REAL records with one name merge into one parameter; a.png and ramp.jpg have no
    // entry among the expected parameters, "red" gives four zeros and "not a number" gives 0.
    l.effectParams = {
        {P::REAL, "g_Intensity", "0.5"},    {P::REAL, "g_Intensity", "-2"},     // one run: two floats
        {P::COLOUR, "g_Tint", "#FF0000FF"}, {P::STRING, "g_Texture", "a.png"},  // an image: dropped
        {P::REAL, "g_Radius", "3"},         {P::STRING, "g_Mode", "soft"},      //
        {P::REAL, "g_Radius", "4"},                                             // not adjacent: a second parameter
        {P::COLOUR, "g_Shade", "red"},      {P::STRING, "g_Ramp", "ramp.jpg"},  //
        {P::REAL, "g_Bad", "not a number"},
    };
    // The background sprite is read after the parameter records.
    l.background.sprite = 9;
    RoomLayerRecord effect = Layer("Blur", 2, 10, RoomLayerRecord::EFFECT);
    effect.effectType = "_filter_blur";
    RoomLayerRecord paramsNoType = Layer("Plain", 3, 20, RoomLayerRecord::BACKGROUND);
    paramsNoType.effectParams = {{P::REAL, "x", "1"}, {P::REAL, "y", "2"}};
    paramsNoType.background.sprite = 11;
    CRoom* room = LoadLayers({l, effect, paramsNoType});

    const LayerEffectInfo* info = CLayerManager::GetLayerFromID(room, 1)->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->effectType, "_filter_glow");
    // On a background layer the effect applies to that layer only.
    EXPECT_TRUE(info->affectsSingleLayerOnly);
    struct Expect {
        const char* name;
        int32_t type;
        std::vector<float> floats;
        std::vector<std::string> strings;
    };
    const Expect expected[] = {
        {"g_Intensity", LayerEffectParam::FLOAT, {0.5f, -2.0f}, {}},
        {"g_Tint", LayerEffectParam::FLOAT, {1.0f, 0.0f, 0.0f, 1.0f}, {}},
        {"g_Radius", LayerEffectParam::FLOAT, {3.0f}, {}},
        {"g_Mode", LayerEffectParam::STRING, {}, {"soft"}},
        {"g_Radius", LayerEffectParam::FLOAT, {4.0f}, {}},
        {"g_Shade", LayerEffectParam::FLOAT, {0.0f, 0.0f, 0.0f, 0.0f}, {}},
        {"g_Bad", LayerEffectParam::FLOAT, {0.0f}, {}},
    };
    // Ten records give seven parameters: the two intensities merge and the two image strings drop.
    ASSERT_EQ(info->params.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const LayerEffectParam& p = info->params[i];
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.type, expected[i].type);
        EXPECT_EQ(p.floats, expected[i].floats);
        EXPECT_EQ(p.strings, expected[i].strings);
        // Count is the number of floats plus the number of strings.
        EXPECT_EQ(p.Count(), int32_t(expected[i].floats.size() + expected[i].strings.size()));
    }
    EXPECT_EQ(
        static_cast<CLayerBackgroundElement*>(CLayerManager::GetLayerFromID(room, 1)->elements.head)->data->sprite, 9)
        << "the type data follows the parameter records";

    const LayerEffectInfo* blur = CLayerManager::GetLayerFromID(room, 2)->effectInfo;
    ASSERT_NE(blur, nullptr);
    EXPECT_FALSE(blur->affectsSingleLayerOnly) << "an effect layer's effect applies below it";

    CLayer* plain = CLayerManager::GetLayerFromID(room, 3);
    EXPECT_EQ(plain->effectInfo, nullptr);
    ASSERT_EQ(plain->elements.count, 1);
    EXPECT_EQ(static_cast<CLayerBackgroundElement*>(plain->elements.head)->data->sprite, 11)
        << "without an effect type the type data still follows the parameters";
}

TEST_F(LayerLoadTest, TheSequenceListMakesASequenceLayer)
{
    // Only sequences 0 and 2 exist, so of the list 0, 99, -1, 2 the entries 99 and -1 make no
    // element.
    HaveSequences({0, 2});
    CRoom* room = LoadLayers({Layer("Instances", 900, 0)}, {0, 99, -1, 2});
    CLayer* layer = CLayerManager::GetLayerFromName(room, "Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, 0);
    // The sequence layer takes an id above the loaded 900 and becomes the highest loaded id.
    EXPECT_GT(layer->id, 900);
    EXPECT_EQ(CLayerManager::HighestLoadedLayerID(), layer->id);
    // Unlike layers read from data, it owns its name.
    EXPECT_TRUE(layer->ownsName);
    EXPECT_EQ(layer->prev->id, 900) << "after the layer of equal depth";
    std::vector<CLayerElementBase*> e = Elements(layer);
    ASSERT_EQ(e.size(), 2u);
    auto* first = static_cast<CLayerSequenceElement*>(e[0]);
    auto* second = static_cast<CLayerSequenceElement*>(e[1]);
    // Linked at the head, so sequence 2 comes before sequence 0.
    EXPECT_EQ(first->sequence, 2);
    EXPECT_EQ(second->sequence, 0);
    EXPECT_EQ(first->sequenceInstance, -1);
    EXPECT_EQ(first->x, 0.0f);
    EXPECT_FALSE(first->prepared);

    // With no layers and no sequences, no sequence layer is made.
    CRoom* none = LoadLayers({}, {});
    EXPECT_EQ(CLayerManager::GetLayerFromName(none, "Sequence"), nullptr) << "an empty list makes no layer";
}

}  // namespace layer_load_test
}  // namespace
