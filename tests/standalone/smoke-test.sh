#!/usr/bin/env bash
# Starts the built standalone program (on the virtual display and without sound devices
# that tests/run-with-display.sh provides), checks that its window appears at its place
# and size, then ends it and checks that it quits by itself with exit code 0. Twice:
# once with a close request as a window manager sends it, once with SIGTERM.
set -uo pipefail

program=$1
probe=$2
log=$(mktemp "${TMPDIR:-/tmp}/tarnwell-smoke.XXXXXX")
trap 'rm -f "$log"' EXIT

"$probe" atoms || { echo "FAIL: cannot reach the virtual display"; exit 1; }

pid=
fail()
{
    echo "FAIL: $*"
    echo "--- program output:"
    cat "$log"
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null
    exit 1
}

run_once()
{
    local how=$1
    "$program" > "$log" 2>&1 &
    pid=$!

    local geometry
    geometry=$("$probe" wait Quillet 30) || fail "the window did not appear"
    echo "window geometry: $geometry"
    [ "$geometry" = "100 100 400 292" ] || fail "expected the window at (100, 100), 400 x 292, got: $geometry"
    kill -0 "$pid" 2> /dev/null || fail "the program ended on its own"

    case $how in
        close) "$probe" close Quillet || fail "could not send the close request" ;;
        term) kill -TERM "$pid" ;;
    esac

    # The program quits through its message loop; give it 20 s.
    for _ in $(seq 200); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && fail "the program did not end after the $how request"

    wait "$pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "the program ended with exit code $status after the $how request"
    echo "PASS: window appeared and the program ended cleanly after the $how request"
}

run_once close
run_once term
