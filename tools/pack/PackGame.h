// "kiln-pack game -o FILE": packs the arcade game's data file from its recipe
// (tools/pack/game), refusing a recipe that breaks one of the game's rules.
#pragma once

// Writes the file; the exit code: 0 when written, 1 when the recipe breaks a
// rule (each named on standard error) or the file cannot be made. A refused
// pack leaves no file behind and an earlier file untouched.
int PackGame(const char* outPath);
