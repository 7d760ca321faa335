#!/usr/bin/env bash
# Runs every fuzz target for longer than CI does, keeping what they find in
# build-sanitize/fuzz/<target>/corpus and crashes in build-sanitize/fuzz/<target>/crashes.
#   tools/fuzz-long.sh [seconds-per-target (default 1800)] [target...]
# QUIRLO_FUZZ_JOBS targets run at a time (default 1; one per core is the most that helps).
# A crash input becomes a regression test in tests/unit once its fault is fixed; reproduce it with
#   build-sanitize/<target> build-sanitize/fuzz/<target>/crashes/crash-...
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-1800}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(StateBlobFuzzer GameStateFuzzer BridgePayloadFuzzer PageResourceFuzzer)

QUIRLO_BUILD_TARGETS=fuzz tools/build.sh build-sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUIRLO_TESTS_ONLY=ON -DQUIRLO_SANITIZE=ON -DQUIRLO_FUZZ=ON || exit 1

declare -A pids
jobs="${QUIRLO_FUZZ_JOBS:-1}"

# run_target TARGET: one long run; its log (without the progress lines) in the target's folder.
run_target()
{
    local target="$1" found="build-sanitize/fuzz/$1"
    # The input cap and the sanitizers' options as ctest runs the target.
    local registered max_len options
    registered=$(ctest --test-dir build-sanitize -N -V -R "^fuzz\.$target\$")
    max_len=$(grep -oE -- '-max_len=[0-9]+' <<<"$registered" | head -n 1)
    mapfile -t options < <(grep -oE '^[0-9]+:  (A|UB)SAN_OPTIONS=.*' <<<"$registered" | sed -E 's/^[0-9]+:  //')
    mkdir -p "$found/corpus" "$found/crashes"
    env "${options[@]}" build-sanitize/"$target" -max_total_time="$seconds" $max_len -print_final_stats=1 -timeout=10 \
        -artifact_prefix="$found/crashes/" "$found/corpus" "tests/fuzz/corpus/$target" 2>&1 |
        grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse)' >"$found/long-run.log"
    local status=${PIPESTATUS[0]}
    echo "==== $target for ${seconds}s: exit $status"
    grep -E '^(stat::|#[0-9]+.*DONE|==[0-9]+==ERROR|SUMMARY)' "$found/long-run.log"
    return "$status"
}

failed=()
running=0
for target in "${targets[@]}"; do
    run_target "$target" &
    pids["$!"]="$target"
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n -p done_pid || failed+=("${pids[$done_pid]}")
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n -p done_pid || failed+=("${pids[$done_pid]}")
    running=$((running - 1))
done

[ ${#failed[@]} -eq 0 ] || { echo "fuzz-long: crashes in ${failed[*]}"; exit 1; }
echo "fuzz-long: no crashes"
