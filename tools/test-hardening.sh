#!/usr/bin/env bash
# The suites that need builds of their own, run by tools/test.sh after the main tests:
#   1. our plug-in host loading the VST3 and LV2 built with AddressSanitizer: no leak, no error;
#   2. the fuzz targets (clang, libFuzzer), QUIRLO_FUZZ_SECONDS each (default 60);
#   3. the thread stress test built with ThreadSanitizer: no report.
# Prints how long each part took. Exits non-zero when any part fails.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
timings=()
part_start=0
begin() { printf '\n---- %s\n' "$*"; part_start=$SECONDS; }
finish() { timings+=("$(printf '%-44s %4d s' "$1" $((SECONDS - part_start)))"); }

# 1. LeakSanitizer on a host session. The plug-in's bundles are built in build-asan beside the host;
# the framework's LV2 helper loads the plug-in while building it, with leak checks off.
begin "Plug-in host with AddressSanitizer and LeakSanitizer"
if ASAN_OPTIONS=detect_leaks=0 QUIRLO_BUILD_TARGETS=quirlo_plugin_host tools/build.sh build-asan -DQUIRLO_SANITIZE=ON; then
    finish "build-asan: host, VST3, LV2"; begin "host tests under ASan/LSan"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$PWD/tests/hosts/lsan.supp:print_suppressions=0" \
        ctest --test-dir build-asan -R '^host\.Formats' --output-on-failure || failed+=("host under ASan/LSan")
    finish "host tests under ASan/LSan"
else
    failed+=("host ASan build"); finish "build-asan: host, VST3, LV2"
fi

# 2. Fuzzing.
begin "Fuzz targets"
if QUIRLO_BUILD_TARGETS=fuzz tools/build.sh build-fuzz \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUIRLO_SANITIZE=ON -DQUIRLO_FUZZ=ON \
        -DQUIRLO_FUZZ_SECONDS="${QUIRLO_FUZZ_SECONDS:-60}"; then
    finish "build-fuzz"; begin "fuzzing"
    ctest --test-dir build-fuzz -L fuzz --output-on-failure || failed+=("fuzzing")
    for log in build-fuzz/Testing/Temporary/LastTest.log; do
        grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done [0-9]+ runs|#[0-9]+.*DONE)' "$log" 2>/dev/null | sed 's/^/  /'
    done
    finish "fuzzing (4 targets)"
else
    failed+=("fuzz build"); finish "build-fuzz"
fi

# 3. ThreadSanitizer.
begin "Thread stress test with ThreadSanitizer"
if QUIRLO_BUILD_TARGETS=quirlo_thread_tests tools/build.sh build-tsan -DQUIRLO_THREAD_SANITIZER=ON; then
    finish "build-tsan"; begin "thread stress under TSan"
    ctest --test-dir build-tsan -L threads --output-on-failure || failed+=("thread stress under TSan")
    finish "thread stress under TSan"
else
    failed+=("TSan build"); finish "build-tsan"
fi

printf '\nTimings:\n'; printf '  %s\n' "${timings[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "test-hardening: FAILED: ${failed[*]}"
    exit 1
fi
echo "test-hardening: all passed"
