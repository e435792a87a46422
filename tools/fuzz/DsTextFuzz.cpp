// Feeds arbitrary text to the container text readers: each kind (list, stack,
// queue, priority queue, map, grid) reads it into a fresh container, in the
// legacy or the current coding as the first byte says, and writes it back.
// What a reader accepted must come back once written (see RoundTrip).
#include "FuzzSupport.h"

#include "core/CStream.h"
#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Take(char* text)
{
    std::string s = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return s;
}

// The map has no legacy flag: its oldest form is told by the text itself.
bool Read(CDS_Map& map, const char* text, bool) { return map.ReadText(text); }
template <typename Container>
bool Read(Container& c, const char* text, bool legacy)
{
    return c.ReadText(text, legacy);
}

// What must survive a round trip: the written text, except for a map, whose
// order depends on where keys that hash by address (arrays) land; its pairs
// are compared as a sorted list instead.
template <typename Container>
std::string Content(const Container& c)
{
    return Take(c.WriteText());
}
std::string Content(const CDS_Map& map)
{
    std::vector<std::string> pairs;
    map.ForEach([&pairs](const DsMapPair& pair) {
        CStream s;
        DS_WriteValue(&s, &pair.key);
        DS_WriteValue(&s, &pair.value);
        pairs.push_back(Take(s.ConvertToHex()));
    });
    std::sort(pairs.begin(), pairs.end());
    std::string all;
    for (const std::string& p : pairs)
        all += p + ",";
    return all;
}

// The first read may normalise what it read: the older codings take some
// kinds with a zero payload that the current coding writes as the kind alone
// and reads back as undefined, and the oldest map form keeps a repeated key
// twice. From then on a text must come back exactly: the written text reads
// into a fresh container whose own text reads into one holding the same.
template <typename Container, typename... Made>
void RoundTrip(const char* kind, const char* text, bool legacy, Made... made)
{
    Container first(made...);
    if (!Read(first, text, legacy)) return;
    std::string written = Take(first.WriteText());
    Container second(made...);
    if (!Read(second, written.c_str(), false)) fuzz::Fail(kind, "a written text does not read back", written.c_str());
    written = Take(second.WriteText());
    Container third(made...);
    if (!Read(third, written.c_str(), false)) fuzz::Fail(kind, "a written text does not read back", written.c_str());
    const std::string before = Content(second), after = Content(third);
    if (before != after) fuzz::Fail(kind, "a text read back holds something else", (before + "\n" + after).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 1 || size > (1u << 20)) return 0;
    const bool legacy = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // up to its first NUL
    fuzz::RunWorld world(16);
    RoundTrip<CDS_List>("list", text.c_str(), legacy);
    RoundTrip<CDS_Stack>("stack", text.c_str(), legacy);
    RoundTrip<CDS_Queue>("queue", text.c_str(), legacy);
    RoundTrip<CDS_Priority>("priority queue", text.c_str(), legacy);
    RoundTrip<CDS_Map>("map", text.c_str(), legacy);
    RoundTrip<CDS_Grid>("grid", text.c_str(), legacy, 1, 1);
    return 0;
}
