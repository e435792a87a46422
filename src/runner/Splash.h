// The splash picture shown while the game starts: the game's built-in
// splash (info flag 16) or "splash.png" from the game's bundle, fitted to
// the window with its aspect kept, for five frames.
#pragma once
#include <cstdint>

// Whether a splash can be shown.
bool Splash_IsAvailable();
// Draws one splash frame (i of 0 or more; from the second call on it first
// waits 500 ms) and answers the frames drawn so far; a negative i releases
// the picture.
int32_t Splash_Draw(int32_t i);
// The start-up's splash: five frames, presented, with the window's events
// handled between them.
void Splash_Show();
