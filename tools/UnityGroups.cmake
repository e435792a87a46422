# The tools' files compiled together, one compiler run a group (see
# kiln_unity_tool in CMakeLists.txt). Every group was built whole and checked:
# its files compile beside each other and define no file-local function of
# the same name. A file in no group compiles alone, as every new file does
# until someone adds it to a group and builds that group.

set(kiln_unity_kiln_datafile_0
  datafile/Assembler.cpp
  datafile/AssetWriters.cpp
  datafile/ChunkWriters.cpp
  datafile/DataFileWriter.cpp
  datafile/EffectWriter.cpp
  datafile/ExtensionWriter.cpp
  datafile/FontWriter.cpp
  datafile/PageEncoders.cpp
  datafile/RoomWriter.cpp
  datafile/SequenceWriters.cpp
  datafile/ShaderWriter.cpp
  datafile/SkeletonWriter.cpp
  datafile/VectorWriter.cpp
)
set(kiln_unity_kiln_datafile_groups 0)

set(kiln_unity_kiln_game_recipe_0
  pack/game/GameArt.cpp
  pack/game/GameCheck.cpp
  pack/game/GameFont.cpp
  pack/game/GameRecipe.cpp
  pack/game/GameSounds.cpp
)
set(kiln_unity_kiln_game_recipe_groups 0)

set(kiln_unity_kiln-pack_0
  pack/KilnPack.cpp
  pack/PackDump.cpp
  pack/PackGame.cpp
)
set(kiln_unity_kiln-pack_groups 0)
