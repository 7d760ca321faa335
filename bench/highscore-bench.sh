#!/usr/bin/env bash
# Highscore server under the page's traffic, at 100,000 and at 1,000,000 entries over 20 tiers, in
# one run:
#   - the page-like mix: 90 % lists of random tiers, 5 % tier lists, 5 % entries, 64 connections;
#   - lists alone beside nginx serving the same bytes as a static file (requests per second and per
#     CPU-second of the serving process, p50/p99/p99.9);
#   - entries alone at 1, 8 and 64 connections (each committed with synchronous=FULL).
#
#   bench/highscore-bench.sh [path/to/quirlo-highscore]      (default build/quirlo-highscore)
#
# Environment: BENCH_SECONDS (default 10) per measurement, BENCH_SIZES (default "100000 1000000").
# Only 127.0.0.1 is contacted. Prints figures; it never fails because the machine is slow.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${1:-${QUIRLO_HIGHSCORE_BIN:-build/quirlo-highscore}}"
SECONDS_EACH="${BENCH_SECONDS:-10}"
SIZES="${BENCH_SIZES:-100000 1000000}"
TIERS=20
LIST_TIER=2000
CONNECTIONS=64

for tool in wrk nginx sqlite3 curl; do
    command -v "$tool" >/dev/null || { echo "highscore-bench: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "highscore-bench: no server binary at $BIN (build it with tools/build.sh)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quirlo-hs-bench.XXXXXX)"
SERVER_PID=""
NGINX_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
    [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

PORT="$(free_port)"
URL="http://127.0.0.1:$PORT/quirlo/highscore.php"

start_server() {
    "$BIN" serve --db "$WORK/highscores.db" --host 127.0.0.1 --port "$PORT" \
        >"$WORK/server.out" 2>>"$WORK/server.log" &
    SERVER_PID=$!
    for _ in $(seq 600); do
        grep -q "bereit auf" "$WORK/server.out" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "highscore-bench: the server did not start" >&2
    cat "$WORK/server.log" >&2
    exit 1
}

stop_server() {
    kill "$SERVER_PID"
    wait "$SERVER_PID" || true
    SERVER_PID=""
}

# Entries go straight into the database in one transaction: what the page would have sent over
# months, in seconds. Ids and tiers as the server gives them, throws from what a tier needs upwards.
fill_to() {
    local target="$1" have
    have="$(sqlite3 "$WORK/highscores.db" 'SELECT COUNT(*) FROM entries')"
    [ "$have" -ge "$target" ] && return 0
    sqlite3 "$WORK/highscores.db" <<SQL
PRAGMA synchronous = OFF;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT $have UNION ALL SELECT i + 1 FROM n WHERE i < $target - 1)
INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest)
SELECT (i % $TIERS + 1) * 200,
       (i % $TIERS + 1) * 10 - 1 + abs(random() % 300),
       (i % $TIERS + 1) * 200,
       'Vorname' || i, 'Nachname' || i, 'Gasse ' || i, i % 3 = 0
FROM n;
COMMIT;
SQL
    # Filled without syncs, the file would leave hundreds of megabytes for the server's first sync
    # to write out: a database that grew over months has none of that waiting.
    sync "$WORK/highscores.db"
}

# CPU time (user + system, in clock ticks) of a process and its threads, or of its children too.
cpu_ticks() {
    local total=0 pid
    for pid in "$@"; do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
    done
    echo "$total"
}
TICKS="$(getconf CLK_TCK)"

# Context switches of all threads of the given processes: a thread-per-connection server pays a
# wake-up for every request, an event loop serves many requests per wake-up.
context_switches() {
    local total=0 pid
    for pid in "$@"; do
        total=$((total + $(cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }')))
    done
    echo "$total"
}

# p50/p99/p99.9 from wrk's own histogram (its --latency table has no 99.9 %).
cat >"$WORK/report.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("PERCENTILES %.2f %.2f %.2f\n", latency:percentile(50) / 1000,
        latency:percentile(99) / 1000, latency:percentile(99.9) / 1000))
end
LUA

# Every wrk thread names its entries apart: the same entry twice within two minutes is taken as
# sent again and not stored.
entry_lua='
local n = 0
local tag = ""
init = function() tag = tostring({}):match("(%x+)$") end
local function entry()
    n = n + 1
    local tier = (n % 20 + 1) * 200
    return string.format([[{"firstname":"Bench%s","lastname":"Läufer%d","address":"","contest":false,"throws":%d,"credits":%d,"tier":%d}]],
        tag, n, tier / 20 - 1 + n % 50, tier, tier)
end
local json = { ["Content-Type"] = "application/json" }'

cat >"$WORK/post.lua" <<LUA
$entry_lua
request = function() return wrk.format("POST", nil, json, entry()) end
$(cat "$WORK/report.lua")
LUA

cat >"$WORK/mix.lua" <<LUA
$entry_lua
local path = "/quirlo/highscore.php"
request = function()
    local r = math.random(100)
    if r <= 90 then
        return wrk.format("GET", path .. "?action=list&tier=" .. (math.random($TIERS) * 200))
    elseif r <= 95 then
        return wrk.format("GET", path .. "?action=tiers")
    end
    return wrk.format("POST", path, json, entry())
