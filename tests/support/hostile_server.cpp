// The hostile streams' server (hostile_server.h).
#include "tests/support/hostile_server.h"

#include "tests/support/hostile_streams.h"
#include "tests/support/servers.h"

namespace vvtest {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t AbsurdRate = 4294967295u;

std::string Made(const std::string& dir, const std::string& name, const std::string& codec) {
    const std::string path = dir + "/" + name;
    if (RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                   "sine=frequency=440:sample_rate=44100:duration=10 -ac 2 " +
                       codec + " '" + path + "'",
                   Seconds(60)) != 0)
        return {};
    return ReadFile(path);
}

}  // namespace

HostileServer::HostileServer()
    : Server([this](ScriptServer& self, int, const std::string& request, int client) {
          Answer(self, request, client);
      }) {
    Ogg = Made(Dir.Path, "tone.ogg", "-c:a libvorbis -q:a 3");
    Mp3 = Made(Dir.Path, "tone.mp3", "-c:a libmp3lame -b:a 128k");
    if (!Ready())
        return;
    Bodies["/tone.ogg"] = Ogg;
    Bodies["/tone.mp3"] = Mp3;
    Bodies["/sparse.ogg"] = VorbisWithSetup(Ogg, OversubscribedSetup(0xFFFFFF, 400));
    Bodies["/oversubscribed.ogg"] = VorbisWithSetup(Ogg, OversubscribedSetup(60000, 4000));
    Bodies["/comment.ogg"] = VorbisWithComment(
        Ogg, VorbisCommentClaiming(0x7FFFFFF0, "TITLE=" + std::string(3000, 't')));
    Bodies["/rate.ogg"] = VorbisWithFormat(Ogg, AbsurdRate, 2);
    Bodies["/channels.ogg"] = VorbisWithFormat(Ogg, 44100, 9);
    // The chain's first stream: about 3 s of the tone, cut at a page.
    std::string first;
    const std::vector<std::string> pages = OggPages(Ogg);
    for (size_t i = 0; i < pages.size() && first.size() < Ogg.size() * 3 / 10; ++i)
        first += pages[i];
    Bodies["/chain.ogg"] = VorbisChainTo(first, AbsurdRate, 2);
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < 1500; ++i)
        list += Url("/sparse.ogg?" + std::to_string(i)) + "\n";
    Bodies["/list.m3u"] = list;
}

size_t HostileServer::Connections(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    return connections_[path];
}

size_t HostileServer::Sent(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_[path];
}

void HostileServer::Answer(ScriptServer& self, const std::string& request, int client) {
    std::string path = RequestPath(request);
    path = path.substr(0, path.find('?'));
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++connections_[path];
    }
    // Every write counted: what a client took before it let go.
    const auto send = [&](const std::string& bytes) {
        if (!self.Send(client, bytes))
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        sent_[path] += bytes.size();
        return true;
    };
    const bool mp3 = path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0;
    const std::string type = mp3                   ? "audio/mpeg"
                             : path == "/list.m3u" ? "audio/x-mpegurl"
                                                   : "audio/ogg";
    if (path == "/stall.mp3") {
        // Two seconds of audio, then a length byte that says a block of 32
        // bytes, none of which comes.
        if (send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-metaint: " +
                 std::to_string(2 * Mp3BytesPerSecond) + "\r\n\r\n") &&
            send(Mp3.substr(0, 2 * Mp3BytesPerSecond)) && send("\x02"))
            self.Pause(60s);
        return;
    }
    if (path == "/rate.ogg") {
        // The lying header, then its audio again and again, as fast as the
        // client takes it: a player that never starts its sound is not
        // paced by it (256 MiB at most).
        const std::string stream = Bodies.at(path);
        const std::string audio = OggWithoutEnd(OggAudioPages(stream));
        if (!send("HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n") || !send(stream))
            return;
        for (size_t sent = 0; sent < (size_t{256} << 20) && send(audio); sent += audio.size()) {
        }
        return;
    }
    if (path == "/endless.ogg") {
        if (!send("HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n") ||
            !send(VorbisEndlessPacket(Ogg, 1)))
            return;
        const uint32_t serial = OggSerial(Ogg);
        for (uint32_t sequence = 4; sequence < 4 + 4096; ++sequence)
            if (!send(EndlessPacketPage(serial, sequence)))
                return;
        return;
    }
    const auto body = Bodies.find(path);
    if (body == Bodies.end()) {
        send("HTTP/1.0 404 Not Found\r\n\r\n");
        return;
    }
    if (!send("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n\r\n"))
        return;
    // Streams that play: a second's burst, then about real time, so they
    // last their length. The others at once (a failed open tries the
    // address as a playlist too, and reads it to its end).
    const std::string& bytes = body->second;
    if (path != "/tone.ogg" && path != "/tone.mp3" && path != "/chain.ogg") {
        send(bytes);
        return;
    }
    const size_t perSecond = (mp3 ? Mp3 : Ogg).size() / 10;
    size_t at = std::min(bytes.size(), perSecond);
    if (!send(bytes.substr(0, at)))
        return;
    while (at < bytes.size()) {
        const size_t piece = std::min(bytes.size() - at, perSecond / 10);
        if (!self.Pause(100ms) || !send(bytes.substr(at, piece)))
            return;
        at += piece;
    }
}

}  // namespace vvtest
