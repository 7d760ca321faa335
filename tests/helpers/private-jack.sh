# Sourced by end-to-end scripts that need an audio device on machines without a sound card:
# a private JACK server with the dummy driver, and stopping processes by their PID.

# stop_pids PID...: asks each process to end, waits up to 5 s, then kills it.
stop_pids()
{
    local pid
    for pid in "$@"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null || true
        fi
    done
}

# start_private_jack NAME LOGFILE: starts jackd at 48,000 Hz, 512 samples, under NAME and exports
# JACK_DEFAULT_SERVER so that every client started afterwards talks to it. Sets jack_pid; returns
# non-zero when the server does not answer within 10 s.
start_private_jack()
{
    export JACK_DEFAULT_SERVER="$1"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -n "$1" -d dummy -r 48000 -p 512 >"$2" 2>&1 &
    jack_pid=$!
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

# wait_for_jack_ports PID REGEX COUNT: waits up to 30 s until COUNT ports match REGEX while PID
# runs. Sets `ports` to the matching port names. Returns 0 when they are there, 1 on time-out,
# 2 when the process ended first.
wait_for_jack_ports()
{
    ports=""
    for _ in $(seq 300); do
        kill -0 "$1" 2>/dev/null || return 2
        ports="$(jack_lsp 2>/dev/null | grep -iE "$2" || true)"
        [ "$(printf '%s\n' "$ports" | grep -c .)" -ge "$3" ] && return 0
        sleep 0.1
    done
    return 1
}
