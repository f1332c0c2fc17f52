// The Windows engine's answer heads and ICY metadata (engine/icy_stream.h).
// The input is an answer: its head up to the blank line, then the body,
// taken in reads of a size the head's first byte sets. The audio that comes
// out is the body without its blocks, the same whatever the reads (checked
// against a plain reading of the whole body), a block never holds more than
// its length byte allows, and the last title is the last block's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/icy_stream.h"

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

// The whole body read at once, simply: its audio and the last title.
void Plain(const std::string& body, size_t interval, std::string* audio, std::string* title) {
    size_t at = 0;
    while (at < body.size()) {
        const size_t take = std::min(interval, body.size() - at);
        audio->append(body, at, take);
        at += take;
        if (at >= body.size())
            break;
        const size_t length = static_cast<unsigned char>(body[at++]) * size_t{16};
        if (body.size() - at < length)
            break;
        std::string block = body.substr(at, length);
        at += length;
        block.resize(std::string_view(block.c_str()).size());
        if (!block.empty())
            IcyStreamTitle(block, title);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find("\r\n\r\n");
    const std::string head = input.substr(0, end == std::string::npos ? size : end + 2);
    AnswerHead answer;
    if (!ParseAnswerHead(head, &answer) || end == std::string::npos)
        return 0;
    Check(answer.Status >= 100 && answer.Status <= 999);
    for (char c : answer.ContentType)
        Check(!(c >= 'A' && c <= 'Z') && c != ';');
    const std::string body = input.substr(end + 4);
    const size_t read = 1 + static_cast<unsigned char>(head[0]) % 64;
    // A small interval from the head's, so blocks come often.
    const size_t interval = answer.MetaInterval % 4096;

    IcyBody icy;
    StartIcyBody(&icy, interval);
    std::string audio;
    std::string title = "<none>";
    for (size_t at = 0; at < body.size(); at += read) {
        std::string piece = body.substr(at, read);
        bool changed = false;
        std::string got;
        const size_t n = TakeIcyBytes(&icy, piece.data(), piece.size(), &got, &changed);
        Check(n <= piece.size());
        Check(icy.Block.size() <= 255 * 16 && icy.BlockLeft <= 255 * 16);
        audio.append(piece, 0, n);
        if (changed)
            title = got;
    }
    std::string plainAudio;
    std::string plainTitle = "<none>";
    if (interval == 0)
        plainAudio = body;
    else
        Plain(body, interval, &plainAudio, &plainTitle);
    Check(audio == plainAudio);
    Check(title == plainTitle);
    return 0;
}
