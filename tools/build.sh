#!/usr/bin/env bash
# Configures (when needed) and builds the project.
#   tools/build.sh [builddir] [extra cmake configure args...]
#   tools/build.sh                               -> ./build
#   tools/build.sh build-tsan -DQUIRLO_TESTS_ONLY=ON -DQUIRLO_THREAD_SANITIZER=ON
# QUIRLO_BUILD_TARGETS="quirlo_tests" limits the build to the named targets.
# Builds of one build directory queue on a lock of that directory, so that two builds never
# write the same objects; builds of different directories run side by side and share the cores.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
[ $# -gt 0 ] && shift

LOCK="${QUIRLO_BUILD_LOCK:-/tmp/quirlo-build$(realpath -m "$BUILD_DIR" | tr / -).lock}"
JOBS="${QUIRLO_BUILD_JOBS:-2}"
TARGETS="${QUIRLO_BUILD_TARGETS:-all}"

flock "$LOCK" bash -c '
    set -euo pipefail
    build_dir="$1"; jobs="$2"; targets="$3"; shift 3
    if [ ! -f "$build_dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
        cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
    cmake --build "$build_dir" -j "$jobs" --target $targets
' quirlo-build "$BUILD_DIR" "$JOBS" "$TARGETS" "$@"
