// Answer heads and ICY metadata (icy_stream.h).
#include "engine/icy_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Folds ASCII letters only, whatever the locale, so bytes of 0x80 and above pass through
// unchanged.
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A number of decimal digits only, or 0 (none, or more than fit).
size_t DecimalValue(std::string_view text) {
    if (text.empty() || text.size() > 12)
        return 0;
    size_t value = 0;
    for (char c : text) {
        // One foreign character voids the whole number: "8192 " or "-1" gives 0, not a part of it.
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    return value;
}

}  // namespace

// The first matching field wins. The search starts behind the first newline, so the status line is
// never taken for a field. Only the head's letters are folded, so a name with capitals would never
// match.
std::string HeaderValue(std::string_view head, std::string_view name) {
    // Each field starts a line: "\n" name ":" without regard to case.
    for (size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
        const size_t start = at + 1;
        // The length test must come first: it keeps the colon's index inside head when a line is
        // short or the head ends in a newline. A colon exactly behind the name also rules out
        // longer names that merely begin the same.
        if (head.size() - start < name.size() + 1 || head[start + name.size()] != ':')
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = LowerChar(head[start + i]) == name[i];
        if (!same)
            continue;
        size_t from = start + name.size() + 1;
        size_t end = head.find_first_of("\r\n", from);
        if (end == std::string_view::npos)
            end = head.size();
        while (from < end && (head[from] == ' ' || head[from] == '\t'))
            ++from;
        while (end > from && (head[end - 1] == ' ' || head[end - 1] == '\t'))
            --end;
        return std::string(head.substr(from, end - from));
    }
    return {};
}

bool ParseAnswerHead(std::string_view head, AnswerHead* answer) {
    // "HTTP/1.1 200 OK" or a shoutcast server's "ICY 200 OK".
    const size_t space = head.find(' ');
    if (space == std::string_view::npos ||
        (head.substr(0, 5) != "HTTP/" && head.substr(0, 4) != "ICY "))
        return false;
    // Three digits, then a blank or the line's end.
    const std::string_view code = head.substr(space + 1, 3);
    // In "ICY 200 OK" space is 3, the code fills 4 to 6 and after is 7. A head that ends right
    // behind the code passes too.
    const size_t after = space + 4;
    if (code.size() != 3 || (after < head.size() && head[after] != ' ' && head[after] != '\r'))
        return false;
    answer->Status = static_cast<int>(DecimalValue(code));
    // DecimalValue gives 0 for a code such as "2x0", so this test refuses it along with "099".
    // Status has been written by then, even though the answer is false.
    if (answer->Status < 100)
        return false;
    answer->Location = HeaderValue(head, "location");
    std::string type = HeaderValue(head, "content-type");
    if (const size_t semicolon = type.find(';'); semicolon != std::string::npos)
        type.resize(semicolon);
    // Cutting "audio/mpeg ; x=1" at the semicolon leaves a blank that HeaderValue's trimming could
    // not reach.
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    for (char& c : type)
        c = LowerChar(c);
    answer->ContentType = type;
    answer->IcyName = HeaderValue(head, "icy-name");
    answer->IcyGenre = HeaderValue(head, "icy-genre");
    // A missing or malformed field becomes 0, which makes TakeIcyBytes pass the whole body on as
    // audio.
    answer->MetaInterval = DecimalValue(HeaderValue(head, "icy-metaint"));
    return true;
}

void StartIcyBody(IcyBody* body, size_t metaInterval) {
    *body = IcyBody{};
    body->MetaInterval = metaInterval;
    body->AudioLeft = metaInterval;
}

// Walks through audio, length byte and block, keeping its place in body, so a read may end
// anywhere. With MetaInterval 4, the bytes "abcd", a length byte of 1, 16 bytes of block and "ef"
// return 6, with "abcdef" in front.
size_t TakeIcyBytes(IcyBody* body, char* bytes, size_t size, std::string* title,
                    bool* titleChanged) {
    if (body->MetaInterval == 0)
        return size;
    size_t audio = 0;
    for (size_t at = 0; at < size;) {
        if (!body->InBlock) {
            const size_t take = std::min(size - at, body->AudioLeft);
            // The ranges may overlap, since audio only trails at by the metadata taken out so far.
            std::memmove(bytes + audio, bytes + at, take);
            audio += take;
            at += take;
            body->AudioLeft -= take;
            if (body->AudioLeft == 0)
                body->InBlock = true;
            continue;
        }
        if (!body->HaveLength) {
            body->HaveLength = true;
            // Through unsigned char the length stays within 0 to 255; a plain char may be negative
            // and would turn into a huge size. A length of 0 falls through to the end of the block
            // at once.
            body->BlockLeft = static_cast<size_t>(static_cast<unsigned char>(bytes[at++])) * 16;
            body->Block.clear();
        } else {
            const size_t take = std::min(size - at, body->BlockLeft);
            body->Block.append(bytes + at, take);
            at += take;
            body->BlockLeft -= take;
        }
        if (body->BlockLeft > 0)
            continue;
        // The block is whole: its text ends at the first NUL.
        body->Block.resize(std::strlen(body->Block.c_str()));
        // The flag is only ever set here, so the caller clears it beforehand. When one read
        // completes several titled blocks, the last title stays.
        if (!body->Block.empty() && IcyStreamTitle(body->Block, title))
            *titleChanged = true;
        body->Block.clear();
        body->InBlock = false;
        body->HaveLength = false;
        body->AudioLeft = body->MetaInterval;
    }
    return audio;
}

bool IcyStreamTitle(const std::string& block, std::string* title) {
    const std::string key = "StreamTitle='";
    const size_t start = block.find(key);
    if (start == std::string::npos)
        return false;
    const size_t from = start + key.size();
    // The value ends at "';", a quote inside it may stand alone.
    size_t end = block.find("';", from);
    if (end == std::string::npos) {
        // Without "';" the last quote ends the value. If that is the opening quote, as in
        // "StreamTitle='Abc", it lies before from and the rest of the block is taken.
        end = block.rfind('\'');
        if (end == std::string::npos || end < from)
            end = block.size();
    }
    *title = block.substr(from, end - from);
    // An empty value, "StreamTitle='';", counts as found and clears the title.
    return true;
}
