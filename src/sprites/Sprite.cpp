#include "sprites/Sprite.h"

#include <cstddef>
#include <vector>

namespace {

std::vector<CSprite*>& Table()
{
    static std::vector<CSprite*> table;
    return table;
}

}  // namespace

bool CSprite::FirstFrameKey(float*) const
{
    // Sprites carry no frame sequences until sequences load with them.
    return false;
}

CSprite* Sprite_Data(int32_t index)
{
    std::vector<CSprite*>& table = Table();
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

int32_t Sprite_CountLive()
{
    int32_t live = 0;
    for (const CSprite* sprite : Table())
        if (sprite != nullptr) ++live;
    return live;
}

int32_t Sprite_AddEmpty()
{
    std::vector<CSprite*>& table = Table();
    auto* sprite = new CSprite();
    sprite->index = static_cast<int32_t>(table.size());
    table.push_back(sprite);
    return sprite->index;
}

void Sprite_FreeAll()
{
    for (CSprite* sprite : Table())
        delete sprite;
    Table().clear();
}
