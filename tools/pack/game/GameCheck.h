// The rules the game's data file must keep, checked on the recipe before
// anything is written. Each broken rule is reported by its name:
//
//   "code tables"     CODE, SCPT, GLOB and VARI follow the shared code table
//                     (game/GameCodeTable.h), and that table follows the
//                     names' grammar
//   "code indices"    every event and room code index names a code entry of
//                     the right kind
//   "objects"         the nine objects, their settings and event maps
//   "sprites"         the sprites the game draws, their frames and entries
//   "room size"       the room holds five holes wherever the pointer stands
//   "room layers"     the instance layers "Wall" and "Player"
//   "room instances"  the controller and the HUD, in that creation order
//   "layer depths"    no room layer at -10000 or -1
//   "sounds"          sounds 0 to 12, each a valid WAV image, audio on
//   "font glyphs"     a glyph for every character of the game's texts
//   "curve 0"         curve 0's channels run from 1 at 0 to 0 at 1
#pragma once
#include "GameRecipe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiln::pack {

struct BrokenRule {
    std::string rule;
    std::string detail;
};

// Every rule the recipe breaks, in the order listed above; empty when it
// keeps them all.
std::vector<BrokenRule> CheckGameRecipe(const GameRecipe& recipe);

// Wall placement retries forever, so the room must leave space for `holes`
// holes of `radius` whose centres lie `radius` inside its edges, more than
// 2 x `radius` apart and at least `radius` from the pointer, wherever the
// pointer stands. A grid of holes + 1 such centres guarantees it: the
// pointer's disc can hold at most one of them.
bool RoomHoldsHoles(int32_t width, int32_t height, int32_t holes = 5, int32_t radius = 120);

// A RIFF WAVE image of 16-bit integer PCM whose chunks lie inside it; the
// reason in *why when not.
bool IsPcmWave(const std::vector<uint8_t>& image, std::string* why = nullptr);

}  // namespace kiln::pack
