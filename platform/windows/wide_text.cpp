/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into UTF-8 text. Toward
 * UTF-16 the input is sanitised, then handed to the system twice, to measure and to fill; toward
 * UTF-8 the code points are decoded and encoded here. Error text takes that second path, since the
 * system delivers it as UTF-16. No state is kept between calls.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include "platform/text.h"

std::wstring Utf8ToUtf16(std::string_view utf8) {
    // The system would replace bad bytes too, but how many U+FFFD a bad
    // sequence gives differs between versions: the text layer's rule holds.
    const std::string valid = SanitizeUtf8(utf8);
    // MultiByteToWideChar treats a length of zero as an error, so empty text returns early.
    if (valid.empty())
        return {};
    // With no output buffer this call only measures; the explicit size means no terminator is
    // counted and inner NULs are converted.
    int length =
        MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), wide.data(),
                            length);
    return wide;
}

std::string Utf16ToUtf8(std::wstring_view utf16) {
    std::string utf8;
    utf8.reserve(utf16.size());
    auto put = [&utf8](char32_t c) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    };
    // By hand: the system's converter has changed its answer for unpaired
    // surrogates between versions.
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = static_cast<char16_t>(utf16[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size()) {
            char32_t low = static_cast<char16_t>(utf16[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A high surrogate without its low half uses up one unit, so the next is still read by
        // itself.
        put(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
    }
    return utf8;
}

// The system's text for an error code, without its trailing line end.
std::string SystemErrorText(unsigned long error) {
    wchar_t* text = nullptr;
    // ALLOCATE_BUFFER makes the system store a pointer to its own buffer in text, hence the cast
    // and the LocalFree.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text),
        0, nullptr);
    std::string reason;
    if (length > 0 && text != nullptr)
        reason = Utf16ToUtf8(std::wstring_view(text, length));
    if (text != nullptr)
        LocalFree(text);
    // Trimming can leave nothing, so the fallback is chosen only afterwards.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "system error " + std::to_string(error);
    return reason;
}
