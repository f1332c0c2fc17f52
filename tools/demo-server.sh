#!/usr/bin/env bash
# The local demo server: Icecast2 on 127.0.0.1 serving the station catalogue,
# the version file and two demo streams fed by ffmpeg.
#   demo-server.sh start DIR [PORT] [--internet]   starts everything, state kept in DIR
#   demo-server.sh stop DIR                        stops what start started
# --internet adds a few long-lived public stations, genre "(Internet)", to
# the catalogue; they play where the machine is online.
#
# Every child runs in a process group of its own, recorded in DIR (see
# demo/groups.sh); stop ends those groups and nothing else. Run as root,
# DIR must be root's own: Icecast drops to nobody, and only its own log
# folder (DIR/icecast-log) belongs to nobody; root writes nothing there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/demo/groups.sh
. "$here/demo/groups.sh"

usage() {
    echo "usage: $0 start DIR [PORT] [--internet] | stop DIR" >&2
    exit 2
}
internet=0
args=()
for a in "$@"; do
    case $a in
        --internet) internet=1 ;;
        --*) usage ;;
        *) args+=("$a") ;;
    esac
done
cmd=${args[0]:-}
dir=${args[1]:-}
port=${args[2]:-8000}
[ -n "$cmd" ] && [ -n "$dir" ] || usage
[[ "$port" =~ ^[0-9]+$ ]] || usage

# A few public stations that have streamed at these addresses for years.
internet_stations=(
    "(Internet) Radio Paradise Main Mix,https://stream.radioparadise.com/mp3-128"
    "(Internet) SomaFM Groove Salad,https://ice1.somafm.com/groovesalad-128-mp3"
    "(Internet) SomaFM Drone Zone,https://ice1.somafm.com/dronezone-128-mp3"
    "(Internet) Radio Swiss Jazz,https://stream.srg-ssr.ch/m/rsj/mp3_128"
)

# The source client of one mount, run by start in a group of its own: the
# source password is read from DIR and sent over the socket, so it never
# shows in a process's arguments.
#   demo-server.sh source DIR PORT MOUNT mp3|ogg
if [ "$cmd" = source ]; then
    mount=${args[3]}
    if [ "${args[4]}" = mp3 ]; then
        type=audio/mpeg
        # A slowly gliding tone.
        encode=(-i "aevalsrc=0.2*sin(2*PI*(330+110*sin(2*PI*t/8))*t):s=44100"
                -c:a libmp3lame -b:a 128k -f mp3)
    else
        type=application/ogg
        # A chord.
        encode=(-i "aevalsrc=0.1*sin(2*PI*262*t)+0.1*sin(2*PI*330*t)+0.1*sin(2*PI*392*t):s=44100"
                -c:a libvorbis -q:a 3 -f ogg)
    fi
    auth=$(base64 -w0 < "$dir/source-login")
    exec 3<> "/dev/tcp/127.0.0.1/$port"
    printf 'SOURCE %s HTTP/1.0\r\nAuthorization: Basic %s\r\nContent-Type: %s\r\nIce-Public: 0\r\n\r\n' \
        "$mount" "$auth" "$type" >&3
    read -r -t 10 answer <&3 || answer="no answer"
    case $answer in
        *" 200 "*) ;;
        *) echo "icecast refused the source of $mount: $answer" >&2; exit 1 ;;
    esac
    exec ffmpeg -nostdin -loglevel error -re -f lavfi "${encode[@]}" -flush_packets 1 pipe:1 >&3
fi

# Gives the MP3 mount a song title now and then, as a real station would;
# the admin login goes to curl on its standard input.
#   demo-server.sh titles DIR PORT
if [ "$cmd" = titles ]; then
    n=1
    while recorded_group "$dir/icecast.pid" > /dev/null; do
        sleep 2
        printf 'user = "%s"\n' "$(cat "$dir/admin-login")" | curl -fsS -o /dev/null -K - \
            "http://127.0.0.1:$port/admin/metadata?mount=/demo.mp3&mode=updinfo&song=Velnor%20Demo%20-%20Gliding%20tone%20$n" || true
        n=$((n + 1))
        sleep 28
    done
    exit 0
fi

is_root=0
[ "$(id -u)" -eq 0 ] && is_root=1
# A folder another user owns or may write to would let them swap root's
# files for links to anywhere, or plant pid files: refuse it rather than
# write into it or act on what it holds.
owned_by_me() {
    [ ! -L "$1" ] && [ -d "$1" ] && [ "$(stat -c %u "$1")" = "$(id -u)" ] &&
        [ $((0$(stat -c %a "$1") & 022)) -eq 0 ]
}
if [ -e "$dir" ] || [ -L "$dir" ]; then
    if [ $is_root -eq 1 ] && ! owned_by_me "$dir"; then
        echo "$dir is not a folder of root's own that only root may write to;" \
             "give another one" >&2
        exit 1
    fi
