#!/usr/bin/env bash
# Checks that the program's includes point down the layers that
# docs/overview.md draws: platform at the bottom, then the data every
# subsystem shares, the subsystems' behaviour, and the shell on top.
#   - Of player/, the folders below the shell include only its chief
#     headers: the shared state, the window identifiers, the settings store
#     and the settings file's load and save.
#   - The other subsystems reach the engine through playback, never
#     through audio's engine binding.
#   - platform/ and engine/ include nothing of the folders above them.
#   - The updater includes none of the player's folders but the server
#     choice, which both programs make.
#   - The shared data (layer 2, the files listed in
#     cmake/shared_data_files.txt) includes only each other, the platform's
#     text and files, the engine contract, the window identifiers and the
#     build's settings header, whichever subsystem's folder a file is in.
#   - Only platform/ includes Qt.
# Prints each include that breaks a rule as "file:line: include: why" and
# exits with 1; prints nothing and exits with 0 when every include keeps
# them.
#   bash tools/check-layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

chief='player/(state|window_ids|settings_store|settings)\.h'
# What the subsystems offer each other: everything of their folders but the
# engine binding, which only audio/ and the shell's start-up touch.
subsystems="(platform|messages|catalogue|update)/.*|audio/(audio_state|playback|tags)\.h"

# The folders whose includes of the program are limited, each with the
# includes it may have (an extended regular expression of the whole path).
declare -A allowed=(
    [platform]='platform/.*|velnor_config\.h'
    # playback_state.h: the back end's own state, found through the include
    # path that the build sets to the back end's folder (engine/linux,
    # engine/windows).
    [engine]='engine/.*|playback_state\.h|velnor_config\.h'
    [messages]="$subsystems|$chief|velnor_config\.h"
    [catalogue]="$subsystems|$chief|velnor_config\.h"
    [audio]="$subsystems|audio/.*|engine/vovavi_engine\.h|$chief|velnor_config\.h"
    [update]="$subsystems|$chief|velnor_config\.h"
    [updater]='(platform|update|updater)/.*|catalogue/server_address\.h|velnor_config\.h'
)

# Layer 2: its files, and what they may include besides each other.
declare -A shared_data=()
if [ -f cmake/shared_data_files.txt ]; then
    while IFS= read -r listed; do
        [[ -z $listed || $listed == '#'* ]] || shared_data[$listed]=1
    done < cmake/shared_data_files.txt
fi
shared_data_allowed='platform/(text|files)\.h|engine/vovavi_engine\.h|player/window_ids\.h|velnor_config\.h'

why() {
    case $1 in
        shared-data) echo "the shared data (cmake/shared_data_files.txt) includes only each other, the platform's text and files, the engine contract and the window identifiers" ;;
        player/*) echo "a header of the player's shell; below it only $chief" ;;
        audio/engine_binding.h) echo "the engine is reached through playback (audio/playback.h)" ;;
        *) echo "not in a layer below $2/" ;;
    esac
}

status=0
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"][^>"]*[>"])'
while IFS= read -r file; do
    folder=${file%%/*}
    pattern=${allowed[$folder]:-}
    while IFS= read -r hit; do
        line=${hit%%:*}
        [[ ${hit#*:} =~ $include_line ]] || continue
        include=${BASH_REMATCH[1]}
        if [[ $include == '<Q'* && $folder != platform ]]; then
            echo "$file:$line: $include: Qt stays inside platform/"
            status=1
        elif [[ $include == '"'* && -n ${shared_data[$file]:-} ]]; then
            path=${include:1:-1}
            if [[ -z ${shared_data[$path]:-} ]] && ! [[ $path =~ ^($shared_data_allowed)$ ]]; then
                echo "$file:$line: $include: $(why shared-data "$folder")"
                status=1
            fi
        elif [[ $include == '"'* && -n $pattern ]]; then
            path=${include:1:-1}
            if ! [[ $path =~ ^($pattern)$ ]]; then
                echo "$file:$line: $include: $(why "$path" "$folder")"
                status=1
            fi
        fi
    done < <(grep -n -E "$include_line" "$file" || true)
done < <(find platform engine messages catalogue audio update updater player tests bench \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2> /dev/null | sort)
exit $status
