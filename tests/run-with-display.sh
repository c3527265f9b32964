#!/usr/bin/env bash
# Runs a command on a private virtual X display (xvfb-run -a) with a fresh, empty HOME
# and no reachable sound devices, so that interface tests never touch the user's files,
# display or audio hardware. ALSA gets an empty configuration (no cards, no "default")
# and JACK a server name that does not exist. The display keeps its atoms between clients
# (-noreset), as a desktop's display does.
set -uo pipefail

# JACK keeps its registry, semaphores and sockets in /dev/shm, shared by every JACK client
# and server of the machine: a program under test that looks for a server, beside the
# smoke test's servers starting, stopping or standing stopped (or another test run's),
# has died of a bus error. Where a mount namespace can be had (as root, which CI is),
# each program under test gets a /dev/shm of its own; elsewhere it shares the machine's,
# and says so on stderr, since a bus error in such a run may come from there.
if [ -z "${TARNWELL_OWN_SHM:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "run-with-display.sh: not root: running with the machine's /dev/shm, shared with every JACK client and server" >&2
    elif ! command -v unshare > /dev/null; then
        echo "run-with-display.sh: no unshare command (util-linux): running with the machine's /dev/shm, shared with every JACK client and server" >&2
    elif ! unshare --mount --propagation private true 2> /dev/null; then
        echo "run-with-display.sh: no mount namespace to be had (unshare --mount failed): running with the machine's /dev/shm, shared with every JACK client and server" >&2
    else
        exec env TARNWELL_OWN_SHM=1 unshare --mount --propagation private \
            sh -c 'mount -t tmpfs -o mode=1777 tarnwell-shm /dev/shm \
                || echo "run-with-display.sh: no tmpfs could be mounted on /dev/shm: running with the machine'"'"'s, shared with every JACK client and server" >&2
                exec "$0" "$@"' "$0" "$@"
    fi
fi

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
