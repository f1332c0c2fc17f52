#!/usr/bin/env bash
# The local demo server: Icecast2 on 127.0.0.1 serving the station catalogue,
# the version file and two demo streams fed by ffmpeg.
#   demo-server.sh start DIR [PORT]   starts everything, state kept in DIR
#   demo-server.sh stop DIR           stops what start started
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}; dir=${2:-}; port=${3:-8000}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [PORT]" >&2; exit 2; }

stop_all() {
    for f in "$dir"/*.pid; do
        [ -f "$f" ] || continue
        kill "$(cat "$f")" 2>/dev/null || true
        rm -f "$f"
    done
}

if [ "$cmd" = stop ]; then stop_all; exit 0; fi
[ "$cmd" = start ] || { echo "unknown command $cmd" >&2; exit 2; }

if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
    echo "port $port on 127.0.0.1 is already in use (a system Icecast2 service?);" \
         "stop it first, e.g. systemctl stop icecast2" >&2
    exit 1
fi
mkdir -p "$dir/log" "$dir/web"
dir=$(cd "$dir" && pwd)
# Fresh passwords each run: nothing secret is kept in the repository.
source_pw=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
admin_pw=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "$admin_pw" > "$dir/admin-password"; chmod 600 "$dir/admin-password"

changeowner=""
if [ "$(id -u)" -eq 0 ]; then
    # Icecast refuses to run as root; it drops to nobody, who must write the logs.
    changeowner="        <changeowner><user>nobody</user><group>nogroup</group></changeowner>"
    chown -R nobody:nogroup "$dir/log"
fi
sed -e "s|@SOURCE_PASSWORD@|$source_pw|" -e "s|@ADMIN_PASSWORD@|$admin_pw|" \
    -e "s|@PORT@|$port|" -e "s|@DIR@|$dir|g" -e "s|@CHANGEOWNER@|$changeowner|" \
    "$here/demo/icecast.xml.in" > "$dir/icecast.xml"

base="http://127.0.0.1:$port"
# The catalogue: "name,url" lines ending in CR LF.
printf '(Demo) Velnor Tone A,%s/demo.mp3\r\n(Demo) Velnor Tone B,%s/demo.ogg\r\n(Pop Rock) Velnor Demo,%s/demo.mp3\r\n(Test) Unreachable station,http://127.0.0.1:9/none.mp3\r\n' \
    "$base" "$base" "$base" > "$dir/web/radiolist07.rqt"
printf '1.08.3\r\n' > "$dir/web/lastlite.rqt"
[ "$(id -u)" -eq 0 ] && chmod -R a+rX "$dir/web"

icecast2 -c "$dir/icecast.xml" > "$dir/log/icecast.out" 2>&1 &
echo $! > "$dir/icecast.pid"
for _ in $(seq 1 50); do
    curl -fsS -o /dev/null "$base/radiolist07.rqt" 2>/dev/null && break
    sleep 0.1
done
curl -fsS -o /dev/null "$base/radiolist07.rqt" || { echo "icecast did not start; see $dir/log" >&2; stop_all; exit 1; }

# Two sources: a slowly gliding tone as MP3 and a chord as Ogg Vorbis.
ffmpeg -nostdin -loglevel error -re -f lavfi \
    -i "aevalsrc=0.2*sin(2*PI*(330+110*sin(2*PI*t/8))*t):s=44100" \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:$source_pw@127.0.0.1:$port/demo.mp3" > "$dir/log/mp3.out" 2>&1 &
echo $! > "$dir/mp3.pid"
ffmpeg -nostdin -loglevel error -re -f lavfi \
    -i "aevalsrc=0.1*sin(2*PI*262*t)+0.1*sin(2*PI*330*t)+0.1*sin(2*PI*392*t):s=44100" \
    -c:a libvorbis -q:a 3 -content_type application/ogg -f ogg \
    "icecast://source:$source_pw@127.0.0.1:$port/demo.ogg" > "$dir/log/ogg.out" 2>&1 &
echo $! > "$dir/ogg.pid"

# Give the MP3 mount a song title now and then, as a real station would.
(
    n=1
    while kill -0 "$(cat "$dir/icecast.pid" 2>/dev/null)" 2>/dev/null; do
        sleep 2
        curl -fsS -o /dev/null -u "admin:$admin_pw" \
            "$base/admin/metadata?mount=/demo.mp3&mode=updinfo&song=Velnor%20Demo%20-%20Gliding%20tone%20$n" || true
        n=$((n + 1))
        sleep 28
    done
) > /dev/null 2>&1 &
echo $! > "$dir/titles.pid"
echo "demo server on $base"
