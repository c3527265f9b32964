#!/usr/bin/env bash
# Installs the Debian packages Tarnwell needs to build, run and test, when any is missing.
set -euo pipefail

packages=(
    g++ make cmake pkg-config ccache git patch fonts-dejavu-core
    juce-modules-source juce-tools
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev libxtst-dev
    libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev libclang-rt-19-dev
    xvfb xauth
    jackd2
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # jackd2 (the smoke test's JACK server) asks whether to allow real-time priority;
    # the tests run it without, and the machine's limits stay as they are.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
