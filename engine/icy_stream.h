// What the Windows engine's stream reader makes of a server's bytes: the
// answer's head (an HTTP or ICY status line and its header fields) and the
// ICY metadata blocks inside the body. No system header and no waiting:
// the reader (windows/http_stream.h) brings the bytes, the same code runs in
// the fuzzers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest answer head read before the answer counts as broken.
inline constexpr size_t LongestAnswerHead = 16384;

// What an answer's head says.
struct AnswerHead {
    int Status = 0;           // 200, 302, 404 ...
    std::string Location;     // of a redirect
    std::string ContentType;  // lower case, parameters dropped
    std::string IcyName;      // icy-name
    std::string IcyGenre;     // icy-genre
    size_t MetaInterval = 0;  // icy-metaint: audio bytes between metadata blocks; 0 when none
};

// Reads a head (up to and without the blank line that ends it): false when
// its first line is neither "HTTP/x.y NNN ..." nor "ICY NNN ...".
bool ParseAnswerHead(std::string_view head, AnswerHead* answer);

// The value of a header field of head (name in lower case), blanks around it
// dropped; empty when the field is not there.
std::string HeaderValue(std::string_view head, std::string_view name);

// The ICY body: MetaInterval audio bytes, one length byte (times 16 gives
// the block's size), the metadata block, audio again. What a block says is
// kept between reads, so a block that arrives a byte at a time leaves every
// wait to the reader.
struct IcyBody {
    size_t MetaInterval = 0;  // 0: no metadata, every byte is audio
    size_t AudioLeft = 0;     // audio bytes before the next block
    bool InBlock = false;     // the next bytes belong to a block
    bool HaveLength = false;  // ... whose length byte came
    size_t BlockLeft = 0;     // bytes of the block still to come
    std::string Block;        // the block so far (4080 bytes at most)
};

// Starts a body with the head's metadata interval.
void StartIcyBody(IcyBody* body, size_t metaInterval);

// Takes size bytes of the body in place: the audio among them is moved to
// the front of bytes and its length returned; a block's StreamTitle goes to
// *title (raw bytes) with *titleChanged set.
size_t TakeIcyBytes(IcyBody* body, char* bytes, size_t size, std::string* title,
                    bool* titleChanged);

// The StreamTitle of an ICY metadata block ("StreamTitle='...';..."), or
// nothing when the block names none.
bool IcyStreamTitle(const std::string& block, std::string* title);
