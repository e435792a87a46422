// The one-time renaming of "@" files at program start: a plain file whose
// name holds '@' moves into the directories the '@' stand for (a@b@c.png
// becomes a/b/c.png, the directories made on the way).
//
// It only ever works inside the program's own directory, on plain files
// (never links, hidden or read-only files), and refuses a name with an empty,
// "." or ".." segment or a backslash, so nothing can leave the directory; a
// file already at the target is never replaced.
#pragma once
#include <string>

// Renames the '@' files of the directory; the number moved.
int AtRename_Directory(const std::string& directory);
