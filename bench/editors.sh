#!/usr/bin/env bash
# What each further open editor costs in our own plug-in host: the PSS of the web view's helpers
# and their browser processes with 1, 2, ... EDITORS editors of the plug-in open in one host
# process, for the VST3 and the LV2 (bench/EditorsBench.cpp), on a virtual display of its own.
#   [EDITORS=4] [SETTLE_S=10] bench/editors.sh [builddir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
RUNS="${2:-1}"
cmake --build "$BUILD_DIR" -j 2 --target quirlo_bench_editors >/dev/null
BENCH="$(find "$BUILD_DIR" -type f -name quirlo_bench_editors -perm -u+x | head -1)"
[ -x "$BENCH" ] || { echo "no quirlo_bench_editors in $BUILD_DIR"; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" &
xvfb=$!
trap 'kill $xvfb; rm -rf "$work"' EXIT
while [ ! -s "$work/display" ]; do sleep 0.1; done

for run in $(seq "$RUNS"); do
    for format in VST3 LV2; do
        echo "run $run, load average $(cut -d' ' -f1-3 /proc/loadavg)"
        DISPLAY=":$(cat "$work/display")" HOME="$work" "$BENCH" "$format" "${EDITORS:-4}" "${SETTLE_S:-10}" 2>/dev/null
    done
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
