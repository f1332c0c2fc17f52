#include "platform/library_file.h"

#include <windows.h>

#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/windows/wide_text.h"

namespace {

// The UTF-16 form of a path, '\' between folders; false for a name that is
// not exactly text (bad UTF-8, a NUL), which would reach another file.
bool WidePath(const std::string& path, std::wstring* wide) {
    if (path.empty() || path.find('\0') != std::string::npos || !IsValidUtf8(path))
        return false;
    *wide = Utf8ToUtf16(path);
    for (wchar_t& c : *wide) {
        if (c == L'/')
            c = L'\\';
    }
    return true;
}

}  // namespace

// The version resource is read the way Explorer reads it: the system maps
// the file as data, never as a program, and lets it go again.
std::optional<uint32_t> LibraryFileVersion(const std::string& path) {
    std::wstring wide;
    if (!WidePath(path, &wide))
        return std::nullopt;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    std::vector<unsigned char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info || info->dwSignature != 0xFEEF04BD)
        return std::nullopt;
    const uint32_t major = HIWORD(info->dwFileVersionMS);
    const uint32_t minor = LOWORD(info->dwFileVersionMS);
    const uint32_t patch = HIWORD(info->dwFileVersionLS);
    if (minor > 255 || patch > 255)
        return std::nullopt;  // not a version of this form: none of ours
    return (major << 16) | (minor << 8) | patch;
}

bool ReplaceLibraryFile(const std::string& path, std::string_view bytes, std::string* reason) {
    const std::string temporary = path + ".new";
    std::wstring wideTemporary, widePath;
    if (!WidePath(temporary, &wideTemporary) || !WidePath(path, &widePath)) {
        if (reason)
            *reason = SystemErrorText(ERROR_INVALID_NAME);
        return false;
    }
    ForceRemoveFile(temporary);
    if (!WriteNewFile(temporary, bytes, false, reason))
        return false;
    // Replaces the name itself, a link there included; write-through: on
    // disk when it returns. A library some program has loaded can't go.
    if (!MoveFileExW(wideTemporary.c_str(), widePath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (reason)
            *reason = SystemErrorText(GetLastError());
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}
