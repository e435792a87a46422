/*
 * Builds a catalogue, keyed by name, of the builtin rows that modules offer. It then registers a
 * fixed list of names through Function_Add in list order, each bound to the catalogue's handler or
 * to Builtin_NotAvailable.
 */
#include "script/Registration.h"

#include "core/GameRules.h"

void BuiltinCatalogue::Take(void* context, const BuiltinRow* rows, size_t count)
{
    auto* catalogue = static_cast<BuiltinCatalogue*>(context);
    // emplace leaves an existing key untouched, so the first row offered under a name is the one
    // kept.
    for (size_t i = 0; i < count; ++i)
        catalogue->m_rows.emplace(rows[i].name, rows[i]);
}

void BuiltinCatalogue::Gather(void (*addRows)())
{
    Builtin_SetRowSink(&BuiltinCatalogue::Take, this);
    try {
        addRows();
    } catch (...) {
        // The sink is reset on failure as well, so later row additions never write into this
        // catalogue.
        Builtin_SetRowSink(nullptr, nullptr);
        throw;
    }
    Builtin_SetRowSink(nullptr, nullptr);
}

const BuiltinRow* BuiltinCatalogue::Find(const char* name) const
{
    auto found = m_rows.find(name);
    return found != m_rows.end() ? &found->second : nullptr;
}

std::vector<std::string> BuiltinCatalogue::Names() const
{
    std::vector<std::string> names;
    names.reserve(m_rows.size());
    for (const auto& entry : m_rows)
        names.push_back(entry.first);
    return names;
}

void Registration_AddRows(const RegistrationRow* rows, size_t count, const BuiltinCatalogue& catalogue)
{
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].newerRules && !g_NewerRules) continue;
        const BuiltinRow* offered = catalogue.Find(rows[i].name);
        Function_Add(rows[i].name, offered != nullptr ? offered->handler : Builtin_NotAvailable, rows[i].argc, true);
    }
}
