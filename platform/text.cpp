/*
 * Checks and repairs UTF-8 and supplies small text helpers for counting, case, numbers and
 * replacement. One sequence checker serves both the validity test and the decoder, so the two
 * agree on what is malformed. Letters and digits are compared as plain byte values, so the C
 * locale has no influence, and no state is kept between calls.
 */
#include "platform/text.h"

#include <limits>

namespace {

constexpr char ReplacementChar[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at data[pos], or 0 when it is not
// one. Follows the table of well-formed byte sequences: no overlongs, no
// surrogates, nothing above U+10FFFF. *consumed gets the length of the
// maximal invalid prefix so one U+FFFD replaces it.
size_t Utf8SequenceLength(const unsigned char* data, size_t length, size_t pos, size_t* consumed) {
    unsigned char b0 = data[pos];
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 < 0x80) {
        *consumed = 1;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        // Only the second byte has a narrower range. After E0 it starts at A0, which shuts out
        // overlong forms; after ED it ends at 9F, which shuts out surrogates.
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        *consumed = 1;
        return 0;
    }
    // Starting at 1 means at least the lead byte is consumed, so callers looping on *consumed
    // always advance. E2 82 41 stops at 41 with 2 consumed: one U+FFFD, and the 41 is then read as
    // "A". ED A0 80 fails at once with 1 consumed, and A0 and 80 then fail alone, giving three.
    size_t i = 1;
    for (; i < need; ++i) {
        if (pos + i >= length)
            break;
        unsigned char b = data[pos + i];
        unsigned char l = i == 1 ? lo : 0x80;
        unsigned char h = i == 1 ? hi : 0xBF;
        if (b < l || b > h)
            break;
    }
    if (i == need) {
        *consumed = need;
        return need;
    }
    *consumed = i;
    return 0;
}

// Alternates between copying an ASCII run and handling one non-ASCII sequence until the block
// ends. With stopAtNul false a NUL counts as part of the run and is copied like other ASCII.
std::string Decode(const char* data, size_t length, bool stopAtNul) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(length);
    size_t pos = 0;
    while (pos < length) {
        // Runs of plain ASCII are copied in one go.
        size_t run = pos;
        while (run < length && bytes[run] < 0x80 && (bytes[run] != 0 || !stopAtNul))
            ++run;
        out.append(data + pos, run - pos);
        pos = run;
        if (pos >= length)
            break;
        if (bytes[pos] == 0)
            break;  // only reached when stopping at NUL
        size_t consumed = 0;
        size_t n = Utf8SequenceLength(bytes, length, pos, &consumed);
        if (n > 0) {
            out.append(data + pos, n);
        } else {
            out.append(ReplacementChar);
        }
        pos += consumed;
    }
    return out;
}

}  // namespace

std::string DecodeUtf8(const char* data, size_t length) {
    return Decode(data, length, true);
}

std::string SanitizeUtf8(std::string_view bytes) {
    // Well-formed input is copied whole; only malformed input goes through the slower decoding.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Decode(bytes.data(), bytes.size(), false);
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // The top two bits go into the lead byte and the low six into the second: E9 becomes
            // C3 A9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (data[pos] < 0x80) {
            ++pos;
            continue;
        }
        size_t consumed = 0;
        if (Utf8SequenceLength(data, bytes.size(), pos, &consumed) == 0)
            return false;
        pos += consumed;
    }
    return true;
}

size_t TextLength(std::string_view utf8) {
    // Every byte that does not continue a sequence starts a character; a
    // four-byte lead stands for a surrogate pair.
    size_t units = 0;
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        // An ASCII letter, a three-byte sequence and a four-byte one count 1 + 1 + 2 = 4 units for
        // 8 bytes.
        if ((b & 0xC0) != 0x80)
            ++units;
        if (b >= 0xF0)
            ++units;
    }
    return units;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Bytes outside a-z must match exactly, so accented letters that differ in case are unequal.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

int64_t TextToInt64(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulate as a negative number so INT64_MIN fits.
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        int digit = text[pos] - '0';
        if (saturated)
            continue;
        // Tests before multiplying, because signed overflow is undefined. The division truncates
        // toward zero: at -922337203685477580 a digit 8 passes and gives exactly INT64_MIN, while
        // a digit 9 makes the bound -922337203685477579 and saturates.
        if (value < (min + digit) / 10) {
            saturated = true;
            value = min;
            continue;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // INT64_MIN has no positive counterpart, so negating it would overflow; 9223372036854775808
    // without a minus sign gives INT64_MAX.
    if (value == min)
        return std::numeric_limits<int64_t>::max();
    return -value;
}

// An empty search text is returned early, since it would match at every position without moving
// on.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
    if (what.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(what, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(with);
        // The search resumes behind the match in the source, so inserted text is never searched
        // again: "aa" to "b" turns "aaa" into "ba".
        pos = hit + what.size();
    }
    out.append(text.substr(pos));
    return out;
}
