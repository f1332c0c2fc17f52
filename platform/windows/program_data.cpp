// The program's own RCDATA resources, mapped with the executable.
#include "platform/program_data.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::string_view ProgramData(int number) {
    // Type 10 is RT_RCDATA, spelled out: the macro follows the UNICODE setting.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(number), MAKEINTRESOURCEW(10));
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return {static_cast<const char*>(data), size_t(SizeofResource(nullptr, found))};
}
