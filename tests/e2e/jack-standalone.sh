#!/usr/bin/env bash
# Runs the standalone application against a real audio device: a JACK server with the dummy
# driver at 48,000 Hz (these machines have no sound card), and the application under a virtual
# display with a fresh home directory. Passes when the application has opened JACK: its output
# ports exist and play into the 48,000 Hz server's playback ports while it keeps running.
#   tests/e2e/jack-standalone.sh path/to/Quirlo
set -euo pipefail

app="${1:?usage: $0 path/to/standalone}"
[ -x "$app" ] || { echo "not executable: $app" >&2; exit 2; }

work="$(mktemp -d)"
server="quirlo-e2e-$$"
jack_pid=""
xvfb_pid=""
app_pid=""

source "$(dirname "$0")/../helpers/private-jack.sh"

stop()
{
    stop_pids "$app_pid" "$xvfb_pid" "$jack_pid"
    rm -rf "$work"
}
trap stop EXIT

fail()
{
    echo "FAIL: $*" >&2
    echo "--- jack_lsp -c" >&2; jack_lsp -c >&2 || true
    echo "--- jackd" >&2; tail -20 "$work/jackd.log" >&2 || true
    echo "--- application" >&2; tail -20 "$work/app.log" >&2 || true
    exit 1
}

# Every JACK client started here, the application included, talks to this private server.
start_private_jack "$server" "$work/jackd.log" || fail "the JACK server did not start"
[ "$(jack_samplerate)" = "48000" ] || fail "the JACK server does not run at 48000 Hz"

# A free display number, then the virtual display.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# A fresh home whose settings pick JACK, so that no other audio system on the machine is tried.
home="$work/home"
mkdir -p "$home/.Quirlo"
cat >"$home/.Quirlo/Quirlo.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="48000" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
XML

HOME="$home" DISPLAY=":$display" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

status=0
wait_for_jack_ports "$app_pid" '^quirlo:' 2 || status=$?
[ "$status" -ne 2 ] || fail "the application exited early"
[ "$status" -eq 0 ] || fail "the application's output ports did not appear"
echo "output ports:"; printf '  %s\n' $ports

connections="$(jack_lsp -c)"
printf '%s\n' "$connections" | grep -A1 -i '^quirlo' | grep -q 'system:playback' \
    || fail "the application's outputs are not connected to the playback ports"

# A JACK client runs at its server's rate: ports that play into the 48,000 Hz server mean the
# application's device is open at 48,000 Hz. Give it a moment to run blocks, then see it still alive.
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the application exited while playing"

echo "PASS: the standalone plays into JACK at 48000 Hz"
