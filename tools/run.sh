#!/usr/bin/env bash
# Installs what is missing, builds both deliverables (the VST3 plug-in and the standalone
# program), installs the VST3 plug-in into ~/.vst3 and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=${TARNWELL_JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_BENCH=OFF
cmake --build build --target Tarnwell_VST3 TarnwellStandalone -j"$jobs"

bundle=$(find build -type d -name Tarnwell.vst3 -path '*VST3*' | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tarnwell.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Tarnwell VST3 plug-in installed at $HOME/.vst3/Tarnwell.vst3 (appears in hosts as \"Quillet\" by Velmont Sound)."

program="$PWD/build/Tarnwell_artefacts/Release/Standalone/Tarnwell"
echo "Standalone program built at $program"

# The program draws through X11 (XWayland on a Wayland desktop). Without a display there
# is no window to open: say so instead of letting it fail.
if [ -z "${DISPLAY:-}" ]; then
    echo
    echo "Not starting the standalone program: there is no graphical display here"
    echo "(the DISPLAY environment variable is not set, as on a console or SSH session without X forwarding)."
    echo "Start it from a desktop session (X11, or Wayland with XWayland) with:"
    echo "    $program"
    exit 0
fi

echo "Starting the standalone program; close its window (or press Ctrl+C here) to quit."
status=0
"$program" || status=$?
if [ "$status" -ne 0 ]; then
    echo "The standalone program ended with exit code $status. It is at:"
    echo "    $program"
fi
exit "$status"
