#!/usr/bin/env bash
# Runs one of the common plug-in validators on a built bundle, as a plug-in's vendor does before a
# release. Neither validator is in Debian; they are built beside the project in ../shared/tools.
# Without them the check says so in one line and exits 77, which ctest reports as skipped.
#   tests/hosts/validate.sh tools-directory vst3-validator path/to/Quirlo.vst3
#   tests/hosts/validate.sh tools-directory pluginval path/to/Quirlo.vst3|path/to/Quirlo.lv2
# Run it under tests/hosts/isolated.sh: both validators open the editor and need a display.
set -uo pipefail

tools="${1:?usage: $0 tools-directory vst3-validator|pluginval bundle}"
validator="${2:?usage: $0 tools-directory vst3-validator|pluginval bundle}"
bundle="$(realpath "${3:?usage: $0 tools-directory vst3-validator|pluginval bundle}")"
skipped=77

program="$tools/$validator"
if [ ! -x "$program" ]; then
    echo "SKIPPED: $program is not there (the validators are not part of Debian)"
    exit "$skipped"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

case "$validator" in
    vst3-validator)
        "$program" "$bundle" >"$work/out" 2>&1
        status=$?
        # The SDK's validator sums up in its last line ("Result: N tests passed, M tests failed").
        summary="$(grep -E 'Result: [0-9]+ tests passed' "$work/out" | tail -1)"
        if [ "$status" -ne 0 ] || ! grep -q ' 0 tests failed' <<<"$summary"; then
            grep -E -i 'failed|error|!!!' "$work/out" | head -40 >&2
            echo "FAIL: vst3-validator exited $status: ${summary:-no summary}" >&2
            exit 1
        fi
        echo "$summary"
        ;;
    pluginval)
        # pluginval finds an LV2 plug-in only on the LV2 path; the bundle alone is on it.
        [[ "$bundle" == *.lv2 ]] && export LV2_PATH="$(dirname "$bundle")"
        "$program" --strictness-level 10 --validate-in-process --validate "$bundle" >"$work/out" 2>&1
        status=$?
        if [ "$status" -ne 0 ] || ! grep -q 'SUCCESS' "$work/out"; then
            grep -E -i -B2 -A8 'FAILED|\*\*\*' "$work/out" | head -80 >&2
            tail -20 "$work/out" >&2
            echo "FAIL: pluginval exited $status on $(basename "$bundle")" >&2
            exit 1
        fi
        echo "pluginval: SUCCESS at strictness 10 on $(basename "$bundle")"
        ;;
    *)
        echo "unknown validator: $validator" >&2
        exit 2
        ;;
esac
