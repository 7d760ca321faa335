#!/usr/bin/env bash
# The editor in the hosts' own windows: the time from the double-click in Ardour's mixer strip (VST3
# and LV2), and from starting jalv.gtk3, until the page has put up the tent, and what the helper and
# its browser processes cost while the editor is shown and while Ardour keeps it hidden. Runs
# tests/hosts/desktop-hosts.sh (its own display and window manager) RUNS times and prints its figures.
#   bench/desktop-hosts.sh [builddir] [runs]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
RUNS="${2:-1}"
artefacts="$BUILD_DIR/Quirlo_artefacts/RelWithDebInfo"
[ -d "$artefacts/VST3/Quirlo.vst3" ] || { echo "build the plug-ins first (tools/build.sh)"; exit 1; }
uri="$(grep -ho 'https://[^"]*/plugins/quirlo' CMakeLists.txt cmake/*.cmake | head -1)"

for run in $(seq "$RUNS"); do
    echo "run $run (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
    tests/hosts/desktop-hosts.sh "$artefacts/LV2/Quirlo.lv2" "$artefacts/VST3/Quirlo.vst3" "$uri" \
        | grep -E 'FIGURE|^took' | sed -E 's/^(ok|FAIL) +/  /; s/^FIGURE /  /; s/ {2,}/  /g'
done
