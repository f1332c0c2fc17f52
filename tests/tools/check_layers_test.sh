#!/usr/bin/env bash
# The layer check on small trees of its own: every kind of include that
# breaks a layer is named with its file and line, and a tree that keeps
# the layers passes in silence.
#   bash check_layers_test.sh SOURCE_DIR
set -euo pipefail
check="$1/tools/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

put() {  # put FILE LINE...: writes the lines into the tree's file
    local file=$tree/$1
    shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$@" > "$file"
}

# Allowed everywhere it stands.
put player/dispatch.cpp '#include "player/window.h"' '#include "audio/engine_binding.h"'
put catalogue/lists.cpp '#include "catalogue/lists.h"' '#include "audio/playback.h"' \
    '#include "player/state.h"' '#include "player/settings_store.h"' '#include <string>'
put platform/linux/gui.cpp '#include <QWidget>' '#include "platform/gui.h"' '#include "velnor_config.h"'
put updater/updater.cpp '#include "catalogue/server_address.h"' '#include "update/version.h"'
put tests/window/fixture.h '#include "player/dispatch.h"'
# Layer 2 by its list, wherever its files stand.
put cmake/shared_data_files.txt '# layer 2' catalogue/station_list.cpp catalogue/station_list.h \
    messages/messages.cpp player/settings.cpp player/settings_store.cpp player/state.h
put catalogue/station_list.cpp '#include "catalogue/station_list.h"' '#include "platform/text.h"'
put messages/messages.cpp '#include "player/state.h"' '#include "velnor_config.h"'
put player/settings.cpp '#include "platform/files.h"' '#include "player/window_ids.h"' \
    '#include "engine/vovavi_engine.h"'
if ! out=$(bash "$check" "$tree" 2>&1) || [ -n "$out" ]; then
    echo "FAIL: a tree that keeps the layers was refused:"
    echo "$out"
    failed=1
fi

# Each line that breaks a rule, and what the check must say of it.
put catalogue/heart.cpp '// the heart' '#include "player/dispatch.h"'
put messages/switch.cpp '#  include   "player/startup.h"'
put catalogue/lists.cpp '#include "audio/engine_binding.h"'
put platform/linux/files.cpp '#include "catalogue/catalogue.h"'
put engine/linux/pipeline.cpp '#include "audio/audio_state.h"'
put updater/main.cpp '#include "player/state.h"'
put audio/tags.cpp '#include <QString>'
put tests/window/widget_test.cpp '#include <QWidget>'
put catalogue/station_list.cpp '#include "catalogue/station_list.h"' '#include "audio/playback.h"'
put messages/messages.cpp '#include "catalogue/lists.h"'
put player/settings.cpp '#include "player/state.h"' '#include "update/update_check.h"'
put player/settings_store.cpp '#include "player/dispatch.h"'
expected=(
    'catalogue/heart.cpp:2: "player/dispatch.h"'
    'messages/switch.cpp:1: "player/startup.h"'
    'catalogue/lists.cpp:1: "audio/engine_binding.h"'
    'platform/linux/files.cpp:1: "catalogue/catalogue.h"'
    'engine/linux/pipeline.cpp:1: "audio/audio_state.h"'
    'updater/main.cpp:1: "player/state.h"'
    'audio/tags.cpp:1: <QString>'
    'tests/window/widget_test.cpp:1: <QWidget>'
    'catalogue/station_list.cpp:2: "audio/playback.h"'
    'messages/messages.cpp:1: "catalogue/lists.h"'
    'player/settings.cpp:2: "update/update_check.h"'
    'player/settings_store.cpp:1: "player/dispatch.h"'
)
status=0
out=$(bash "$check" "$tree" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
    echo "FAIL: the check ended with $status, not 1"
    failed=1
fi
for line in "${expected[@]}"; do
    if ! grep -qF -- "$line: " <<< "$out"; then
        echo "FAIL: not named: $line"
        failed=1
    fi
done
if [ "$(wc -l <<< "$out")" -ne "${#expected[@]}" ]; then
    echo "FAIL: other lines than the ones expected:"
    echo "$out"
    failed=1
fi
[ $failed -eq 0 ] && echo "ok: every broken layer named, a kept one passed"
exit $failed
