#!/usr/bin/env bash
# Runs every fuzz target for longer than CI does, one after the other, keeping what they find in
# build-fuzz/fuzz/<target>/corpus and crashes in build-fuzz/fuzz/<target>/crashes.
#   tools/fuzz-long.sh [seconds-per-target (default 1800)] [target...]
# A crash input becomes a regression test in tests/unit once its fault is fixed; reproduce it with
#   build-fuzz/<target> build-fuzz/fuzz/<target>/crashes/crash-...
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-1800}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(StateBlobFuzzer GameStateFuzzer BridgePayloadFuzzer PageResourceFuzzer)

QUIRLO_BUILD_TARGETS=fuzz tools/build.sh build-fuzz \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUIRLO_SANITIZE=ON -DQUIRLO_FUZZ=ON || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()

for target in "${targets[@]}"; do
    found="build-fuzz/fuzz/$target"
    mkdir -p "$found/corpus" "$found/crashes"
    echo "==== $target for ${seconds}s"
    build-fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -artifact_prefix="$found/crashes/" "$found/corpus" "tests/fuzz/corpus/$target" \
        2>&1 | grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse)' || failed+=("$target")
done

[ ${#failed[@]} -eq 0 ] || { echo "fuzz-long: crashes in ${failed[*]}"; exit 1; }
echo "fuzz-long: no crashes"
