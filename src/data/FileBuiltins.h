// The file builtins of game code: text and binary files, directories and the
// file system, CSV, zip and INI files.
#pragma once

// Registers them: the file_text_* and file_bin_* builtins, the directory,
// file-system, CSV and zip builtins, then the ini_* builtins, in that order.
void InitFileFunctions();
