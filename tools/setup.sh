#!/usr/bin/env bash
# Installs everything the project needs on Debian 12: the apt packages by name
# (only those missing) and the npm packages pinned in package-lock.json.
# Safe to run again; it does nothing when all is in place.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
    # compilers and build
    build-essential cmake pkg-config ccache clang-format
    # the C++ test framework
    googletest libgtest-dev
    # the framework and what a GUI/audio build against it needs
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
    libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.0-dev libjack-jackd2-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    # converting the recordings to the device's sample rate
    libsoxr-dev
    # the highscore server
    libmicrohttpd-dev libsqlite3-dev sqlite3 nlohmann-json3-dev
    # the loopback resource server of the web view
    libcpp-httplib-dev
    # its PostgreSQL backend: the client library, and the server the tests start a cluster of
    postgresql libpq-dev
    # fonts embedded into the editor
    fonts-urw-base35 fonts-liberation2
    # recordings (generator and checks)
    lame sox mpg123
    # the page tests (Node.js 20 and npm come with the machine)
    chromium
    # the page's button glyphs (speaker, fullscreen corners) that its own fonts do not carry
    fonts-noto-color-emoji fonts-symbola
    # end-to-end tests: a display, a JACK server, screenshots, input, and a window manager (keyboard
    # focus in a host's window only behaves as on a desktop with one running)
    xvfb xauth imagemagick xdotool jackd2 curl openbox
    # sanitizers and fuzzing
    clang libclang-rt-14-dev
    # real plug-in hosts: jalv, the LV2 tools, and a digital audio workstation with its Lua
    # session tool (the Ardour test, scripted in Python where the shell falls short)
    jalv lilv-utils sordi ardour python3
    # benchmarks
    wrk nginx-light
)

# Node.js and npm come with the machine; a bare Debian gets them from the archive.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
    if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        echo "setup: installing npm packages from package-lock.json"
        npm ci --no-audit --no-fund
    fi
fi
