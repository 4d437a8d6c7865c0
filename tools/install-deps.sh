#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Ostrel Tuner needs.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config ccache
    # the framework and the system libraries Debian's JUCE links against
    juce-modules-source libjack-jackd2-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # tests and benchmarks; aubio only for the benchmarks' detector comparison, never the app
    libgtest-dev libgmock-dev libbenchmark-dev libaubio-dev
    # sanitiser builds: clang 22 for RealtimeSanitizer
    clang-22 libclang-rt-22-dev
    # running the app without a screen or sound card, and the end-to-end test
    xvfb xdotool x11-utils imagemagick jackd2 ecasound sox python3 perl
    # the plug-ins in real hosts, and checking the installed files and the .deb
    jalv ardour lilv-utils desktop-file-utils file
)

if [[ ${EUID:-$(id -u)} -eq 0 ]]; then
    sudo=()
else
    sudo=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
