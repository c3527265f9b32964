#!/usr/bin/env bash
# Installs what is missing, builds Tarnwell and installs the VST3 plug-in into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_BENCH=OFF
cmake --build build --target Tarnwell_VST3 -j"$jobs"

bundle=$(find build -type d -name Tarnwell.vst3 -path '*VST3*' | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tarnwell.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Tarnwell VST3 plug-in installed at $HOME/.vst3/Tarnwell.vst3 (appears in hosts as \"Quillet\" by Velmont Sound)."
