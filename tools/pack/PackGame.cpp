/*
 * Packs the game's data file: it builds the recipe, checks it against the game's rules, reports
 * every broken rule, and only when none is broken writes the built file through a temporary file
 * that is renamed into place. Any exception from building or checking becomes exit 1 with its
 * message.
 */
#include "PackGame.h"

#include "GameCheck.h"
#include "GameRecipe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Written beside the target and renamed over it, so a build never sees half a file.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary file sits beside the target, so the rename stays within one directory.
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "kiln-pack: %s: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is saved before fclose can overwrite it, so a failed write reports its own error.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "kiln-pack: %s: %s\n", temporary.c_str(), std::strerror(written ? errno : writeError));
        // The temporary file is removed, so a failed pack leaves no partial file and the earlier
        // target untouched.
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "kiln-pack: %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int PackGame(const char* outPath)
{
    try {
        const kiln::pack::GameRecipe recipe = kiln::pack::MakeGameRecipe();
        const std::vector<kiln::pack::BrokenRule> broken = kiln::pack::CheckGameRecipe(recipe);
        // Every broken rule is named before refusing, so one run reports all of them.
        for (const kiln::pack::BrokenRule& b : broken)
            std::fprintf(stderr, "kiln-pack: the game's recipe breaks the rule \"%s\": %s\n", b.rule.c_str(),
                         b.detail.c_str());
        if (!broken.empty()) return 1;
        return WriteWhole(outPath, kiln::pack::BuildGameFile(recipe)) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kiln-pack: the game cannot be packed: %s\n", e.what());
        return 1;
    }
}
