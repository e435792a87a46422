// The environment a test's child process starts with: this process's own,
// changed entry by entry, ready for posix_spawn.
#pragma once
#include <string>
#include <vector>

extern char** environ;

namespace kiln::test {

class ChildEnvironment {
public:
    ChildEnvironment()
    {
        for (char** e = environ; *e != nullptr; ++e)
            m_entries.emplace_back(*e);
    }

    // "NAME=value" replaces NAME; a bare "NAME" removes it.
    ChildEnvironment& Change(const std::string& entry)
    {
        const std::string name = entry.substr(0, entry.find('='));
        std::erase_if(m_entries, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (entry.find('=') != std::string::npos) m_entries.push_back(entry);
        return *this;
    }

    // Removes every variable whose name starts with the prefix.
    ChildEnvironment& DropPrefix(const std::string& prefix)
    {
        std::erase_if(m_entries, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        return *this;
    }

    // The entries as the null-ended list posix_spawn takes; valid while this
    // object lives and is not changed.
    char* const* Pointers()
    {
        m_pointers.clear();
        for (std::string& e : m_entries)
            m_pointers.push_back(e.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

}  // namespace kiln::test
