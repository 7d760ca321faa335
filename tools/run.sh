#!/usr/bin/env bash
# README command 1: installs what is missing, builds, and starts the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
tools/build.sh build

# --- highscore server: started here, before the application ---
# The page of a default build asks this loopback server for its lists; the database stays in the
# user's data folder between runs. A server that already answers there (another run) is used as it is.
case "${XDG_DATA_HOME:-}" in
    /*) data_home="$XDG_DATA_HOME" ;;
    *) data_home="$HOME/.local/share" ;;
esac
mkdir -p "$data_home/Quirlo"
hs_url="http://127.0.0.1:8790/quirlo/highscore.php"
hs_pid=""
if ! curl -sf -o /dev/null --max-time 2 "$hs_url?action=tiers"; then
    build/quirlo-highscore serve --db "$data_home/Quirlo/highscores.db" --host 127.0.0.1 --port 8790 \
        >/dev/null 2>>"$data_home/Quirlo/highscore-server.log" &
    hs_pid=$!
    trap 'kill "$hs_pid" 2>/dev/null; wait "$hs_pid" 2>/dev/null' EXIT
    # The page asks for the start-up list as soon as it loads.
    for _ in $(seq 50); do
        curl -sf -o /dev/null --max-time 1 "$hs_url?action=tiers" && break
        sleep 0.1
    done
    echo "run: highscore server on $hs_url (database $data_home/Quirlo/highscores.db)"
fi

app="$(ls -d build/Quirlo_artefacts/*/Standalone/Quirlo | head -n 1)"
echo "run: starting $app"
"$app" "$@"
