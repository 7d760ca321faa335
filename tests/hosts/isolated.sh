#!/usr/bin/env bash
# Runs a command as a host would run in a fresh session: a home of its own (no installed plug-ins,
# no settings) and, when none is given, a virtual display started here and stopped by its PID.
#   tests/hosts/isolated.sh command [args...]
set -uo pipefail

work="$(mktemp -d)"
xvfb_pid=""
stop()
{
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap stop EXIT

if [ -z "${DISPLAY:-}" ]; then
    display=140
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
fi

mkdir -p "$work/home"
HOME="$work/home" "$@"
