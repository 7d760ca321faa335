#!/usr/bin/env bash
# README command 2 (and CI): installs what is missing, builds, runs every test registered with
# ctest (our plug-in host, loading the VST3 and LV2, under LeakSanitizer among them), then the
# tests of the sanitizer builds: the unit tests under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, the thread stress test under ThreadSanitizer, and the libFuzzer targets
# (QUIRLO_SANITIZED_HOST=1 adds the plug-in host under ASan). The sanitizer builds compile the
# tests alone, beside the product's build and tests, on whatever the cores have left. Prints the
# time of every part. Exits non-zero when anything fails or had to be skipped.
set -uo pipefail
cd "$(dirname "$0")/.."

# CI stops a run at 90 minutes. A part that would start after QUIRLO_TEST_BUDGET seconds is
# skipped with "skipped: out of time" instead, so the run still ends with its summary (and fails).
# The default, 70 minutes, leaves 20 for a part that starts just before it; the longest part, a
# sanitizer build, takes well under that on two otherwise idle cores.
budget="${QUIRLO_TEST_BUDGET:-4200}"
failed=()
skipped=()
timings=()

section() { printf '\n==================== %s ====================\n' "$*"; }

# part NAME COMMAND...: one timed part of the run; its status, or 1 when it was skipped.
part()
{
    local name="$1" start=$SECONDS status
    shift
    section "$name"
    if [ "$SECONDS" -ge "$budget" ]; then
        echo "test: $name: skipped: out of time ($SECONDS s spent, budget $budget s)"
        skipped+=("$name")
        timings+=("$(printf '%-52s skipped: out of time' "$name")")
        return 1
    fi
    "$@"
    status=$?
    timings+=("$(printf '%-52s %5d s' "$name" $((SECONDS - start)))")
    [ "$status" -eq 0 ] || failed+=("$name")
    return "$status"
}

