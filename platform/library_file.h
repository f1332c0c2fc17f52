// Library files as files: the version a library file states of itself, read
// without loading it, and a new library file put in place of an installed
// one. (Loading and binding are in library.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The version the library file at path states: on Linux its ELF note of
// owner "Vovavi", type 1 (four bytes); on Windows the file version of its
// version resource, major.minor.patch, as (major << 16) | (minor << 8) |
// patch. Nothing when it states none, is no library of this system, or
// can't be read. The file is read, never loaded: no code of it runs.
std::optional<uint32_t> LibraryFileVersion(const std::string& path);

// Puts bytes at path as a new file: written whole under a name of its own
// beside it (path + ".new", removed first and created new, never through a
// link), then renamed over path in one step, which replaces whatever has
// that name (a link too, which is never followed); on disk when it returns.
// The folder sees either the old file or the new one, never a part. On
// Windows this fails while a program has the old library loaded. false,
// with the system's reason, when path was not replaced; nothing is left
// behind then.
bool ReplaceLibraryFile(const std::string& path, std::string_view bytes, std::string* reason);
