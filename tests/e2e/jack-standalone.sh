#!/usr/bin/env bash
# Runs the standalone application against a real audio device: a JACK server with the dummy
# driver at 48,000 Hz (these machines have no sound card), and the application under a virtual
# display with a fresh home directory whose settings name the device to use. Passes when the
# application opened exactly that device, stays silent until the page asks for music, and plays
# audible music into JACK once a click on the page has asked for it.
#   tests/e2e/jack-standalone.sh path/to/Quirlo
set -euo pipefail

app="${1:?usage: $0 path/to/standalone}"
[ -x "$app" ] || { echo "not executable: $app" >&2; exit 2; }

work="$(mktemp -d)"
server="quirlo-e2e-$$"
jack_pid=""
sink_pid=""
xvfb_pid=""
app_pid=""

source "$(dirname "$0")/../helpers/private-jack.sh"

stop()
{
    stop_pids "$app_pid" "$sink_pid" "$xvfb_pid" "$jack_pid"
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

# peak_of WAV: the largest absolute sample of a recording, 0 to 1.
peak_of()
{
    sox "$1" -n stat 2>&1 | awk '/^Maximum amplitude/ { max = $3 } /^Minimum amplitude/ { min = -$3 }
                                 END { print (max > min ? max : min) + 0 }'
}

# record SECONDS WAV: what the application's two outputs play, from now on.
record()
{
    jack_rec -f "$2" -d "$1" $ports >"$work/jack_rec.log" 2>&1 || fail "jack_rec could not record the outputs"
}

# Every JACK client started here, the application included, talks to this private server.
start_private_jack "$server" "$work/jackd.log" || fail "the JACK server did not start"
[ "$(jack_samplerate)" = "48000" ] || fail "the JACK server does not run at 48000 Hz"

# The output device the settings name: a client of its own with two inputs, which is not where
# the framework connects by default (the system's playback ports). The application's outputs
# reaching it shows that the application read the settings.
jack_thru >"$work/sink.log" 2>&1 &
sink_pid=$!
wait_for_jack_ports "$sink_pid" '^jack_thru:input' 2 || fail "the sink client did not start"

# A free display number, then the virtual display.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# A fresh home with the settings where the application keeps them (~/.config/Quirlo.settings).
home="$work/home"
mkdir -p "$home/.config"
cat >"$home/.config/Quirlo.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="jack_thru" audioInputDeviceName=""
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

# Each output port of the application, followed by what it is connected to.
for _ in $(seq 50); do
    connections="$(jack_lsp -c | awk '/^[^ ]/ { port = $0; next } port ~ /^[Qq]uirlo:/ { print port " -> " $1 }')"
    [ "$(printf '%s\n' "$connections" | grep -c 'jack_thru:input')" -ge 2 ] && break
    sleep 0.1
done
printf '%s\n' "$connections"
[ "$(printf '%s\n' "$connections" | grep -c 'jack_thru:input')" -ge 2 ] \
    || fail "the application's outputs are not connected to the device its settings name"
printf '%s\n' "$connections" | grep -q 'system:playback' \
    && fail "the application's outputs play into the default device, not the one its settings name"

# Until the page asks for music, nothing plays.
record 2 "$work/before.wav"
kill -0 "$app_pid" 2>/dev/null || fail "the application exited while playing"
silence="$(peak_of "$work/before.wav")"
echo "peak before any click: $silence"
awk -v p="$silence" 'BEGIN { exit !(p == 0) }' || fail "the application played before the page asked for anything"

# The page starts the music at the player's first click. The page may still be loading, so click
# the middle of the window again until music comes out, as a player would.
window="$(DISPLAY=":$display" xdotool search --sync --onlyvisible --name '^Quirlo$' | head -1)"
[ -n "$window" ] || fail "the application's window did not appear"
eval "$(DISPLAY=":$display" xdotool getwindowgeometry --shell "$window")"

peak=0
for attempt in $(seq 20); do
    DISPLAY=":$display" xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 || true
    record 3 "$work/music.wav"
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited while playing"
    peak="$(peak_of "$work/music.wav")"
    echo "peak after click $attempt: $peak"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' && break
done

awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "no audible music after the page was clicked"
echo "PASS: the standalone opened the JACK device of its settings and plays the music the page asks for"
