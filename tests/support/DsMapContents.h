// A map's keys and values as the texts game code would print, for comparing
// what a request or an async event left in a map.
#pragma once
#include "core/RValueText.h"
#include "data/DsMap.h"
#include "data/DsPool.h"

#include <cstdint>
#include <map>
#include <string>

namespace kiln::test {

inline std::string ValueTextOf(const RValue* v)
{
    ValueText text;
    text.Append(v);
    return text.c_str();
}

inline std::map<std::string, std::string> MapContents(int32_t id)
{
    std::map<std::string, std::string> contents;
    DsLock lock;
    if (const CDS_Map* map = DsMap_Get(id))
        map->ForEach([&](const DsMapPair& pair) { contents[ValueTextOf(&pair.key)] = ValueTextOf(&pair.value); });
    return contents;
}

}  // namespace kiln::test