end
$(cat "$WORK/report.lua")
LUA

# run NAME PIDS -- WRK-ARGS: one measurement; PIDS are the processes whose CPU time is counted.
run() {
    local name="$1" pids="$2"; shift 3
    local before after cpu rps p50 p99 p999 per_cpu switches
    before="$(cpu_ticks $pids)"
    switches="$(context_switches $pids)"
    # wrk needs at least one connection per thread.
    local threads=2
    [[ " $* " == *" -c1 "* ]] && threads=1
    wrk -t"$threads" -d"${SECONDS_EACH}s" "$@" >"$WORK/run.txt" 2>&1
    after="$(cpu_ticks $pids)"
    switches="$(($(context_switches $pids) - switches))"
    cpu="$(awk -v t="$((after - before))" -v hz="$TICKS" 'BEGIN { printf "%.2f", t / hz }')"
    rps="$(awk '/Requests\/sec/ { printf "%d", $2 }' "$WORK/run.txt")"
    read -r _ p50 p99 p999 < <(grep PERCENTILES "$WORK/run.txt" || echo "- - - -")
    per_cpu="$(awk -v r="$rps" -v s="$SECONDS_EACH" -v c="$cpu" 'BEGIN { printf "%d", (c > 0 ? r * s / c : 0) }')"
    switches="$(awk -v n="$switches" -v r="$rps" -v s="$SECONDS_EACH" 'BEGIN { printf "%.2f", (r > 0 ? n / (r * s) : 0) }')"
    printf '%-34s %7s req/s %7s req/CPU-s %5s switches/req  p50 %7s ms  p99 %7s ms  p99.9 %7s ms\n' \
        "$name" "$rps" "$per_cpu" "$switches" "$p50" "$p99" "$p999"
    grep -E "Non-2xx|Socket errors" "$WORK/run.txt" | sed 's/^/    /' || true
}

# nginx serving the list answer as a static file, two workers as the cores.
start_nginx() {
    NGINX_PORT="$(free_port)"
    mkdir -p "$WORK/nginx/www" "$WORK/nginx/tmp"
    cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
$([ "$(id -u)" = 0 ] && echo "user root;")
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
    access_log $WORK/nginx/access.log;
    client_body_temp_path $WORK/nginx/tmp;
    proxy_temp_path $WORK/nginx/tmp;
    fastcgi_temp_path $WORK/nginx/tmp;
    uwsgi_temp_path $WORK/nginx/tmp;
    scgi_temp_path $WORK/nginx/tmp;
    types { application/json json; }
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $WORK/nginx/www;
    }
}
CONF
    nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -e "$WORK/nginx/error.log" &
    NGINX_PID=$!
    for _ in $(seq 50); do
        curl -sf "http://127.0.0.1:$NGINX_PORT/list.json" -o /dev/null 2>/dev/null && break
        sleep 0.1
    done
}

echo "cores: $(nproc), each run ${SECONDS_EACH}s, wrk 2 threads, $CONNECTIONS connections unless said otherwise"

# The schema comes from the server itself.
start_server
stop_server

for size in $SIZES; do
    started=$SECONDS
    fill_to "$size"
    echo
    echo "=== $(sqlite3 "$WORK/highscores.db" 'SELECT COUNT(*) FROM entries') entries in" \
        "$(sqlite3 "$WORK/highscores.db" 'SELECT COUNT(DISTINCT tier) FROM entries') tiers" \
        "(filled in $((SECONDS - started)) s), load average $(cut -d' ' -f1-3 /proc/loadavg) ==="

    started=$SECONDS
    start_server
    echo "server ready after $((SECONDS - started)) s, $(awk '/VmRSS/ { print $2 " " $3 }' "/proc/$SERVER_PID/status") resident"
    curl -sf "$URL?action=list&tier=$LIST_TIER" >"$WORK/list.json"
    mkdir -p "$WORK/nginx/www"
    cp "$WORK/list.json" "$WORK/nginx/www/list.json"
    [ -n "$NGINX_PID" ] || start_nginx
    NGINX_WORKERS="$(pgrep -P "$NGINX_PID" | tr '\n' ' ')"
    echo "list answer: $(stat -c %s "$WORK/list.json") bytes"

    run "page-like mix 90/5/5" "$SERVER_PID" -- -c"$CONNECTIONS" -s "$WORK/mix.lua" "$URL"
    run "lists alone (server)" "$SERVER_PID" -- -c"$CONNECTIONS" -s "$WORK/report.lua" "$URL?action=list&tier=$LIST_TIER"
    run "same bytes, static file (nginx)" "$NGINX_WORKERS" -- -c"$CONNECTIONS" -s "$WORK/report.lua" "http://127.0.0.1:$NGINX_PORT/list.json"
    for c in 1 8 64; do
        run "entries alone, $c connection(s)" "$SERVER_PID" -- -c"$c" -s "$WORK/post.lua" "$URL"
    done
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg); server $(awk '/VmRSS/ { print $2 " " $3 }' "/proc/$SERVER_PID/status") resident"
    stop_server
done

# Both backends side by side, SQLite and PostgreSQL (one and two server processes).
bash bench/highscore-backends-bench.sh "$BIN"
