// A loopback server of hostile streams for the engines' end-to-end tests
// and the benchmark of their memory: each path one fault, made from real
// streams (ffmpeg, at the start) with tests/support/hostile_streams.h.
//   /sparse.ogg       a setup header with a sparse codebook of 0xFFFFFF entries
//   /oversubscribed.ogg  a smaller over-subscribed codebook, that fits any decoder
//   /comment.ogg      a comment that says it is 0x7FFFFFF0 bytes long
//   /rate.ogg         an identification header saying 4,294,967,295 Hz, then
//                     its audio again and again as fast as the client takes it
//                     (256 MiB at most)
//   /channels.ogg     ... saying 9 channels
//   /chain.ogg        3 s of a real stream, then a logical stream at 4,294,967,295 Hz
//   /endless.ogg      real headers, then one packet of 255-byte lacing that never
//                     ends, as fast as the client takes it (256 MiB at most)
//   /stall.mp3        ICY: two seconds of MP3, a metadata length byte, then
//                     nothing (the connection held)
//   /list.m3u         1,500 entries, each /sparse.ogg
//   /tone.ogg, /tone.mp3  the real streams, 10 s
// The real streams and the chain are sent in real time after a second's
// burst; the others at once.
// Every wait of a connection is bounded by the server's stop.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/loopback.h"

namespace vvtest {

struct HostileServer {
    HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    bool Ready() const { return !Ogg.empty() && !Mp3.empty(); }  // ffmpeg made the streams
    std::string Url(const std::string& path) const { return Server.Url(path); }
    // Connections so far to a path, and the bytes its clients took.
    size_t Connections(const std::string& path);
    size_t Sent(const std::string& path);

    TempDir Dir;
    std::string Ogg;                            // 10 s of a 44.1 kHz stereo Vorbis tone
    std::string Mp3;                            // 10 s of a 128 kbit/s MP3 tone, 44.1 kHz stereo
    std::map<std::string, std::string> Bodies;  // the whole streams by path

private:
    void Answer(ScriptServer& self, const std::string& request, int client);

    std::mutex lock_;
    std::map<std::string, size_t> connections_;
    std::map<std::string, size_t> sent_;
    ScriptServer Server;  // last: its threads go before what they use
};

}  // namespace vvtest
