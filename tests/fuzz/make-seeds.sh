#!/usr/bin/env bash
# Makes the fuzzers' seeds of real streams (committed; run again only to
# change them): short Ogg Vorbis streams of several rates and channel
# counts with ARTIST and TITLE, a chain of two, MP3 and AAC in ADTS, and
# ICY answers with metadata blocks. Needs ffmpeg (tools/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/corpus"
mkdir -p ogg_vorbis stream_format icy
tone() { # seconds rate channels codec-options... output
    local seconds=$1 rate=$2 channels=$3 out=${*: -1}
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=$seconds" \
        -ac "$channels" -map_metadata -1 -fflags +bitexact -flags:a +bitexact "${@:4:$#-4}" "$out"
}
tone 0.25 8000 1 -c:a libvorbis -q:a 0 -metadata ARTIST="Seed Artist" -metadata TITLE="Mono Seed" ogg_vorbis/mono_8k.ogg
tone 0.2 44100 2 -c:a libvorbis -q:a 3 -metadata artist="Caf$(printf '\xc3\xa9')" -metadata title="Stereo" ogg_vorbis/stereo_44k.ogg
tone 0.1 48000 6 -c:a libvorbis -q:a 0 ogg_vorbis/surround_48k.ogg
tone 0.2 22050 1 -c:a libvorbis -q:a 0 -serial_offset 7 -metadata TITLE="Second" chain_b.ogg
cat ogg_vorbis/mono_8k.ogg chain_b.ogg > ogg_vorbis/chain.ogg
rm chain_b.ogg
# Two seeds in the fuzzer's other form: two bytes of settings (the size of
# reads, how often the last page is sent again), then a real stream whose
# last page is one of a packet that goes on, or of 255 one-byte packets.
python3 - <<'PY'
import struct
def crc(page):
    c = 0
    for b in page:
        c ^= b << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c
def page(serial, sequence, flags, lacing, body):
    p = bytearray(b"OggS\0" + bytes([flags]) + bytes(8) + struct.pack("<III", serial, sequence, 0)
                  + bytes([len(lacing)]) + bytes(lacing) + body)
    p[22:26] = struct.pack("<I", crc(p))
    return bytes(p)
for name, settings, make in [
        ("mono_8k.ogg", b"\x00\xff", lambda s: page(s, 99, 1, [255] * 20, b"\x55" * 255 * 20)),
        ("stereo_44k.ogg", b"\x10\x04", lambda s: page(s, 99, 0, [1] * 255, b"\x02" * 255))]:
    stream = open("ogg_vorbis/" + name, "rb").read()
    serial = struct.unpack("<I", stream[14:18])[0]
    out = name.replace(".ogg", "_repeated")
    open("ogg_vorbis/" + out, "wb").write(settings + stream + make(serial))
PY
tone 0.2 22050 1 -c:a libmp3lame -b:a 32k -id3v2_version 0 -write_xing 0 stream_format/tone.mp3
tone 0.2 44100 2 -c:a aac -b:a 64k -f adts stream_format/tone.aac
head -c 3000 ogg_vorbis/stereo_44k.ogg > stream_format/start.ogg
# ICY answers: a head, then the body with a block every 16 audio bytes.
block() { # text -> length byte and the text padded to 16-byte units
    local text=$1 n=$(( (${#1} + 15) / 16 ))
    printf "\\x$(printf %02x "$n")%s" "$text"
    head -c $(( n * 16 - ${#text} )) /dev/zero
}
{
    printf 'ICY 200 OK\r\nicy-name: Seed Radio\r\nicy-genre: Jazz\r\ncontent-type: audio/mpeg\r\nicy-metaint: 16\r\n\r\n'
    printf '0123456789abcdef'; block "StreamTitle='Seed Artist - Seed Song';"
    printf '0123456789abcdef'; printf '\0'
    printf '0123456789abcdef'; block "StreamTitle='It''s';StreamUrl='';"
    printf '0123'
} > icy/icy_blocks
printf 'HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8000/x.mp3\r\nContent-Length: 0\r\n\r\n' > icy/redirect
printf 'HTTP/1.0 200 OK\r\nContent-Type: audio/ogg; charset=x\r\nIcy-MetaInt: 8\r\n\r\nOggS\0\2\0\0' > icy/ogg_head
