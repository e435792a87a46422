// The system's font files: where the Windows font folder would be asked for
// a file by name, the font directories of this system are searched instead.
#pragma once
#include <string>

// The full path of a font file with this file name (a name without any
// directory; ASCII letters compared without case) in the user's and the
// system's font directories and their sub-directories, searched in that
// order: $XDG_DATA_HOME/fonts (else ~/.local/share/fonts), ~/.fonts,
// /usr/local/share/fonts, /usr/share/fonts. Empty when none has it or the
// name holds a directory part.
std::string HostFonts_Find(const char* fileName);
