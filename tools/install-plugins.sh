#!/usr/bin/env bash
# Builds the plug-in and installs it for the current user: the VST3 bundle into ~/.vst3, the LV2
# bundle into ~/.lv2 (the folders Linux hosts search) and the standalone application into
# ~/.local/lib/quirlo, linked from ~/.local/bin. Then checks the installed LV2 metadata the way hosts read it.
#   tools/install-plugins.sh
# VST3_DIR, LV2_DIR, LIB_DIR and BIN_DIR override the destinations.
set -euo pipefail
cd "$(dirname "$0")/.."

vst3_dir="${VST3_DIR:-$HOME/.vst3}"
lv2_dir="${LV2_DIR:-$HOME/.lv2}"
bin_dir="${BIN_DIR:-$HOME/.local/bin}"
lib_dir="${LIB_DIR:-$HOME/.local/lib/quirlo}"
uri="https://velmora.example.com/plugins/quirlo"

command -v cmake >/dev/null 2>&1 || bash tools/setup.sh
QUIRLO_BUILD_TARGETS="Quirlo_VST3 Quirlo_LV2 Quirlo_Standalone" tools/build.sh build

# The configuration's folder (RelWithDebInfo/ or the like): the one that holds the VST3 bundle,
# since the framework keeps generated sources beside it.
artefacts="$(dirname "$(ls -d build/Quirlo_artefacts/*/VST3 | head -1)")/"

# Replace whole bundles, so that no file of an older version stays behind.
install_bundle()
{
    local source="$1" destination="$2"
    mkdir -p "$destination"
    rm -rf "$destination/$(basename "$source")"
    cp -R "$source" "$destination/"
    echo "installed $destination/$(basename "$source")"
}

install_bundle "${artefacts}VST3/Quirlo.vst3" "$vst3_dir"
install_bundle "${artefacts}LV2/Quirlo.lv2" "$lv2_dir"
# The application keeps its web-view helper beside it; the bin folder gets a link to it.
mkdir -p "$lib_dir" "$bin_dir"
install -m 755 "${artefacts}Standalone/Quirlo" "${artefacts}Standalone/quirlo-webview" "$lib_dir/"
ln -sfn "$lib_dir/Quirlo" "$bin_dir/Quirlo"
echo "installed $lib_dir/Quirlo, linked from $bin_dir/Quirlo"

tests/hosts/lv2-metadata.sh "$lv2_dir/Quirlo.lv2" "$uri"

case ":$PATH:" in
    *":$bin_dir:"*) ;;
    *) echo "note: $bin_dir is not on PATH; start the application as $bin_dir/Quirlo" ;;
esac
