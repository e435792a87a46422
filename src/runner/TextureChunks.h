// The readers of the texture chunks: "TXTR" hands every encoded page to the
// texture table and rewrites the page entries of "TPAG" to page indexes;
// "TGIN" gives the texture groups and "EMBI" the embedded images. Every
// offset and count is checked against the file before it is used.
#pragma once

// Plugs the three readers into the game file's walk.
void TextureChunks_RegisterReaders();
