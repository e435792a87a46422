// The file builtins of game code: text and binary files, directories and the
// file system, CSV, zip and INI files.
#pragma once

// Offers them (the file_text_* and file_bin_* builtins, the directory,
// file-system, CSV and zip builtins, the ini_* builtins) to the file module's
// registration, which fixes their order.
void InitFileAccessFunctions();
