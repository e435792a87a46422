// The start-up log's lines of the builtin registrations, one per module in
// registration order, then "Fini". The push registration writes its line
// without an end, so it runs into the platform module's.
#pragma once
#include <string>
#include <vector>

namespace kiln::test {

inline const std::vector<std::string>& ModuleLogLines()
{
    static const std::vector<std::string> lines = {"HighScore..",
                                                   "Game..",
                                                   "Math..",
                                                   "Graphic..",
                                                   "Action..",
                                                   "File..",
                                                   "Resource..",
                                                   "Interaction..",
                                                   "3D..",
                                                   "Particle..",
                                                   "Misc..",
                                                   "DS..",
                                                   "Sound..",
                                                   "Physics..",
                                                   "Gamepad..",
                                                   "Buffers..",
                                                   "Networking..",
                                                   "Shaders..",
                                                   "InitPushFunctions...Vanta..",
                                                   "Fini"};
    return lines;
}

}  // namespace kiln::test
