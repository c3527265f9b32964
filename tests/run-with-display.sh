#!/usr/bin/env bash
# Runs a command on a private virtual X display (xvfb-run -a) with a fresh, empty HOME
# and no reachable sound devices, so that interface tests never touch the user's files,
# display or audio hardware. ALSA gets an empty configuration (no cards, no "default")
# and JACK a server name that does not exist. The display keeps its atoms between clients
# (-noreset), as a desktop's display does.
set -uo pipefail

home=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-gui-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
: > "$home/no-sound-devices.conf"

# Parallel tests each look for a free display from a different start.
start=$(( (RANDOM % 400) + 500 ))

env HOME="$home" \
    ALSA_CONFIG_PATH="$home/no-sound-devices.conf" \
    JACK_DEFAULT_SERVER="tarnwell-test-no-server" \
    JACK_NO_START_SERVER=1 \
    PIPEWIRE_REMOTE="tarnwell-test-no-server" \
    xvfb-run -a -n "$start" -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"
