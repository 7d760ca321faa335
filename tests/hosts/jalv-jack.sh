#!/usr/bin/env bash
# Debian's jalv runs the LV2 plug-in as a JACK client of a private server with the dummy driver
# (these machines have no sound card). Passes when the plug-in's two audio outputs appear as
# JACK ports, it keeps running for a few seconds, and jalv quits cleanly when asked to.
#   tests/hosts/jalv-jack.sh directory-holding-the-bundle plugin-uri
set -euo pipefail

lv2_dir="${1:?usage: $0 lv2-directory plugin-uri}"
uri="${2:?usage: $0 lv2-directory plugin-uri}"

work="$(mktemp -d)"
server="quirlo-jalv-$$"
jack_pid=""
jalv_pid=""

stop()
{
    for pid in "$jalv_pid" "$jack_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap stop EXIT

fail()
{
    echo "FAIL: $*" >&2
    echo "--- jack_lsp" >&2; jack_lsp >&2 || true
    echo "--- jackd" >&2; tail -20 "$work/jackd.log" >&2 || true
    echo "--- jalv" >&2; tail -40 "$work/jalv.log" >&2 || true
    exit 1
}

export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1
# Only the bundle under test, never an installed copy; a fresh home for the plug-in's files.
export LV2_PATH="$(realpath "$lv2_dir")"
export HOME="$work/home"
mkdir -p "$HOME"

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "the JACK server did not start"

# jalv reads commands from its standard input and quits at its end; a FIFO that this script holds
# open keeps it running.
mkfifo "$work/commands"
exec 3<>"$work/commands"
jalv -n quirlo-jalv "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!

ports=""
for _ in $(seq 300); do
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited early"
    ports="$(jack_lsp 2>/dev/null | grep '^quirlo-jalv:' || true)"
    [ "$(printf '%s\n' "$ports" | grep -c 'audio_out')" -ge 2 ] && break
    sleep 0.1
done
[ "$(printf '%s\n' "$ports" | grep -c 'audio_out')" -ge 2 ] || fail "the plug-in's audio outputs did not appear"
echo "ports:"; printf '  %s\n' $ports

sleep 3
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited while running the plug-in"

# jalv quits on SIGINT the way it does on Ctrl+C: deactivates, frees the plug-in, closes JACK.
kill -INT "$jalv_pid"
status=0
for _ in $(seq 100); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$jalv_pid" 2>/dev/null && fail "jalv did not quit within ten seconds"
wait "$jalv_pid" || status=$?
jalv_pid=""
[ "$status" -eq 0 ] || fail "jalv quit with status $status"
grep -qiE 'segmentation|abort|assert' "$work/jalv.log" && fail "jalv reported a crash"

echo "PASS: jalv ran the LV2 plug-in on JACK and quit cleanly"
