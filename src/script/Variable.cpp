#include "script/Variable.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct NameTable {
    std::vector<std::string> names;
    std::unordered_map<std::string, int> ids;
};

NameTable& Names()
{
    static NameTable* table = new NameTable;  // lives for the process
    return *table;
}

}  // namespace

int Variable_FindOrAddName(const char* name)
{
    if (name == nullptr) return -1;
    NameTable& t = Names();
    auto it = t.ids.find(name);
    if (it != t.ids.end()) return it->second;
    int id = VARIABLE_ID_BASE + static_cast<int>(t.names.size());
    t.names.emplace_back(name);
    t.ids.emplace(name, id);
    return id;
}

int Variable_FindName(const char* name)
{
    if (name == nullptr) return -1;
    NameTable& t = Names();
    auto it = t.ids.find(name);
    return it == t.ids.end() ? -1 : it->second;
}

int Variable_LookupName(const char* name)
{
    return Variable_FindName(name);
}

const char* Variable_GetName(int /*kind*/, int id)
{
    NameTable& t = Names();
    int n = id - VARIABLE_ID_BASE;
    if (n < 0 || n >= static_cast<int>(t.names.size())) return "<unknown variable>";
    return t.names[static_cast<size_t>(n)].c_str();
}
