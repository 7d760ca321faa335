#!/usr/bin/env bash
# The standalone's first seconds, as a player sees them: starts it on its own virtual display, takes a
# screenshot every quarter second and tells for each how much of the window is near-white. The view
# must never stand white while the page builds its tent: dark ground or the tent, from the start.
#   bench/first-paint-series.sh [builddir] [seconds=12] [keep-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
SECONDS_TOTAL="${2:-12}"
APP="$BUILD_DIR/Quirlo_artefacts/RelWithDebInfo/Standalone/Quirlo"
[ -x "$APP" ] || { echo "build $APP first (QUIRLO_BUILD_TARGETS=Quirlo_Standalone tools/build.sh build)"; exit 1; }

work=$(mktemp -d)
shots="${3:-$work/shots}"
mkdir -p "$shots"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" &
xvfb=$!
app=
trap '[ -n "$app" ] && kill $app 2>/dev/null; kill $xvfb; rm -rf "$work"' EXIT
while [ ! -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

HOME="$work" "$APP" >/dev/null 2>&1 &
app=$!
start=$(date +%s%N)
n=0
while :; do
    ms=$((($(date +%s%N) - start) / 1000000))
    [ "$ms" -gt $((SECONDS_TOTAL * 1000)) ] && break
    import -window root "PNG24:$shots/$(printf %06d "$ms").png" 2>/dev/null || true
    n=$((n + 1))
    sleep 0.25
done
node tests/e2e/screen-shares.mjs "$shots"/*.png
