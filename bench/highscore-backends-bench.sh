#!/usr/bin/env bash
# The highscore server on its two backends side by side in one run: SQLite (one file) and
# PostgreSQL (a throw-away cluster on a unix socket, tests/server/pg-cluster.sh).
#
#   bench/highscore-backends-bench.sh [path/to/quirlo-highscore]      (default build/quirlo-highscore)
#
# For each backend, at 100k and 1M entries over 20 tiers: the page-like mix (90 % lists, 5 % tiers,
# 5 % entries) at BENCH_CONNECTIONS (default 64) with one server process and with two on the same
# database; then entries alone at 1, 8 and 64 connections on the 1M database. Both configurations
# get the same load and the same machine: with two servers, a wrk per server with half the
# connections and half the client threads (WRK_THREADS in all, default 2), and each server half the
# event loops (as many as cores in all, as one server has; BENCH_LOOPS=default gives every server
# its own default of one per core). BENCH_SECONDS (default 10) per measurement; BENCH_SIZES
# overrides "100000 1000000", BENCH_BACKENDS "sqlite postgresql". Only loopback and the cluster's
# socket are used. Prints figures; it never fails because the machine is slow.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${1:-${QUIRLO_HIGHSCORE_BIN:-build/quirlo-highscore}}"
SECONDS_EACH="${BENCH_SECONDS:-10}"
CONNECTIONS="${BENCH_CONNECTIONS:-64}"
WRK_THREADS="${WRK_THREADS:-2}"
SIZES="${BENCH_SIZES:-100000 1000000}"
TIERS=20

for tool in wrk sqlite3 psql curl python3; do
    command -v "$tool" >/dev/null || { echo "highscore-backends-bench: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "highscore-backends-bench: no server binary at $BIN (build it with tools/build.sh)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quirlo-hs-backends.XXXXXX)"
CLUSTER="$WORK/cluster.state"
SERVER_PIDS=()
stop_servers() {
    for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    SERVER_PIDS=()
}
cleanup() {
    stop_servers
    bash tests/server/pg-cluster.sh stop "$CLUSTER" || true
    [ -n "${BENCH_KEEP:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

bash tests/server/pg-cluster.sh start "$CLUSTER" >/dev/null
ADMIN_URL="$(sed -n 's/^url=//p' "$CLUSTER")"

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# start_servers DB N: N servers on one database; their URLs in URLS.
start_servers() {
    local db="$1" count="$2" i port loops=()
    # On one machine, two servers share its cores as one server has them all.
    [ "${BENCH_LOOPS:-shared}" = default ] || loops=(--threads "$(( $(nproc) / count > 0 ? $(nproc) / count : 1 ))")
    URLS=()
    for i in $(seq "$count"); do
        port="$(free_port)"
        # Emptied here, not by the server's own redirection: that happens in the started process,
        # maybe only after the first look below, which would then find the last server's line.
        : >"$WORK/server$i.out"
        "$BIN" serve --db "$db" --host 127.0.0.1 --port "$port" "${loops[@]}" \
            >"$WORK/server$i.out" 2>>"$WORK/server$i.log" &
        SERVER_PIDS+=($!)
        for _ in $(seq 200); do
            grep -q "bereit auf" "$WORK/server$i.out" 2>/dev/null && break
            sleep 0.1
        done
        grep -q "bereit auf" "$WORK/server$i.out" || { echo "the server did not start" >&2; cat "$WORK/server$i.log" >&2; exit 1; }
        URLS+=("http://127.0.0.1:$port/quirlo/highscore.php")
    done
}

# fill BACKEND DB COUNT: the server makes the schema, the database's own tool adds the entries.
fill() {
    local backend="$1" db="$2" count="$3"
    start_servers "$db" 1
    stop_servers
    if [ "$backend" = sqlite ]; then
        # Entries made over months, one every 10 s up to now, as a database grown in use holds them.
        sqlite3 "$db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $count - 1)
INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest, created_at)
SELECT (i % $TIERS + 1) * 200, (i % $TIERS + 1) * 10 - 1 + abs(random() % 300), (i % $TIERS + 1) * 200,
       'Vorname' || i, 'Nachname' || i, 'Gasse ' || i, i % 3 = 0,
       strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (($count - i) * 10) || ' seconds')
FROM n;
SQL
    else
        psql -X -q "$db" <<SQL
INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest, created_at)
SELECT (i % $TIERS + 1) * 200, (i % $TIERS + 1) * 10 - 1 + floor(random() * 300)::int, (i % $TIERS + 1) * 200,
       'Vorname' || i, 'Nachname' || i, 'Gasse ' || i, i % 3 = 0, now() - ($count - i) * interval '10 seconds'
