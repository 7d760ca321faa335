#!/usr/bin/env bash
# Quirlo in Ardour 7, headless: its Lua session tool (ardour7-lua) on the "None (Dummy)" audio
# back-end, a session folder and a home of its own whose ~/.lv2 and ~/.vst3 hold the bundles just
# built. Creates a session with Quirlo as LV2 and as VST3, rolls it, saves it, gives both plug-ins
# a known game text through the state Ardour hands them, reopens and saves it again, then exports
# it to WAV and checks file and log (see ardour-session.lua and ardour_files.py).
#   tests/hosts/ardour-session.sh LV2_BUNDLE VST3_BUNDLE
# With QUIRLO_INSTANCES=N it instead loads a session of N instances and prints the time that takes
# and the memory it needs (bench/ardour-instances.sh).
# Run it under tests/hosts/isolated.sh: the plug-ins want a display, the scan a fresh home.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
lv2_bundle="$(realpath "$1")"
vst3_bundle="$(realpath "$2")"
work="$(mktemp -d)"
log="$work/ardour.log"
session="$work/session"
failed=0

stop()
{
    # Every Ardour process ran under timeout, which ends its whole process group; nothing of
    # ours is left but the files.
    if [ "$failed" -ne 0 ] && [ -f "$log" ]; then
        echo "---- Ardour's output ----"
        cat "$log"
    fi
    rm -rf "$work"
}
trap stop EXIT

fail()
{
    echo "FAIL $*"
    failed=1
}

export HOME="$work/home"
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
ln -s "$lv2_bundle" "$HOME/.lv2/"
ln -s "$vst3_bundle" "$HOME/.vst3/"
# Only these plug-ins, whatever the machine has installed elsewhere.
export LV2_PATH="$HOME/.lv2"
export VST3_PATH="$HOME/.vst3"

# Ardour reads VST3 plug-ins from the cache its scanner writes; the session tool never scans
# itself, so the scan runs here, with no dialog to wait for.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 120 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/"*.vst3 \
    >>"$log" 2>&1 || fail "Ardour's VST3 scanner failed on $vst3_bundle"

# One Lua phase in a process of its own; its checks print FAIL lines.
run_phase()
{
    local phase="$1" limit="$2" output
    output="$(QUIRLO_PHASE="$phase" QUIRLO_SESSION_DIR="$session" QUIRLO_SESSION_NAME=quirlo \
        timeout -k 10 "$limit" ardour7-lua "$here/ardour-session.lua" 2>&1)"
    local status=$?
    printf '%s\n' "$output" >>"$log"
    printf '%s\n' "$output" | grep -E '^(FAIL|FIGURE|LV2 |VST3 )'
    [ $status -eq 0 ] || fail "phase $phase ended with status $status"
    printf '%s\n' "$output" | grep -q "^PHASE $phase OK" || fail "phase $phase did not pass"
}

if [ -n "${QUIRLO_INSTANCES:-}" ]; then
    run_phase instances 300
    [ $failed -eq 0 ] && run_phase load 300
    exit $failed
fi

started=$SECONDS
game='{"credits": 260, "throwCount": 31, "nextTier": 400, "muted": true, "first": "Grüß Gott", "last": "Zöe", "contest": 2}'

run_phase create 180
if [ $failed -eq 0 ]; then
    python3 "$here/ardour_files.py" set-game "$session" quirlo "$game" 10 || fail "could not give the plug-ins a game text"
fi
[ $failed -eq 0 ] && run_phase reopen 120
if [ $failed -eq 0 ]; then
    python3 "$here/ardour_files.py" check-state "$session" quirlo "$game" 0.25 || fail "the plug-ins' state did not survive"
fi
if [ $failed -eq 0 ]; then
    timeout -k 10 180 ardour7-export -b float -o "$work/export.wav" "$session" quirlo >>"$log" 2>&1 \
        || fail "ardour7-export failed"
    python3 "$here/ardour_files.py" check-wav "$work/export.wav" 10 48000 || fail "the export is not right"
fi

# Whatever our plug-in or its wrappers complained about, in any phase.
if grep -iE "quirlo|juce|velmora" "$log" | grep -iE "error|fail|assert|exception|crash"; then
    fail "Ardour's log shows errors from the plug-in"
fi
if grep -E "^\[ERROR\]" "$log"; then
    fail "Ardour logged errors"
fi

echo "Ardour test: $((SECONDS - started)) s"
exit $failed
