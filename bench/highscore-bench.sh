#!/usr/bin/env bash
# Highscore server throughput on loopback: list requests per second with their latency, and
# submissions per second, beside nginx serving a static JSON file of the same size in the same run.
#
#   bench/highscore-bench.sh [path/to/quirlo-highscore]      (default build/quirlo-highscore)
#
# Environment: BENCH_SECONDS (default 10) per measurement, BENCH_CONNECTIONS (default 64) for the
# list runs, BENCH_POST_CONNECTIONS (default 8) for the submissions. Only 127.0.0.1 is contacted.
# Prints figures; it never fails because the machine is slow.
set -euo pipefail
cd "$(dirname "$0")/.."

BIN="${1:-${QUIRLO_HIGHSCORE_BIN:-build/quirlo-highscore}}"
SECONDS_EACH="${BENCH_SECONDS:-10}"
CONNECTIONS="${BENCH_CONNECTIONS:-64}"
POST_CONNECTIONS="${BENCH_POST_CONNECTIONS:-8}"
ENTRIES=100000
TIERS=20
LIST_TIER=2000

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

start_server() {
    local port="$1"
    "$BIN" serve --db "$WORK/highscores.db" --host 127.0.0.1 --port "$port" --threads 80 \
        >"$WORK/server.out" 2>>"$WORK/server.log" &
    SERVER_PID=$!
    for _ in $(seq 100); do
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

# 1. The database: the server creates the schema, sqlite3 fills it in one transaction.
PORT="$(free_port)"
start_server "$PORT"
stop_server
sqlite3 "$WORK/highscores.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ENTRIES - 1)
INSERT INTO entries (tier, throws, credits, firstname, lastname, address, contest)
SELECT (i % $TIERS + 1) * 200,
       (i % $TIERS + 1) * 10 - 1 + abs(random() % 300),
       (i % $TIERS + 1) * 200,
       'Vorname' || i, 'Nachname' || i, 'Gasse ' || i, i % 3 = 0
FROM n;
SQL
echo "database: $(sqlite3 "$WORK/highscores.db" 'SELECT COUNT(*) FROM entries') entries in" \
    "$(sqlite3 "$WORK/highscores.db" 'SELECT COUNT(DISTINCT tier) FROM entries') tiers"

start_server "$PORT"
URL="http://127.0.0.1:$PORT/quirlo/highscore.php"
curl -sf "$URL?action=list&tier=$LIST_TIER" >"$WORK/list.json"
LIST_BYTES="$(stat -c %s "$WORK/list.json")"
echo "list answer: $LIST_BYTES bytes ($(grep -o '"id"' "$WORK/list.json" | wc -l) entries)"

# 2. nginx serving the same bytes as a static file.
NGINX_PORT="$(free_port)"
mkdir -p "$WORK/nginx/www" "$WORK/nginx/tmp"
cp "$WORK/list.json" "$WORK/nginx/www/list.json"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
user root;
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
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 50); do
    curl -sf "http://127.0.0.1:$NGINX_PORT/list.json" -o /dev/null && break
    sleep 0.1
done

# 3. Measurements. wrk prints "Requests/sec" and, with --latency, the 50 % and 99 % lines.
cat >"$WORK/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local n = 0
request = function()
    n = n + 1
    local body = string.format('{"firstname":"Bench","lastname":"Läufer%d","address":"","contest":false,"throws":%d,"credits":200,"tier":200}', n, 9 + n % 50)
    return wrk.format(nil, nil, nil, body)
end
LUA

run_wrk() {
    local name="$1"; shift
    wrk --latency -t2 "$@" >"$WORK/$name.txt" 2>&1
    local rps p50 p99
    rps="$(awk '/Requests\/sec/ { print $2 }' "$WORK/$name.txt")"
    p50="$(awk '$1 == "50%" { print $2 }' "$WORK/$name.txt")"
    p99="$(awk '$1 == "99%" { print $2 }' "$WORK/$name.txt")"
    printf '%-34s %12s req/s   p50 %-9s p99 %-9s\n' "$name" "$rps" "$p50" "$p99"
    grep -E "Non-2xx|Socket errors" "$WORK/$name.txt" || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
echo "each run: ${SECONDS_EACH}s, wrk 2 threads"
run_wrk "list (server, c=$CONNECTIONS)" -c"$CONNECTIONS" -d"${SECONDS_EACH}s" "$URL?action=list&tier=$LIST_TIER"
run_wrk "static file (nginx, c=$CONNECTIONS)" -c"$CONNECTIONS" -d"${SECONDS_EACH}s" "http://127.0.0.1:$NGINX_PORT/list.json"
run_wrk "tiers (server, c=$CONNECTIONS)" -c"$CONNECTIONS" -d"${SECONDS_EACH}s" "$URL?action=tiers"
run_wrk "submissions (server, c=$POST_CONNECTIONS)" -c"$POST_CONNECTIONS" -d"${SECONDS_EACH}s" -s "$WORK/post.lua" "$URL"
echo "entries after the submissions: $(sqlite3 "$WORK/highscores.db" 'SELECT COUNT(*) FROM entries')"
echo "server log lines: $(wc -l <"$WORK/server.log")"

# Both backends side by side, SQLite and PostgreSQL (one and two server processes).
bash bench/highscore-backends-bench.sh "$BIN"
