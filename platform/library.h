// Library layer: loading a shared library by path at run time and finding
// its functions by name.
#pragma once

#include <string>

// Loads the library at path with every symbol bound at once and kept to
// itself. nullptr when it cannot be loaded; *why (when given) then holds the
// system's reason, or "" when it gives none.
void* OpenLibrary(const std::string& path, std::string* why);

// The address of the symbol called name in library; nullptr when missing.
void* LibrarySymbol(void* library, const char* name);

// Releases what OpenLibrary gave.
void CloseLibrary(void* library);
