# shellcheck shell=bash
# Children of the demo scripts, each in a process group of its own.
# Sourced by demo-server.sh and run-demo.sh.
#
# A child is recorded in DIR/NAME.pid as "PID START", START being its start
# time in clock ticks after boot (field 22 of /proc/PID/stat). A pid file
# only counts when a process with that number and that start time still
# leads its own group: a number the system has since given to another
# process is never signalled, whatever the file says.

# Sets FIELD to field N (counted as in proc(5)) of /proc/PID/stat; fails
# when the process is gone. The command name (field 2) may hold blanks, so
# fields are counted after its ")". No subshell: group_alive reads every
# process's file.
proc_stat_field() {
    local stat
    FIELD=
    { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
    # The fields after the name are numbers and single letters: plain
    # word splitting is safe and spares a here-string per process.
    # shellcheck disable=SC2206
    local -a rest=(${stat##*) })
    FIELD=${rest[$(($2 - 3))]:-}
    [ -n "$FIELD" ]
}

# Prints the pid a pid file records when that process is still the group
# leader we started; fails otherwise (missing, malformed or stale file).
recorded_group() {
    local pid start
    read -r pid start < "$1" 2> /dev/null || return 1
    # Group 1 would read as "every process" to kill.
    [[ "$pid" =~ ^[1-9][0-9]*$ && "$pid" -gt 1 && "$start" =~ ^[0-9]+$ ]] || return 1
    proc_stat_field "$pid" 22 && [ "$FIELD" = "$start" ] || return 1
    proc_stat_field "$pid" 5 && [ "$FIELD" = "$pid" ] || return 1
    echo "$pid"
}

# spawn DIR NAME LOG COMMAND...: starts COMMAND in a new session (so a new
# process group, led by the child itself), output to LOG, and records it in
# DIR/NAME.pid. Open descriptors of the caller (e.g. 3> file) are inherited.
spawn() {
    local dir=$1 name=$2 log=$3
    shift 3
    setsid "$@" < /dev/null > "$log" 2>&1 &
    local pid=$!
    proc_stat_field "$pid" 22 || { echo "$name did not start; see $log" >&2; return 1; }
    echo "$pid $FIELD" > "$dir/$name.pid"
    # setsid runs in the child before the command: wait until it has.
    local _
    for _ in $(seq 1 100); do
        proc_stat_field "$pid" 5 && [ "$FIELD" = "$pid" ] && return 0
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.02
    done
    echo "$name did not start in a process group of its own; see $log" >&2
    return 1
}

# True while any process of group PGID is alive (zombies not counted).
group_alive() {
    local p
    for p in /proc/[0-9]*; do
        proc_stat_field "${p#/proc/}" 5 && [ "$FIELD" = "$1" ] || continue
        proc_stat_field "${p#/proc/}" 3 && [ "$FIELD" != Z ] && return 0
    done
    return 1
}

# Ends every group recorded in DIR: all are asked at once, then waited for
# together, so a slow one does not hold up the others.
stop_all_recorded() {
    local f pid _
    local -a groups=()
    for f in "$1"/*.pid; do
        [ -e "$f" ] || continue
        if pid=$(recorded_group "$f"); then
            kill -TERM -- "-$pid" 2> /dev/null || true
            groups+=("$pid")
        fi
        rm -f "$f"
    done
    for _ in $(seq 1 100); do
        local left=()
        for pid in "${groups[@]}"; do
            group_alive "$pid" && left+=("$pid")
        done
        groups=("${left[@]}")
        [ ${#groups[@]} -eq 0 ] && return 0
        sleep 0.05
    done
    for pid in "${groups[@]}"; do
        kill -KILL -- "-$pid" 2> /dev/null || true
    done
}
