// Module registrations by list: a registration fixes each builtin's name,
// declared argument count and place in the table (its index follows the
// order), while the handlers stay with the modules that own them. A
// catalogue gathers what the modules offer by name; each list row is bound
// to its module's handler, or, while no module offers the name yet, to the
// shared Builtin_NotAvailable, so the table keeps every index either way.
#pragma once
#include "core/BuiltinArgs.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// One row of a registration list: the script name, the declared argument
// count (-1 for any), and whether only games of the newer rules have it.
struct RegistrationRow {
    const char* name;
    int argc;
    bool newerRules = false;
};

class BuiltinCatalogue {
public:
    // Runs a module's row registration with its rows diverted into the
    // catalogue. A name offered twice keeps its first handler.
    void Gather(void (*addRows)());
    // The module row of a name, or null when no module offers it.
    const BuiltinRow* Find(const char* name) const;
    size_t Count() const { return m_rows.size(); }
    // Every offered name (in no particular order).
    std::vector<std::string> Names() const;

private:
    static void Take(void* context, const BuiltinRow* rows, size_t count);
    std::unordered_map<std::string, BuiltinRow> m_rows;
};

// Registers the rows in order, each bound to the catalogue's handler of its
// name, else to Builtin_NotAvailable. The declared count is the list's; rows
// of the newer rules are left out of games of the older rules.
void Registration_AddRows(const RegistrationRow* rows, size_t count, const BuiltinCatalogue& catalogue);
template <size_t N>
void Registration_AddRows(const RegistrationRow (&rows)[N], const BuiltinCatalogue& catalogue)
{
    Registration_AddRows(rows, N, catalogue);
}
