#!/usr/bin/env bash
# Quirlo's editor in the hosts' own windows, used as a musician uses it: Ardour 7's GUI on its
# "None (Dummy)" back-end with the VST3 and with the LV2, and jalv.gtk3 (the LV2 UI through suil) on
# a private JACK server, on a virtual display with a window manager (openbox), since keyboard focus
# only behaves as on a desktop with one. One scenario per host and format; the table at the end has
# one row per check and host.
#   tests/hosts/desktop-hosts.sh LV2_BUNDLE VST3_BUNDLE LV2_URI
# QUIRLO_SHOTS=folder keeps a screenshot of each step there.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
lv2_bundle="$(realpath "${1:?usage: $0 lv2-bundle vst3-bundle lv2-uri}")"
vst3_bundle="$(realpath "${2:?usage: $0 lv2-bundle vst3-bundle lv2-uri}")"
uri="${3:?usage: $0 lv2-bundle vst3-bundle lv2-uri}"
work="$(mktemp -d)"
shots="${QUIRLO_SHOTS:-}"
# Every helper of ours carries this in its environment; other programs on the machine may run
# helpers of their own.
export QUIRLO_DESKTOP_TEST="$$-$RANDOM"
export HOME="$work/home"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$HOME/.config/ardour7"
ln -s "$lv2_bundle" "$HOME/.lv2/"
ln -s "$vst3_bundle" "$HOME/.vst3/"
export LV2_PATH="$HOME/.lv2" VST3_PATH="$HOME/.vst3"
# A closed editor's page is kept this long for a quick reopen; short here, so that its end is seen.
export QUIRLO_KEEP_GAME_VIEW_SECONDS=10

pids=()
results=()
failed=0

