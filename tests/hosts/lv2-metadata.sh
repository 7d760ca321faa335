#!/usr/bin/env bash
# Reads the LV2 bundle's metadata with Debian's LV2 tools, as hosts do: every Turtle file parses
# with sordi without a message, lv2info describes the plug-in without a message, and the three
# parameters carry their names and ranges.
#   tests/hosts/lv2-metadata.sh path/to/Quirlo.lv2 plugin-uri
set -euo pipefail

bundle="$(realpath "${1:?usage: $0 bundle plugin-uri}")"
uri="${2:?usage: $0 bundle plugin-uri}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for ttl in "$bundle"/*.ttl; do
    if ! sordi -o ntriples "file://$ttl" >>"$work/all.nt" 2>"$work/sordi.err" || [ -s "$work/sordi.err" ]; then
        fail "sordi cannot read $(basename "$ttl"):"; cat "$work/sordi.err" >&2
    fi
done

if ! LV2_PATH="$(dirname "$bundle")" lv2info "$uri" >"$work/lv2info.out" 2>"$work/lv2info.err" || [ -s "$work/lv2info.err" ]; then
    fail "lv2info reports problems:"; cat "$work/lv2info.err" >&2
fi
grep -q "Name: *Quirlo" "$work/lv2info.out" || fail "lv2info does not name the plug-in Quirlo"
[ "$(grep -c 'lv2core#AudioPort' "$work/lv2info.out")" -eq 2 ] || fail "lv2info does not list two audio ports"
# Hosts show the maker's address and web site; an empty one reads as the bundle's own file.
grep -q "Author Email: *mailto:support@velmora.example.com" "$work/lv2info.out" \
    || fail "lv2info gives no e-mail address of the maker"
grep -q "Author Homepage: *https://velmora.example.com" "$work/lv2info.out" \
    || fail "lv2info gives no web site of the maker"

# One line per parameter: symbol, label, minimum, maximum, default.
while read -r symbol label minimum maximum default; do
    subject="<$uri:$symbol>"
    value()
    {
        grep -F "$subject <$1>" "$work/all.nt" | sed -E 's/^[^ ]+ [^ ]+ "?([^"^]*)"?.*$/\1/' | head -1
    }
    [ "$(value http://www.w3.org/2000/01/rdf-schema#label)" = "$label" ] || fail "$symbol: label is not $label"
    grep -qF "$subject <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter>" "$work/all.nt" \
        || fail "$symbol is not an lv2:Parameter"
    for field in minimum maximum default; do
        expected="${!field}"
        actual="$(value "http://lv2plug.in/ns/lv2core#$field")"
        awk -v a="$actual" -v e="$expected" 'BEGIN { exit !(a != "" && a + 0 == e + 0) }' \
            || fail "$symbol: $field is '$actual', expected $expected"
    done
    grep -qF "<$uri> <http://lv2plug.in/ns/ext/patch#writable> $subject" "$work/all.nt" \
        || fail "$symbol is not writable by the host"
done <<'TABLE'
musik Musik 0 1 1
geraeusche Geraeusche 0 1 1
pegel Pegel -48 6 0
TABLE

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the LV2 metadata reads cleanly and names the three parameters with their ranges"
