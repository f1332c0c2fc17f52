// Text at the Windows API: the program keeps UTF-8 in std::string, and every
// Windows call takes and gives UTF-16 (wchar_t is 16 bits there). Only the
// Windows side of the platform layer includes this.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16; every invalid sequence becomes U+FFFD, NUL characters
// stay. A path must be checked first (IsValidUtf8, no NUL): a changed or cut
// name would reach another file.
std::wstring Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::wstring_view utf16);

// The system's text for a Windows error code (GetLastError), without its
// trailing line end and full stop; "system error N" when it has none.
std::string SystemErrorText(unsigned long error);
