// Text helpers of the platform layer. Text is UTF-8 in std::string everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Decodes a byte block as UTF-8: stops at the first NUL byte, and every
// invalid sequence becomes U+FFFD. The result is always valid UTF-8.
std::string DecodeUtf8(const char* data, size_t length);
inline std::string DecodeUtf8(std::string_view bytes) {
    return DecodeUtf8(bytes.data(), bytes.size());
}

// Like DecodeUtf8, but reads the whole block: NUL bytes are kept as they are.
std::string SanitizeUtf8(std::string_view bytes);

// Every byte as an ISO-8859-1 character (0x80-0xFF become U+0080-U+00FF).
std::string Latin1ToUtf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Length in UTF-16 code units, the unit in which texts are counted.
size_t TextLength(std::string_view utf8);

// ASCII-only case folding: only A-Z and a-z fold.
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// Skips blanks and tabs, takes an optional sign, then decimal digits up to the
// first other character; no digits gives 0. Saturates instead of overflowing.
int64_t TextToInt64(std::string_view text);

// Every occurrence of `what` in text replaced by `with`.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);
