/*
 * Fills an InteractionLink record with pointers to runner services (the caption, the high-score
 * table and text drawing) and passes it to the input module through Interaction_SetLink, which is
 * how that module reaches them.
 */
#include "runner/DialogLink.h"

#include "graphics/Text.h"
#include "input/Dialog.h"
#include "runner/Header.h"
#include "runner/HighScore.h"
#include "runner/Window.h"

namespace {

// The window's caption, or before there is one the game's display name.
const char* Caption()
{
    const char* caption = Window_GetCaption();
    if (caption != nullptr && caption[0] != '\0') return caption;
    return g_GameInfo.displayName;
}

// Sets the alignment for this one draw and then restores the caller's alignment, so game code's
// own text alignment is left unchanged.
void DrawText(float x, float y, const char* text, bool alignRight)
{
    const int32_t before = Text_GetHAlign();
    Text_SetHAlign(alignRight ? TEXT_ALIGN_RIGHT : TEXT_ALIGN_LEFT);
    Text_Draw(x, y, text, -1, -1);
    Text_SetHAlign(before);
}

void AddHighScore(const char* name, int32_t score) { HighScore_Add(name, score); }
const char* HighScoreName(int32_t place) { return HighScore_GetName(place); }
int32_t HighScoreValue(int32_t place) { return HighScore_GetValue(place); }

}  // namespace

void DialogLink_Install()
{
    InteractionLink link{};
    link.caption = &Caption;
    link.highScoreAdd = &AddHighScore;
    link.highScoreClear = &HighScore_Clear;
    link.highScoreName = &HighScoreName;
    link.highScoreValue = &HighScoreValue;
    link.drawText = &DrawText;
    Interaction_SetLink(link);
}
