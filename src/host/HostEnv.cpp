/*
 * Reads an environment variable; a null name or an unset variable gives nothing.
 */
#include "host/HostEnv.h"

#include <cstdlib>

std::optional<std::string> Host_GetEnv(const char* name)
{
    if (!name) return std::nullopt;
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}