FROM generate_series(0, $count - 1) AS i;
VACUUM ANALYZE entries;
SQL
    fi
}

cat >"$WORK/mix.lua" <<'LUA'
-- The page's pattern: mostly lists of the 20 tiers, some tier lists, a few entries.
wrk.headers["Content-Type"] = "application/json"
local n = 0
-- Every thread of every wrk names its entries apart: the same entry twice within two minutes is
-- taken as sent again and not stored.
local tag = ""
init = function() tag = tostring({}):match("(%x+)$") end
request = function()
    n = n + 1
    local pick = math.random(100)
    if pick <= 90 then
        return wrk.format("GET", wrk.path .. "?action=list&tier=" .. (math.random(20) * 200))
    elseif pick <= 95 then
        return wrk.format("GET", wrk.path .. "?action=tiers")
    end
    local tier = math.random(20) * 200
    local body = string.format('{"firstname":"Mix%s","lastname":"Gast%d","address":"","contest":false,"throws":%d,"credits":%d,"tier":%d}',
        tag, n, tier / 20 + n % 40, tier, tier)
    return wrk.format("POST", wrk.path, nil, body)
end
LUA
cat >"$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local n = 0
local tag = ""
init = function() tag = tostring({}):match("(%x+)$") end
request = function()
    n = n + 1
    local body = string.format('{"firstname":"Bench%s","lastname":"Läufer%d","address":"","contest":false,"throws":%d,"credits":200,"tier":200}', tag, n, 9 + n % 50)
    return wrk.format(nil, nil, nil, body)
end
LUA

# measure NAME SCRIPT CONNECTIONS: one wrk per server in URLS, at once, sharing the connections and
# the client threads, so that the client costs the same whatever the number of servers; requests/s
# summed, latency per server.
measure() {
    local name="$1" script="$2" connections="$3" i count="${#URLS[@]}"
    local each=$((connections / count)) threads=$((WRK_THREADS / count))
    [ "$each" -ge 1 ] || each=1
    [ "$threads" -ge 1 ] || threads=1
    [ "$threads" -le "$each" ] || threads="$each"
    for i in "${!URLS[@]}"; do
        wrk --latency -t"$threads" -c"$each" -d"${SECONDS_EACH}s" -s "$script" "${URLS[$i]}" >"$WORK/wrk$i.txt" 2>&1 &
    done
    wait $(jobs -p | grep -v -F -x -f <(printf '%s\n' "${SERVER_PIDS[@]}")) 2>/dev/null || true
    local rps=0 p50="" p99="" errors=""
    for i in "${!URLS[@]}"; do
        rps="$(awk -v sum="$rps" '/Requests\/sec/ { sum += $2 } END { printf "%.0f", sum }' "$WORK/wrk$i.txt")"
        p50+="${p50:+/}$(awk '$1 == "50%" { print $2 }' "$WORK/wrk$i.txt")"
        p99+="${p99:+/}$(awk '$1 == "99%" { print $2 }' "$WORK/wrk$i.txt")"
        errors+="$(grep -hE "Non-2xx|Socket errors" "$WORK/wrk$i.txt" | tr -s ' ' | tr '\n' ' ' || true)"
    done
    printf '%-52s %8s req/s   p50 %-17s p99 %-17s %s\n' "$name" "$rps" "$p50" "$p99" "$errors"
    # No figure: show what wrk said instead (a port taken meanwhile, a server that went away).
    [ "$rps" != 0 ] || tail -n 3 "$WORK"/wrk*.txt
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc); each run ${SECONDS_EACH}s, $CONNECTIONS connections, $WRK_THREADS wrk threads, event loops ${BENCH_LOOPS:-shared}"
for backend in ${BENCH_BACKENDS:-sqlite postgresql}; do
    for size in $SIZES; do
        if [ "$backend" = sqlite ]; then
            db="$WORK/highscores-$size.db"
        else
            psql -X -q "$ADMIN_URL" -c "CREATE DATABASE bench_$size"
            db="${ADMIN_URL/\/postgres\?//bench_$size?}"
        fi
        fill "$backend" "$db" "$size"
        for servers in 1 2; do
            start_servers "$db" "$servers"
            measure "$backend $size mix 90/5/5, $servers server(s)" "$WORK/mix.lua" "$CONNECTIONS"
            stop_servers
        done
    done
    # Entries alone, on the largest database of the run.
    start_servers "$db" 1
    for connections in 1 8 64; do
        measure "$backend $size entries alone, c=$connections" "$WORK/post.lua" "$connections"
    done
    stop_servers
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
