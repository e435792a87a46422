// Feeds arbitrary bytes to the INI reader, then serialises what it read and
// reads that back, as a document opened from a string would be.
#include "data/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.SetText(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const IniFile::Section& s : ini.Sections())
        for (const IniFile::Key& k : s.keys)
            total += k.name.size() + k.value.size() + (ini.FindKey(s.name.c_str(), k.name.c_str()) != nullptr);
    std::string text = ini.Serialise();
    IniFile again;
    again.SetText(text.data(), text.size());
    total += again.Sections().size();
    __asm__ volatile("" : : "g"(total) : "memory");  // keep the reads
    return 0;
}
