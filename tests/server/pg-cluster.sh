#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the highscore server's tests and benchmark:
#   pg-cluster.sh start STATE     initdb + pg_ctl in a fresh temporary folder; writes STATE
#   pg-cluster.sh restart STATE   stops (fast: sessions are ended) and starts it again
#   pg-cluster.sh stop STATE      stops it and removes its folder (does nothing without STATE)
# STATE holds "url=..." (to the postgres database, trust auth) and "dir=...". The cluster listens
# on a unix socket in its own folder only: no TCP port, nothing another user on the machine can
# reach or collide with. PostgreSQL refuses to run as root, so as root it runs as "nobody".
set -euo pipefail

PG_BIN="${QUIRLO_PG_BIN:-/usr/lib/postgresql/15/bin}"
command="${1:-}"
state="${2:-}"
[ -n "$command" ] && [ -n "$state" ] || { echo "usage: $0 start|restart|stop STATE" >&2; exit 2; }

owner=""
[ "$(id -u)" -ne 0 ] || owner=nobody

as_owner()
{
    if [ -n "$owner" ]; then
        (cd / && runuser -u "$owner" -- "$@")
    else
        "$@"
    fi
}

state_value() { sed -n "s/^$1=//p" "$state"; }

stop_cluster()
{
    [ -f "$state" ] || return 0
    local dir
    dir="$(state_value dir)"
    if [ -n "$dir" ] && [ -d "$dir/data" ]; then
        as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$dir" in /tmp/quirlo-pg-*) rm -rf "$dir" ;; esac
    rm -f "$state"
}

case "$command" in
start)
    # A cluster left by a run that was killed goes first.
    stop_cluster
    dir="$(mktemp -d /tmp/quirlo-pg-XXXXXX)"
    chmod 755 "$dir"
    [ -z "$owner" ] || chown "$owner" "$dir"
    as_owner "$PG_BIN/initdb" -D "$dir/data" -U quirlo --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
max_connections = 300
CONF
    printf 'url=postgresql://quirlo@/postgres?host=%s\ndir=%s\n' "$dir" "$dir" >"$state"
    as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/server.log" >&2; stop_cluster; exit 1; }
    echo "pg-cluster: running in $dir"
    ;;
restart)
    dir="$(state_value dir)"
    as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null
    ;;
stop)
    stop_cluster
    ;;
*)
    echo "usage: $0 start|restart|stop STATE" >&2
    exit 2
    ;;
esac
