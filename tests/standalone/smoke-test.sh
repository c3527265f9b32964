#!/usr/bin/env bash
# Starts the built standalone program (on the virtual display and without sound devices
# that run-on-virtual-display.sh provides), checks that its window appears at its
# place and size, asks it to close as a window manager would, and checks that it ends
# by itself with exit code 0.
set -uo pipefail

program=$1
probe=$2
log=$(mktemp "${TMPDIR:-/tmp}/tarnwell-smoke.XXXXXX")
trap 'rm -f "$log"' EXIT

"$probe" atoms || { echo "FAIL: cannot reach the virtual display"; exit 1; }

"$program" > "$log" 2>&1 &
pid=$!

fail()
{
    echo "FAIL: $*"
    echo "--- program output:"
    cat "$log"
    kill -KILL "$pid" 2> /dev/null
    exit 1
}

geometry=$("$probe" wait Quillet 30) || fail "the window did not appear"
echo "window geometry: $geometry"
[ "$geometry" = "100 100 400 292" ] || fail "expected the window at (100, 100), 400 x 292, got: $geometry"
kill -0 "$pid" 2> /dev/null || fail "the program ended on its own"

"$probe" close Quillet || fail "could not send the close request"

# The program quits through its message loop; give it 20 s.
for _ in $(seq 200); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2> /dev/null && fail "the program did not end after the close request"

wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with exit code $status"
echo "PASS: window appeared and the program ended cleanly"
