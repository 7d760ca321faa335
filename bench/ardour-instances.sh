#!/usr/bin/env bash
# How long Ardour 7 takes to load a session with eight Quirlo instances (LV2), and the memory
# the session tool then holds at its peak. Builds the bundles first.
#   bench/ardour-instances.sh [instances]
set -euo pipefail
cd "$(dirname "$0")/.."

QUIRLO_BUILD_TARGETS="Quirlo_LV2 Quirlo_VST3" tools/build.sh build >/dev/null
bundles=build/Quirlo_artefacts/RelWithDebInfo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
QUIRLO_INSTANCES="${1:-8}" tests/hosts/isolated.sh tests/hosts/ardour-session.sh \
    "$bundles/LV2/Quirlo.lv2" "$bundles/VST3/Quirlo.vst3"
