// Long test strings: n copies of a character, then a tail. Built by appending
// characters one by one: GCC 12 at -O2 misreads `std::string(n, c) + "tail"`
// as a copy out of the temporary's bounds (-Warray-bounds), and the build
// fails on warnings.
#pragma once
#include <cstddef>
#include <string>

namespace kiln::test {

inline std::string Repeated(size_t n, char c, const char* tail = "")
{
    std::string s(n, c);
    for (const char* p = tail; *p != '\0'; ++p)
        s.push_back(*p);
    return s;
}

}  // namespace kiln::test
