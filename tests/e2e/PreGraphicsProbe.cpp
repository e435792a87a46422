// A library "options.ini" names as its pre-graphics initialisation: writes
// "called" into the file its argument names.
#include <cstdio>

extern "C" __attribute__((visibility("default"))) void PreGraphicsInitialisation(const char* argument)
{
    if (argument == nullptr) return;
    if (FILE* out = std::fopen(argument, "w")) {
        std::fputs("called", out);
        std::fclose(out);
    }
}