summary()
{
    section "Summary"
    printf '  %s\n' "${timings[@]}"
    printf '  %-52s %5d s\n' "whole run" "$SECONDS"
    [ ${#skipped[@]} -eq 0 ] || echo "test: skipped: out of time: ${skipped[*]}"
    [ ${#failed[@]} -eq 0 ] || echo "test: FAILED: ${failed[*]}"
    if [ ${#failed[@]} -gt 0 ] || [ ${#skipped[@]} -gt 0 ]; then exit 1; fi
    echo "test: all passed"
    exit 0
}

part "Setup" bash tools/setup.sh || summary

# The sanitizer builds make the unit, thread-stress and fuzz tests without the product, over the
# framework modules those use (cmake/test-core.cmake). They compile in the background, niced, in a
# session of their own; where the kernel schedules sessions as groups (autogroup, Debian's default)
# the nice value only counts inside that session, so they get a fair share of the cores beside the
# product's build and tests rather than only what those leave. Each part below that needs one
# waits for it and reports how long it took.
#   build-sanitize: clang, ASan + UBSan + the fuzzer's coverage: the unit tests and the fuzz targets
#   build-tsan:     ThreadSanitizer: the thread stress test
fuzz_seconds="${QUIRLO_FUZZ_SECONDS:-60}"
mkdir -p build-logs
background_build()
{
    local name="$1"
    shift
    # A process group of its own, so that an early end of the run stops the whole build.
    setsid bash -c 'start=$SECONDS; name="$1"; shift
                    nice -n 19 "$@" >"build-logs/$name.log" 2>&1
                    echo "$? $((SECONDS - start))" >"build-logs/$name.status"' background-build "$name" "$@" &
}
rm -f build-logs/*.status
background_build sanitize env QUIRLO_BUILD_TARGETS="quirlo_tests fuzz" tools/build.sh build-sanitize \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUIRLO_TESTS_ONLY=ON -DQUIRLO_SANITIZE=ON \
    -DQUIRLO_FUZZ=ON -DQUIRLO_FUZZ_SECONDS="$fuzz_seconds"
sanitize_build_pid=$!
background_build tsan env QUIRLO_BUILD_TARGETS=quirlo_thread_tests tools/build.sh build-tsan \
    -DQUIRLO_TESTS_ONLY=ON -DQUIRLO_THREAD_SANITIZER=ON
tsan_build_pid=$!
stop_background() { kill -- "-$sanitize_build_pid" "-$tsan_build_pid" 2>/dev/null; }
trap stop_background EXIT

# wait_for_build NAME PID: the background build's end; its log when it failed, its time always.
wait_for_build()
{
    local name="$1" pid="$2" status seconds
    wait "$pid"
    read -r status seconds <"build-logs/$name.status" || { status=1; seconds=0; }
    echo "test: $name build: $seconds s in the background"
    [ "$status" -eq 0 ] || tail -n 60 "build-logs/$name.log"
    return "$status"
}

part "Build" tools/build.sh build || summary

# The end-to-end tests need a display; without one, a private Xvfb serves the whole run.
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X$n-lock" ] || { display_number=$n; break; }
    done
    Xvfb ":$display_number" -screen 0 1280x800x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null; stop_background' EXIT
    export DISPLAY=":$display_number"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
    echo "test: started Xvfb on $DISPLAY"
fi

# Two at a time: the page's browser tests take half of the time alone and leave a core to the rest.
part "Tests" ctest --test-dir build -j 2 --output-on-failure

# The unit tests under AddressSanitizer. (Our plug-in host already checked for leaks above: it
# carries LeakSanitizer in the ordinary build.) The editor's own tests start the web view's helper
# program, which the sanitizer build does not make: they run in the product's build only.
sanitizer_options=(ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
                   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
                   LSAN_OPTIONS="suppressions=$PWD/tests/hosts/lsan.supp:print_suppressions=0")
if part "ASan/UBSan build: unit tests, fuzz targets" wait_for_build sanitize "$sanitize_build_pid"; then
    part "Unit tests under ASan, UBSan, LSan" env "${sanitizer_options[@]}" \
        ctest --test-dir build-sanitize -L unit -j 2 --output-on-failure
fi

# ThreadSanitizer instruments our code and the framework in the stress test's own build.
if part "TSan build: thread stress test" wait_for_build tsan "$tsan_build_pid"; then
    part "Thread stress test under TSan" ctest --test-dir build-tsan -L threads --output-on-failure
fi

# On request, the host with the VST3 and LV2 under ASan too: a sanitized build of the whole
# product (wrappers, LV2 helper, web-view helper, hosting) that does not fit CI's 90 minutes.
# The framework's LV2 helper loads the plug-in while the LV2 bundle is built: no leak check there.
if [ "${QUIRLO_SANITIZED_HOST:-0}" = 1 ] && part "ASan/UBSan build: plug-in host, VST3, LV2" \
        env ASAN_OPTIONS=detect_leaks=0 QUIRLO_BUILD_TARGETS=quirlo_plugin_host \
        tools/build.sh build-asan-host -DQUIRLO_SANITIZE=ON; then
    part "Plug-in host under ASan, UBSan, LSan" env "${sanitizer_options[@]}" \
        ctest --test-dir build-asan-host -R '^host\.Formats' --output-on-failure
fi

# The fuzz targets (clang, libFuzzer with ASan and UBSan), last and two at a time, each on a core
# of its own; what each ran is printed after the run.
fuzz()
{
    ctest --test-dir build-sanitize -L fuzz -j 2 --output-on-failure
    local status=$?
    grep -E '^([0-9]+/[0-9]+ Test: |stat::number_of_executed_units|stat::new_units_added|#[0-9]+.*DONE)' \
        build-sanitize/Testing/Temporary/LastTest.log | sed 's/^/  /'
    return "$status"
}
if [ -x build-sanitize/StateBlobFuzzer ]; then
    part "Fuzzing, $fuzz_seconds s per target" fuzz
fi

summary