elif [ "$cmd" = stop ]; then
    exit 0
fi

if [ "$cmd" = stop ]; then
    stop_all_recorded "$dir"
    exit 0
fi
[ "$cmd" = start ] || usage
if [ ! -e "$dir" ]; then
    (umask 022 && mkdir -p "$dir")
fi
dir=$(cd "$dir" && pwd)

# Children of an earlier start that were never stopped are ended; pid files
# whose process is gone (or now another one) are dropped.
for f in "$dir"/*.pid; do
    if [ -e "$f" ] && recorded_group "$f" > /dev/null; then
        echo "ending $(basename "$f" .pid) left running by an earlier start" >&2
    fi
done
stop_all_recorded "$dir"

if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
    echo "port $port on 127.0.0.1 is already in use (a system Icecast2 service?);" \
         "stop it first, e.g. systemctl stop icecast2" >&2
    exit 1
fi

# Root's folders are made afresh when an earlier run (or an older version
# of this script) left them to another user.
fresh_folder() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        owned_by_me "$1" && return 0
        rm -rf "$1"
    fi
    (umask 022 && mkdir "$1")
}
fresh_folder "$dir/log"
fresh_folder "$dir/web"
rm -rf "$dir/icecast-log"
(umask 022 && mkdir "$dir/icecast-log")
changeowner=""
if [ $is_root -eq 1 ]; then
    # Icecast refuses to run as root; it drops to nobody, who must write its logs.
    changeowner="        <changeowner><user>nobody</user><group>nogroup</group></changeowner>"
    chown nobody:nogroup "$dir/icecast-log"
    # ...and must reach the catalogue in DIR/web.
    chmod a+x "$dir"
fi

# Fresh passwords each run: nothing secret is kept in the repository, and
# the files that hold them are the user's alone.
source_pw=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
admin_pw=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
base="http://127.0.0.1:$port"
(
    umask 077
    printf 'source:%s' "$source_pw" > "$dir/source-login"
    printf 'admin:%s' "$admin_pw" > "$dir/admin-login"
    # Filled in by the shell, not sed: a command's arguments are visible to
    # every user of the machine.
    config=$(< "$here/demo/icecast.xml.in")
    config=${config//@SOURCE_PASSWORD@/"$source_pw"}
    config=${config//@ADMIN_PASSWORD@/"$admin_pw"}
    config=${config//@PORT@/"$port"}
    config=${config//@DIR@/"$dir"}
    config=${config//@CHANGEOWNER@/"$changeowner"}
    printf '%s\n' "$config" > "$dir/icecast.xml"
)

(
    umask 022
    # The catalogue: "name,url" lines ending in CR LF.
    printf '(Demo) Velnor Tone A,%s/demo.mp3\r\n(Demo) Velnor Tone B,%s/demo.ogg\r\n(Pop Rock) Velnor Demo,%s/demo.mp3\r\n(Test) Unreachable station,http://127.0.0.1:9/none.mp3\r\n' \
        "$base" "$base" "$base" > "$dir/web/radiolist07.rqt"
    if [ $internet -eq 1 ]; then
        printf '%s\r\n' "${internet_stations[@]}" >> "$dir/web/radiolist07.rqt"
    fi
    # The version the player was built with, in both trees of the release
    # server (Windows at the root, Linux under linux/): it finds nothing newer.
    version=$(sed -n 's/^set(VELNOR_APP_VERSION "\(.*\)")$/\1/p' "$here/../CMakeLists.txt")
    mkdir -p "$dir/web/linux"
    printf '%s\r\n' "$version" > "$dir/web/linux/lastlite.rqt"
    printf '%s\r\n' "$version" > "$dir/web/lastlite.rqt"
)

stop_started() {
    stop_all_recorded "$dir"
    exit 1
}
spawn "$dir" icecast "$dir/log/icecast.out" icecast2 -c "$dir/icecast.xml" || stop_started
for _ in $(seq 1 50); do
    curl -fsS -o /dev/null "$base/radiolist07.rqt" 2> /dev/null && break
    sleep 0.1
done
curl -fsS -o /dev/null "$base/radiolist07.rqt" ||
    { echo "icecast did not start; see $dir/log and $dir/icecast-log" >&2; stop_started; }

spawn "$dir" mp3 "$dir/log/mp3.out" "$here/demo-server.sh" source "$dir" "$port" /demo.mp3 mp3 ||
    stop_started
spawn "$dir" ogg "$dir/log/ogg.out" "$here/demo-server.sh" source "$dir" "$port" /demo.ogg ogg ||
    stop_started
spawn "$dir" titles /dev/null "$here/demo-server.sh" titles "$dir" "$port" || stop_started
echo "demo server on $base"
