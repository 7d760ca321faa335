#!/usr/bin/env bash
# What the JUCE 7 game view costs: time from the editor's construction until its page has loaded
# and the view shows, and the round trip of a script evaluation (native -> page -> native, the path
# every page event takes back), and the page's frames per second in the view over FPS_S seconds
# (default 10); the CPU of the helper and its browser while the page rests at the home view over
# IDLE_S seconds (default 10, before the frames are counted); where the time to the tent goes on the
# first open, and how long a reopened editor takes until its page answers. Runs the probe
# application on its own virtual display.
#   [FPS_S=10] [IDLE_S=10] bench/game-view.sh [builddir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
RUNS="${2:-3}"
PROBE="$BUILD_DIR/quirlo_game_view_probe"
[ -x "$PROBE" ] || { echo "build $PROBE first (tools/build.sh)"; exit 1; }

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" &
xvfb=$!
trap 'kill $xvfb; rm -rf "$work"' EXIT
while [ ! -s "$work/display" ]; do sleep 0.1; done

for run in $(seq "$RUNS"); do
    DISPLAY=":$(cat "$work/display")" HOME="$work" QUIRLO_PROBE_REOPEN=1 QUIRLO_PROBE_IDLE_S="${IDLE_S:-10}" QUIRLO_PROBE_PINGS=100 QUIRLO_PROBE_FPS_S="${FPS_S:-10}" "$PROBE" | tail -n 1 \
        | node -e 'const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
                   console.log(`run '"$run"': page load ${r.loadMs.toFixed(0)} ms, ${r.framesPerSecond.toFixed(1)} frames/s, round trip median ${r.roundTripMedianMs.toFixed(1)} ms,`
                     + ` p95 ${r.roundTripP95Ms.toFixed(1)} ms, max ${r.roundTripMaxMs.toFixed(1)} ms (${r.pings} pings)${r.error ? " ERROR " + r.error : ""}`);
                   if (r.firstOpenMs) console.log("  first open, ms after the editor'"'"'s constructor: "
                     + Object.entries(r.firstOpenMs).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(", "));
                   if (r.idleCpuPercent >= 0) console.log(`  at rest at the home view: helper and browser ${r.idleCpuPercent.toFixed(0)} % of a core`);
                   if (r.reopenMs >= 0) console.log(`  reopened: the page answers after ${r.reopenMs.toFixed(0)} ms, ${r.reopenKeptPage ? "the kept page" : "a new page"}`);
                   if (r.renderer) console.log(`  drawn by ${r.renderer} at ${r.pixelRatio.toFixed(2)} drawing-buffer pixels per CSS pixel, ${r.multisampled ? "" : "not "}multisampled`);'
done