stop()
{
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    # Helpers that a host left behind are a failure of their own, reported below; here they only go.
    for pid in $(our_helpers); do kill -9 "$pid" 2>/dev/null; done
    [ "$failed" -ne 0 ] && for log in "$work"/*.log; do echo "---- $(basename "$log")"; tail -25 "$log"; done
    rm -rf "$work"
}
trap stop EXIT

# check HOST WHAT OK [DETAIL]
check()
{
    local status=ok
    if [ "$3" != 1 ]; then status=FAIL; failed=1; fi
    results+=("$(printf '%-5s %-22s %-62s %s' "$status" "$1" "$2" "${4:-}")")
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

wait_until() # TIMEOUT_S COMMAND...
{
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.2; done
}

# Our helpers, or with a format (VST3, LV2) those started from that bundle.
our_helpers()
{
    local pid bundle="${1:-}"
    for pid in $(pgrep -x quirlo-webview); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "QUIRLO_DESKTOP_TEST=$QUIRLO_DESKTOP_TEST" || continue
        [ -z "$bundle" ] || readlink "/proc/$pid/exe" | grep -qi "\.$bundle/" && echo "$pid"
    done
}

# CPU ticks (1/100 s) used so far by our helpers (of one format) and the browser processes they started.
helper_ticks()
{
    local pid total=0
    for pid in $(our_helpers "${1:-}"); do
        for p in "$pid" $(pgrep -P "$pid"); do
            total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
        done
    done
    echo "$total"
}

# The proportional memory (PSS, MiB) of our helpers and the browser processes they started, and how
# many helpers run.
helper_pss()
{
    local pid p kib=0 count=0
    for pid in $(our_helpers); do
        count=$((count + 1))
        for p in "$pid" $(pgrep -P "$pid"); do
            kib=$((kib + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
        done
    done
    echo "$count helper(s), $((kib / 1024)) MiB"
}

shot()
{
    [ -n "$shots" ] || return 0
    shot_count=$((shot_count + 1))
    mkdir -p "$shots" && import -window root "$shots/$(printf '%02d' $shot_count)-$1.png" 2>/dev/null
    return 0
}
shot_count=0

trace_states() { grep -c '^state ' "$trace" 2>/dev/null || echo 0; }
last_throws() { grep '^state ' "$trace" | tail -1 | grep -o 'throwCount\\":[0-9]*' | grep -o '[0-9]*$'; }

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }

# The game area of a window is drawn: neither one colour (black, white, the ground) nor empty.
picture_drawn()
{
    local window="$1" deviation
    [ -n "$window" ] || return 1
    deviation="$(import -window "$window" -crop 60%x50%+100+150 -colorspace gray -format '%[fx:standard_deviation]' info: 2>/dev/null)"
    awk -v d="${deviation:-0}" 'BEGIN { exit !(d > 0.04) }'
}

# A quick drag to the right across the table, as a throw.
drag()
{
    local window="$1" x y
    eval "$(xdotool getwindowgeometry --shell "$window")"
    x=$((X + 150)); y=$((Y + HEIGHT * 60 / 100))
    xdotool mousemove "$x" "$y" mousedown 1
    for step in 1 2 3 4 5 6; do xdotool mousemove "$((x + step * 40))" "$y"; sleep 0.01; done
    xdotool mouseup 1
}

activate() { timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 && [ "$(xdotool getactivewindow)" = "$1" ]; }

close_window() # WINDOW: as the window manager's close does (Alt+F4 in openbox), never another's
{
    activate "$1" || return 1
    xdotool key --clearmodifiers alt+F4
}

#==================================================================================================
display=150
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
wait_until 10 test -e "/tmp/.X11-unix/X$display" || { echo "FAIL: no display"; exit 1; }
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

#==================================================================================================
# Ardour: a session with Quirlo as VST3 on one track and as LV2 on another, opened in its GUI.
trace="$work/ardour-trace.log"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout -k 5 120 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/"*.vst3 \
    >"$work/scan.log" 2>&1
QUIRLO_SESSION_DIR="$work/session" QUIRLO_SESSION_NAME=quirlo timeout -k 5 120 ardour7-lua "$here/ardour-gui-session.lua" \
    >"$work/session.log" 2>&1
grep -q '^SESSION OK' "$work/session.log" || { failed=1; echo "FAIL: no session"; exit 1; }

# The first start's wizard done, the Dummy back-end shown and its engine state stored, so that the
# session opens without a dialog.
touch "$HOME/.config/ardour7/.a7"
cat >"$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML

ARDOUR_TRY_AUTOSTART_ENGINE=1 QUIRLO_TRACE="$trace" ardour "$work/session/quirlo.ardour" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
pids+=($ardour_pid)
main=""
wait_until 60 eval 'main="$(visible_window "quirlo - Ardour")"; [ -n "$main" ]'
check Ardour "opens the session without a dialog" "$([ -n "$main" ] && echo 1)"
[ -n "$main" ] || exit 1
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
origin_x=$X origin_y=$Y
# The mixer ("Mix" at the top right), where each track's strip lists its plug-ins.
xdotool mousemove $((origin_x + 1325)) $((origin_y + 52)) click 1
sleep 2
shot ardour-mixer

open_editor() # FORMAT STRIP_X: double-click on the plug-in in the strip's processor box
{
    local title="Quirlo $1: Quirlo" attempt
    for attempt in 1 2; do
        activate "$main"
        xdotool mousemove $((origin_x + $2)) $((origin_y + 195)) click --repeat 2 --delay 80 1
        wait_until 15 eval 'editor="$(visible_window "$title")"; [ -n "$editor" ]' && return 0
    done
    return 1
}

ardour_scenario() # FORMAT STRIP_X
{
    local format="$1" strip="$2" host="Ardour $1" editor="" states throws helpers before after ticks
    states=$(trace_states)
    local opened=$(now)
    open_editor "$format" "$strip"
    wait_until 90 eval '[ $(trace_states) -gt $states ]'
    local tent=$(since "$opened")
    sleep 2
    shot "$format-open"
    check "$host" "double-click opens the editor, the tent shows" \
        "$([ -n "$editor" ] && [ $(trace_states) -gt $states ] && picture_drawn "$editor" && echo 1)" \
        "FIGURE open-to-tent $tent s"
    [ -n "$editor" ] || return
    # The first ten seconds after the tent has shown, a picture a second: never black, never white.
    local second blank=0
    for second in 1 2 3 4 5 6 7 8 9 10; do
        picture_drawn "$editor" || blank=$((blank + 1))
        sleep 0.8
    done
    check "$host" "no black or white picture in the first 10 s" "$([ $blank -eq 0 ] && echo 1)" "$blank of 10 blank"
    before=$(helper_ticks "$format"); sleep 3; after=$(helper_ticks "$format")
    echo "FIGURE $host shown editor: helper and browser $(((after - before) / 3)) % of a core"
    echo "FIGURE $host shown editor: PSS of all helpers and their browsers, $(helper_pss)"

    throws=$(last_throws)
    drag "$editor"
    # While the glass slides and the result plays, every frame is drawn.
    before=$(helper_ticks "$format"); sleep 2; after=$(helper_ticks "$format")
    echo "FIGURE $host playing: helper and browser $(((after - before) / 2)) % of a core"
    wait_until 15 eval '[ "$(last_throws)" -gt "$throws" ]'
    shot "$format-throw"
    check "$host" "a drag throws (the saved game counts it)" "$([ "$(last_throws)" -gt "$throws" ] && echo 1)" \
        "throws $throws -> $(last_throws)"

    keys_scenario "$host" "$editor"

    states=$(trace_states)
    local cycles=0 first_helper reopened reopen slowest=0
    first_helper=$(our_helpers "$format")
    for _ in 1 2 3 4 5; do
        close_window "$editor" || break
        wait_until 10 eval '[ -z "$(visible_window "Quirlo $format: Quirlo")" ]' || break
        sleep 1
        reopened=$(now)
        open_editor "$format" "$strip" || break
        wait_until 60 eval 'picture_drawn "$editor"' || break
        reopen=$(since "$reopened")
        slowest=$(awk -v a="$slowest" -v b="$reopen" 'BEGIN { print (b > a) ? b : a }')
        cycles=$((cycles + 1))
    done
    helpers=$(our_helpers "$format" | wc -l)
    shot "$format-reopened"
    # Ardour keeps a VST3 editor and only hides its window; an LV2 editor is really closed, and
    # its page waits, kept, for the next one.
    check "$host" "closed and reopened five times, the same helper" \
        "$([ $cycles -eq 5 ] && [ "$helpers" -eq 1 ] && [ "$(our_helpers "$format")" = "$first_helper" ] &&
            picture_drawn "$editor" && echo 1)" \
        "cycles $cycles, helpers $helpers, pages loaded $(($(trace_states) - states)), FIGURE reopen-to-tent at most $slowest s"

    # Closed again: hidden (VST3) or kept (LV2), the page costs nothing; a kept one ends after its time.
    close_window "$editor"
    sleep 2
    before=$(helper_ticks "$format"); sleep 3; after=$(helper_ticks "$format")
    ticks=$((after - before))
    echo "FIGURE $host closed editor: helper and browser $((ticks / 3)) % of a core"
    check "$host" "closed editor: helper and browser near zero CPU" \
        "$([ "$ticks" -le 30 ] && [ "$(our_helpers "$format")" = "$first_helper" ] && echo 1)" "$ticks ticks in 3 s"
    if [ "$format" = LV2 ]; then
        wait_until $((QUIRLO_KEEP_GAME_VIEW_SECONDS + 10)) eval '[ -z "$(our_helpers "$format")" ]'
        check "$host" "closed editor: no helper left after the keep time" \
            "$([ -z "$(our_helpers "$format")" ] && echo 1)"
    fi
}

# The window's parent, as a number (0 above the root or for a window that has gone).
parent_window() { echo $(($(xwininfo -tree -id "$1" 2>/dev/null | awk '/Parent window id:/ { print $4 }'))); }

# Whether the window with the input focus is one of our helpers' or inside one (GTK may hand the
# focus to a small window of its own within the plug).
focus_in_helper()
{
    local window="$1" pid
    while [ -n "$window" ] && [ "$window" != 0 ]; do
        pid="$(xdotool getwindowpid "$window" 2>/dev/null)"
        [ -n "$pid" ] && our_helpers | grep -qx "$pid" && return 0
        window="$(parent_window "$window")"
        [ "$window" = "$(($(xwininfo -root | awk '/Window id:/ { print $4 }')))" ] && return 1
    done
    return 1
}

# A process as the report names it: name, parent, and whether it runs for this test.
process_of()
{
    [ -n "$1" ] && [ -d "/proc/$1" ] || { echo " (gone)"; return; }
    local ours=no
    { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qx "QUIRLO_DESKTOP_TEST=$QUIRLO_DESKTOP_TEST" && ours=yes
    echo " ($(cat "/proc/$1/comm") of $(ps -o comm= -p "$(ps -o ppid= -p "$1")"), this test's: $ours)"
}

# A window as the report names it: its id, and the class and process of the nearest window up its
# tree that has them (a window inside a plug-in's editor may have neither).
window_owner()
{
    local window="$1" id class pid
    id="$(printf '0x%x' "$window")"
    while [ -n "$window" ] && [ "$window" != 0 ]; do
        class="$(xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS([^)]*) = //p')"
        pid="$(xdotool getwindowpid "$window" 2>/dev/null)"
        [ -n "$class$pid" ] && { echo "$id(${class:-?} pid ${pid:-?}$(process_of "$pid") at $(printf '0x%x' "$window"))"; return; }
        window="$(parent_window "$window")"
    done
    echo "$id"
}

# Ardour's clocks and transport buttons, left of the editor once it has been moved aside.
transport_picture() { import -window root -crop 760x50+$((origin_x + 10))+$((origin_y + 30)) "$1" 2>/dev/null; }

keys_scenario() # HOST EDITOR: clicks into the game keep the keyboard there; typing never reaches Ardour
{
    local host="$1" window="$2" held=0 focus click lost=""
    xdotool windowmove --sync "$window" 700 300
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    for click in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((X + 300)) $((Y + 300)) click 1
        sleep 0.7
        focus="$(xdotool getwindowfocus -f 2>/dev/null)"
        if focus_in_helper "$focus"; then held=$((held + 1)); else lost+=" $(window_owner "$focus")"; fi
    done
    check "$host" "each click into the game gives it the keyboard" "$([ $held -eq 8 ] && echo 1)" "$held of 8 clicks${lost:+, focus elsewhere:$lost}"

    # One click more: with focus flipping on each click, either the last click or this one would
    # leave the keyboard with Ardour.
    xdotool mousemove $((X + 300)) $((Y + 300)) click 1
    sleep 0.7
    transport_picture "$work/transport-before.png"
    xdotool type --delay 50 "hallo Welt"
    xdotool key space Tab Return space
    sleep 3
    transport_picture "$work/transport-after.png"
    shot "keys"
    local changed
    changed="$(compare -metric AE "$work/transport-before.png" "$work/transport-after.png" null: 2>&1)"
    check "$host" "typed letters, space, Tab, Return leave Ardour's transport" "$([ "${changed%% *}" = 0 ] && echo 1)" \
        "${changed%% *} pixels of the transport changed"
    # The game's own use of the keys (Tab moved its focus) is undone by a click.
    xdotool mousemove $((X + 300)) $((Y + 300)) click 1
}

crash_scenario() # FORMAT STRIP_X: the browser's web process killed under an open editor
{
    local format="$1" host="Ardour $1" editor="" helper web throws states replaced
    open_editor "$format" "$2"
    sleep 2
    helper=$(our_helpers "$format" | head -1)
    web=$(pgrep -P "$helper" -x WebKitWebProces | head -1)
    throws=$(last_throws) states=$(trace_states)
    local killed=$(now) back=""
    kill -9 "$web"
    # A new helper starts as soon as the plug-in hears of the old one's end; the time is a figure,
    # and the bound only catches a helper that never comes back.
    wait_until 30 eval 'replaced="$(our_helpers "$format" | grep -vx "$helper")"; [ -n "$replaced" ]' &&
        back=$(since "$killed")
    shot "$format-crashed"
    wait_until 90 eval '[ $(trace_states) -gt $states ]'
    sleep 2
    shot "$format-restarted"
    check "$host" "web process killed: a new helper starts" "$([ -n "$replaced" ] && echo 1)" "FIGURE helper back after ${back:-more than 30} s"
    check "$host" "... and the game comes back from the plug-in" \
        "$([ $(trace_states) -gt $states ] && [ "$(last_throws)" = "$throws" ] && picture_drawn "$editor" && echo 1)" \
        "throws $throws -> $(last_throws)"
    check "$host" "... and Ardour runs on" "$(kill -0 $ardour_pid 2>/dev/null && echo 1)"
    close_window "$editor"
}

ardour_scenario VST3 330
ardour_scenario LV2 440
crash_scenario VST3 330

# Saved and quit from the keyboard, as a user does.
activate "$main"
xdotool key --clearmodifiers ctrl+s
sleep 2
xdotool key --clearmodifiers ctrl+q
wait_until 30 eval '! kill -0 $ardour_pid 2>/dev/null'
check Ardour "quits cleanly" "$(! kill -0 $ardour_pid 2>/dev/null && wait $ardour_pid; [ $? -eq 0 ] && echo 1)"
wait_until 10 eval '[ -z "$(our_helpers)" ]'
check Ardour "no helper left after quitting" "$([ -z "$(our_helpers)" ] && echo 1)"

#==================================================================================================
# jalv.gtk3: the LV2 with its own UI on a private JACK server.
trace="$work/jalv-trace.log"
server="quirlo-desktop-$$"
JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="$server" JACK_NO_AUDIO_RESERVATION=1
wait_until 10 jack_lsp >/dev/null 2>&1
opened=$(now)
QUIRLO_TRACE="$trace" jalv.gtk3 "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
editor=""
wait_until 30 eval 'editor="$(visible_window "^Quirlo$")"; [ -n "$editor" ]'
wait_until 90 eval '[ $(trace_states) -gt 0 ]'
tent=$(since "$opened")
sleep 2
shot jalv-open
check jalv.gtk3 "the UI opens, the tent shows" "$([ -n "$editor" ] && [ $(trace_states) -gt 0 ] && picture_drawn "$editor" && echo 1)" \
    "FIGURE start-to-tent $tent s"
if [ -n "$editor" ]; then
    # Once the page has fitted its drawing buffer to the machine, at the full rate for a few seconds.
    sleep 6
    before=$(helper_ticks); sleep 3; after=$(helper_ticks)
    echo "FIGURE jalv.gtk3 shown editor: helper and browser $(((after - before) / 3)) % of a core"
    echo "FIGURE jalv.gtk3 shown editor: PSS of all helpers and their browsers, $(helper_pss)"
    throws=$(last_throws)
    drag "$editor"
    wait_until 15 eval '[ "$(last_throws)" -gt "$throws" ]'
    check jalv.gtk3 "a drag throws (the saved game counts it)" "$([ "$(last_throws)" -gt "$throws" ] && echo 1)"
    close_window "$editor"
fi
wait_until 20 eval '! kill -0 $jalv_pid 2>/dev/null'
check jalv.gtk3 "closing the window quits jalv" "$(! kill -0 $jalv_pid 2>/dev/null && echo 1)"
wait_until 10 eval '[ -z "$(our_helpers)" ]'
check jalv.gtk3 "no helper left" "$([ -z "$(our_helpers)" ] && echo 1)"

printf '%s\n' "${results[@]}"
echo "took $SECONDS s"
exit $failed
