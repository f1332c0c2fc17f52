#!/usr/bin/env bash
# The demo run end to end, as root would run it, in a temporary folder:
#   demo_scripts_test.sh SOURCE_DIR BUILD_DIR
# run-demo.sh starts the demo server, a private sound server and a virtual
# display, and the player; the test looks at what runs and what was
# written, quits the player with its x button and checks that nothing is
# left running. Every wait is bounded.
set -uo pipefail
src=$1
build=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tmp=$(mktemp -d)
chmod 755 "$tmp"
bystanders=()
run_demo=""
cleanup() {
    [ -n "$run_demo" ] && kill -KILL -- "-$run_demo" 2> /dev/null
    for d in "$tmp/state/demo-server" "$tmp/foreign" "$tmp/group-writable"; do
        [ -d "$d" ] && bash "$src/tools/demo-server.sh" stop "$d" 2> /dev/null
    done
    for p in "${bystanders[@]}"; do kill "$p" 2> /dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# Three loopback ports free at the moment of the call (one interpreter start).
read -r -a ports < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(3)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    while [ $SECONDS -lt "$end" ]; do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
start_time() { awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$1/stat"; }
pgid_of() { awk '{ sub(/.*\) /, ""); print $3 }' "/proc/$1/stat"; }
# True while the process exists and is not a zombie.
alive() { [ -e "/proc/$1/stat" ] && [ "$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat")" != Z ]; }

# --- A state folder another user owns or may write to is refused (root only).
if [ "$(id -u)" -eq 0 ]; then
    for mode in foreign group-writable; do
        folder="$tmp/$mode"
        port=${ports[0]}
        [ $mode = foreign ] || port=${ports[1]}
        mkdir "$folder"
        if [ $mode = foreign ]; then chown nobody "$folder"; else chmod 775 "$folder"; fi
        out=$(bash "$src/tools/demo-server.sh" start "$folder" "$port" 2>&1)
        [ $? -eq 1 ] || fail "a $mode state folder was not refused"
        [[ "$out" == *"not a folder of root's own"* ]] || fail "no reason given for the $mode folder: $out"
        [ -z "$(ls -A "$folder")" ] || fail "something was written into the $mode folder"
    done
fi

# --- Leftovers of an earlier run in the state folder.
server="$tmp/state/demo-server"
mkdir -p "$server"
# Pid files whose numbers now belong to processes that are not ours: a
# process with another start time, one that leads no group of its own, and
# a file of the old format holding a bare number. None may be signalled.
sleep 300 & bystanders+=($!)
echo "${bystanders[0]} 1" > "$server/icecast.pid"
sleep 300 & bystanders+=($!)
echo "${bystanders[1]} $(start_time "${bystanders[1]}")" > "$server/mp3.pid"
sleep 300 & bystanders+=($!)
echo "${bystanders[2]}" > "$server/ogg.pid"
echo "garbage" > "$server/titles.pid"
if [ "$(id -u)" -eq 0 ]; then
    # An older layout gave root's log folder to Icecast's user, who could
    # have put a link there in place of a log root is about to write.
    echo "keep me" > "$tmp/victim"
    mkdir "$server/log"
    ln -s "$tmp/victim" "$server/log/mp3.out"
    chown -R nobody:nogroup "$server/log"
fi

# --- The demo run.
has_display() { { read -r _ < "$server/xvfb.display"; } 2> /dev/null; }
# True once the run has ended or its display is up.
display_or_end() { has_display || ! alive "$run_demo"; }
port=${ports[2]}
# The port was free when picked; another test may bind it before Icecast
# does (the demo server then finds it in use, or Icecast ends without
# answering). The run starts again on a port picked anew (twice at most).
for attempt in 1 2 3; do
    setsid env PULSE_SERVER=unix:/nonexistent DISPLAY= WAYLAND_DISPLAY= \
        bash "$src/tools/run-demo.sh" --no-build --build-dir "$build" --state "$tmp/state" \
        --port "$port" > "$tmp/run-demo.out" 2>&1 &
    run_demo=$!
    wait_for 20 display_or_end
    has_display && break
    if [ $attempt -eq 3 ] || alive "$run_demo" ||
        ! grep -qE "icecast did not start|already in use" "$tmp/run-demo.out"; then
        cat "$tmp/run-demo.out" >&2
        fail "no virtual display"
        exit 1
    fi
    wait "$run_demo"
    echo "port $port was taken; the run again on another" >&2
    port=$(python3 -c '
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
done
base="http://127.0.0.1:$port"
display=":$(cat "$server/xvfb.display")"
window_shown() { DISPLAY=$display xdotool search --onlyvisible --name 'VELNOR RADIO' > /dev/null 2>&1; }
wait_for 30 window_shown || { cat "$tmp/run-demo.out" >&2; fail "the player's window did not appear on $display"; exit 1; }

# The catalogue is served and the player fetched it (the player's user agent).
expected=$(printf '(Demo) Velnor Tone A,%s/demo.mp3\r\n(Demo) Velnor Tone B,%s/demo.ogg\r\n(Pop Rock) Velnor Demo,%s/demo.mp3\r\n(Test) Unreachable station,http://127.0.0.1:9/none.mp3\r\n' "$base" "$base" "$base" | od -c)
[ "$(curl -fsS --max-time 5 "$base/radiolist07.rqt" | od -c)" = "$expected" ] || fail "catalogue not served as expected"
agent=$(sed -n 's/^set(VELNOR_USER_AGENT "\(.*\)")$/\1/p' "$src/CMakeLists.txt")
[ -n "$agent" ] || fail "no user agent in CMakeLists.txt"
fetched() { grep -F '"GET /radiolist07.rqt HTTP/1.1" 200 ' "$server/icecast-log/access.log" | grep -qF "$agent"; }
wait_for 10 fetched || fail "the player did not fetch the catalogue"
# A mount with a source answers 200; its stream never ends, so only the
# status line is read.
mounted() {
    local status=""
    { exec 5<> "/dev/tcp/127.0.0.1/$port"; } 2> /dev/null || return 1
    printf 'GET %s HTTP/1.0\r\n\r\n' "$1" >&5
    read -r -t 2 status <&5
    exec 5>&-
    [[ "$status" == *" 200 "* ]]
}
for mount in /demo.mp3 /demo.ogg; do
    wait_for 15 mounted "$mount" || fail "$mount not mounted"
done

# Every child leads a process group of its own, recorded with its start time.
children=()
for name in icecast mp3 ogg titles pulse xvfb; do
    read -r pid start < "$server/$name.pid" || { fail "no pid file for $name"; continue; }
    children+=("$pid")
    alive "$pid" || { fail "$name ($pid) is not running"; continue; }
    [ "$start" = "$(start_time "$pid")" ] || fail "$name: start time $start recorded, $(start_time "$pid") real"
    [ "$(pgid_of "$pid")" = "$pid" ] || fail "$name ($pid) is not the leader of its group"
done
for p in "${bystanders[@]}"; do
    alive "$p" || fail "a process named by a stale pid file ($p) was ended"
done

if [ "$(id -u)" -eq 0 ]; then
    [ "$(cat "$tmp/victim")" = "keep me" ] || fail "root wrote through a link in a folder of nobody's"
    [ "$(stat -c %U "$server/log")" = root ] || fail "root's log folder belongs to $(stat -c %U "$server/log")"
    [ "$(stat -c %U "$server/icecast-log")" = nobody ] || fail "Icecast's log folder is not nobody's"
    others=$(find "$server/icecast-log" -mindepth 1 ! -user nobody)
    [ -z "$others" ] || fail "files of another user in Icecast's log folder: $others"
fi
# Secrets: files the owner alone reads, in no process's arguments.
for f in icecast.xml source-login admin-login; do
    [ "$(stat -c %a "$server/$f")" = 600 ] || fail "$f has mode $(stat -c %a "$server/$f")"
done
for f in source-login admin-login; do
    # The pattern comes from a file: grep's own arguments must not hold it.
    cut -d: -f2 "$server/$f" > "$tmp/pattern"
    if grep -qlF -f "$tmp/pattern" /proc/[0-9]*/cmdline 2> /dev/null; then
        fail "the password of $f shows in a process's arguments"
    fi
done

# --- The x button ends the player; the run ends and takes everything along.
X=0 Y=0
eval "$(DISPLAY=$display xdotool search --onlyvisible --name 'VELNOR RADIO' getwindowgeometry --shell)"
DISPLAY=$display xdotool mousemove $((X + 463)) $((Y + 12)) click 1
ended() { ! alive "$run_demo"; }
wait_for 30 ended || fail "run-demo.sh did not end after the player quit"
wait "$run_demo"
code=$?
run_demo=""
[ $code -eq 0 ] || { cat "$tmp/run-demo.out" >&2; fail "run-demo.sh ended with $code"; }
[ -f "$tmp/state/demo-home/user_radio.rqt" ] || fail "the player kept no settings file"

all_gone() {
    local p
    for p in "${children[@]}"; do alive "$p" && return 1; done
    return 0
}
wait_for 10 all_gone || fail "still running after the demo ended: $(for p in "${children[@]}"; do alive "$p" && tr '\0' ' ' < "/proc/$p/cmdline"; done)"
leftovers=$(ls "$server"/*.pid 2> /dev/null)
[ -z "$leftovers" ] || fail "pid files left: $leftovers"
for p in "${bystanders[@]}"; do
    alive "$p" || fail "a process named by a stale pid file ($p) was ended"
done

if [ $failures -gt 0 ]; then
    echo "--- run-demo.sh said:" >&2
    cat "$tmp/run-demo.out" >&2
    exit 1
fi
echo "demo run: all checks passed"
