// How much memory stb_vorbis needs for real Vorbis streams: for every
// quality, channel count and rate the encoders make (oggenc, and ffmpeg
// with libvorbis and with its own encoder), a second of noise is encoded,
// its setup header measured, and the smallest arena found in which
// stb_vorbis opens its headers and decodes it (a binary search on the arena
// given to stb_vorbis_open_pushdata); each file is then decoded as the
// Windows engine does (DecodeOggVorbis, VorbisArenaBytes). Prints the
// largest of each by channel count, and the largest overall beside the
// engine's limits. Not a test: run by hand when the limits are looked at.
//
//   vorbis_arena [--quick]     --quick: fewer rates and qualities
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ogg_vorbis.h"
#include "tests/support/files.h"
#include "tests/support/servers.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_PULLDATA_API
#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>

namespace {

// The packets of the first logical stream of an Ogg file, in order.
std::vector<std::string> Packets(const std::string& file) {
    std::vector<std::string> packets;
    std::string packet;
    for (size_t at = 0; at + 27 <= file.size();) {
        const auto* page = reinterpret_cast<const unsigned char*>(file.data() + at);
        const unsigned segments = page[26];
        size_t body = at + 27 + segments;
        for (unsigned i = 0; i < segments; ++i) {
            packet.append(file, body, page[27 + i]);
            body += page[27 + i];
            if (page[27 + i] < 255) {
                packets.push_back(packet);
                packet.clear();
            }
        }
        at = body;
    }
    return packets;
}

// The bytes of the pages that hold the three headers.
size_t HeaderBytes(const std::string& file) {
    int packets = 0;
    for (size_t at = 0; at + 27 <= file.size();) {
        const auto* page = reinterpret_cast<const unsigned char*>(file.data() + at);
        const unsigned segments = page[26];
        size_t body = at + 27 + segments;
        for (unsigned i = 0; i < segments; ++i) {
            body += page[27 + i];
            if (page[27 + i] < 255 && ++packets == 3)
                return body;
        }
        at = body;
    }
    return file.size();
}

// True when stb_vorbis opens the headers and decodes the whole file in an
// arena of this size.
bool DecodesIn(const std::string& file, size_t headers, int arenaBytes) {
    std::vector<char> arena(static_cast<size_t>(arenaBytes));
    stb_vorbis_alloc alloc{arena.data(), arenaBytes};
    int used = 0;
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_pushdata(reinterpret_cast<const unsigned char*>(file.data()),
                                             static_cast<int>(headers), &used, &error, &alloc);
    if (!v)
        return false;
    size_t at = static_cast<size_t>(used);
    for (;;) {
        int channels = 0;
        float** output = nullptr;
        int samples = 0;
        const int n = stb_vorbis_decode_frame_pushdata(
            v, reinterpret_cast<const unsigned char*>(file.data() + at),
            static_cast<int>(file.size() - at), &channels, &output, &samples);
        if (n <= 0)
            break;
        at += static_cast<size_t>(n);
    }
    stb_vorbis_close(v);
    return file.size() - at <= LongestOggPage;
}

int SmallestArena(const std::string& file) {
    const size_t headers = HeaderBytes(file);
    int low = 1024;
    int high = 16 * 1024 * 1024;
    if (!DecodesIn(file, headers, high))
        return -1;
    while (high - low > 256) {
        const int mid = low + (high - low) / 2;
        if (DecodesIn(file, headers, mid))
            high = mid;
        else
            low = mid;
    }
    return high;
}

// The whole file through the engine's decoder: its samples, or -1.
long EngineSamples(const std::string& file) {
    OggVorbisState ogg;
    std::vector<int16_t> pcm;
    std::vector<RawTag> tags;
    unsigned rate = 0, channels = 0;
    long samples = 0;
    for (size_t at = 0; at < file.size(); at += 4096) {
        const std::string piece = file.substr(at, 4096);
        bool first = true;
        do {
            pcm.clear();
            if (!DecodeOggVorbis(&ogg, piece.data(), first ? piece.size() : 0, &pcm, &tags, &rate,
                                 &channels)) {
                std::printf("    engine: %s\n", ogg.Failure.c_str());
                return -1;
            }
            first = false;
            samples += static_cast<long>(pcm.size());
        } while (ogg.More);
    }
    EndOggVorbis(&ogg);
    return samples;
}

struct Largest {
    size_t Setup = 0;
    size_t Audio = 0;  // largest audio packet
    int Arena = 0;
    std::string SetupFrom, AudioFrom, ArenaFrom;
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    vvtest::TempDir dir;
    const std::vector<int> rates =
        quick ? std::vector<int>{8000, 44100, 192000}
              : std::vector<int>{8000,  11025, 16000, 22050, 24000, 32000,
                                 44100, 48000, 64000, 88200, 96000, 192000};
    const std::vector<double> qualities =
        quick ? std::vector<double>{-1, 5, 10}
              : std::vector<double>{-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::map<int, Largest> byChannels;
    Largest all;
    int files = 0, refused = 0, failed = 0;
    for (int channels = 1; channels <= 8; ++channels)
        for (int rate : rates)
            for (double q : qualities)
                for (const char* encoder : {"oggenc", "libvorbis", "vorbis"}) {
                    // ffmpeg's own encoder has one quality scale of its own:
                    // only a few of its settings.
                    if (std::strcmp(encoder, "vorbis") == 0 && q != 0 && q != 5 && q != 10)
                        continue;
                    const std::string wav = dir.Path + "/in.wav";
                    const std::string ogg = dir.Path + "/out.ogg";
                    char name[128];
                    std::snprintf(name, sizeof name, "%s q%g %d ch %d Hz", encoder, q, channels,
                                  rate);
                    std::string command =
                        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                        "anoisesrc=duration=1:color=pink:sample_rate=" +
                        std::to_string(rate) + " -ac " + std::to_string(channels) + " ";
                    if (std::strcmp(encoder, "oggenc") == 0)
                        command += "'" + wav + "' && oggenc -Q -q " + std::to_string(q) + " -o '" +
                                   ogg + "' '" + wav + "'";
                    else if (std::strcmp(encoder, "libvorbis") == 0)
                        command += "-c:a libvorbis -q:a " + std::to_string(q) + " '" + ogg + "'";
                    else
                        command += "-c:a vorbis -strict -2 -q:a " + std::to_string(q * 10) + " '" +
                                   ogg + "'";
                    std::filesystem::remove(ogg);
                    if (vvtest::RunCommand(command + " 2>/dev/null", vvtest::Seconds(60)) != 0) {
                        ++refused;  // the encoder does not make this one
                        continue;
                    }
                    const std::string file = vvtest::ReadFile(ogg);
                    const std::vector<std::string> packets = Packets(file);
                    if (packets.size() < 3) {
                        ++refused;
                        continue;
                    }
                    ++files;
                    const size_t setup = packets[2].size();
                    size_t audio = 0;
                    for (size_t p = 3; p < packets.size(); ++p)
                        audio = std::max(audio, packets[p].size());
                    const int arena = SmallestArena(file);
                    const long samples = EngineSamples(file);
                    if (arena < 0 || samples <= 0) {
                        ++failed;
                        std::printf("  %s: stb_vorbis arena %d, engine samples %ld\n", name, arena,
                                    samples);
                        continue;
                    }
                    for (Largest* l : {&byChannels[channels], &all}) {
                        if (setup > l->Setup) {
                            l->Setup = setup;
                            l->SetupFrom = name;
                        }
                        if (audio > l->Audio) {
                            l->Audio = audio;
                            l->AudioFrom = name;
                        }
                        if (arena > l->Arena) {
                            l->Arena = arena;
                            l->ArenaFrom = name;
                        }
                    }
                }
    std::printf("%d files (%d settings the encoders refuse, %d that did not decode)\n", files,
                refused, failed);
    std::printf("channels | largest setup header | largest audio packet | largest arena needed\n");
    for (const auto& [channels, l] : byChannels)
        std::printf("%8d | %6zu B (%s) | %6zu B (%s) | %7d B (%s)\n", channels, l.Setup,
                    l.SetupFrom.c_str(), l.Audio, l.AudioFrom.c_str(), l.Arena,
                    l.ArenaFrom.c_str());
    std::printf("overall: setup header %zu B (%s), audio packet %zu B (%s), arena %d B (%s)\n",
                all.Setup, all.SetupFrom.c_str(), all.Audio, all.AudioFrom.c_str(), all.Arena,
                all.ArenaFrom.c_str());
    std::printf("engine: LongestOggPacket %zu B, VorbisArenaBytes %zu B\n", LongestOggPacket,
                VorbisArenaBytes);
    return failed == 0 ? 0 : 1;
}
