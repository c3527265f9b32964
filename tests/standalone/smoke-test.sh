#!/usr/bin/env bash
# Starts the built standalone program (on the virtual display and without sound devices
# that tests/run-with-display.sh provides), checks that its window appears at its place
# and size, then ends it and checks that it quits by itself with exit code 0: after a
# close request as a window manager sends it, SIGTERM, Ctrl+C (SIGINT) and SIGHUP (the
# terminal closing); started with hang-ups ignored (nohup), SIGHUP leaves it running.
# Every run checks that nothing of libjack's search for a server reaches the terminal.
# Last, one run on a private JACK server (jackd's dummy driver, started and stopped
# here): the program connects, a sine played through it for a second comes back whole,
# and on SIGTERM it quits with exit code 0 and its client is gone from the server.
set -uo pipefail

program=$1
probe=$2
jack_probe=$3
log=$(mktemp "${TMPDIR:-/tmp}/tarnwell-smoke.XXXXXX")
jack_log=$(mktemp "${TMPDIR:-/tmp}/tarnwell-smoke-jackd.XXXXXX")

pid=
jack_pid=
stop_jack_server()
{
    if [ -n "$jack_pid" ]; then
        kill -TERM "$jack_pid" 2> /dev/null
        wait "$jack_pid" 2> /dev/null
        jack_pid=
    fi
}
trap 'stop_jack_server; rm -f "$log" "$jack_log"' EXIT

"$probe" atoms || { echo "FAIL: cannot reach the virtual display"; exit 1; }

fail()
{
    echo "FAIL: $*"
    echo "--- program output:"
    cat "$log"
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null
    if [ -n "$jack_pid" ]; then
        echo "--- jackd output:"
        cat "$jack_log"
    fi
    exit 1
}

# What libjack prints through its default handlers while a client looks for a server.
check_no_jack_noise()
{
    if grep -E -i "jack|cannot connect to server" "$log"; then
        fail "libjack's messages reached the program's output (above)"
    fi
}

wait_for_window()
{
    local geometry
    geometry=$("$probe" wait Quillet 30) || fail "the window did not appear"
    [ "$geometry" = "100 100 400 292" ] || fail "expected the window at (100, 100), 400 x 292, got: $geometry"
    kill -0 "$pid" 2> /dev/null || fail "the program ended on its own"
}

# Waits up to 20 s for the program to end by itself; it must end with exit code 0.
expect_clean_end()
{
    local what=$1
    for _ in $(seq 200); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && fail "the program did not end after $what"

    wait "$pid"
    local status=$?
    pid=
    [ "$status" -eq 0 ] || fail "the program ended with exit code $status after $what"
}

run_once()
{
    local how=$1
    "$program" > "$log" 2>&1 &
    pid=$!
    wait_for_window

    case $how in
        close) "$probe" close Quillet || fail "could not send the close request" ;;
        *) kill -"$how" "$pid" ;;
    esac

    expect_clean_end "the $how request"
    check_no_jack_noise
    echo "PASS: window appeared and the program ended cleanly after the $how request"
}

# Started the way nohup starts a program: hang-ups ignored. Closing the terminal is then
# meant to leave it running.
run_with_hangups_ignored()
{
    (trap '' HUP && exec "$program") > "$log" 2>&1 &
    pid=$!
    wait_for_window

    kill -HUP "$pid"
    sleep 0.5
    kill -0 "$pid" 2> /dev/null || fail "started with hang-ups ignored, the program ended on SIGHUP"

    kill -TERM "$pid"
    expect_clean_end "SIGTERM (hang-ups ignored)"
    check_no_jack_noise
    echo "PASS: started with hang-ups ignored, the program kept running on SIGHUP and ended cleanly on SIGTERM"
}

# The ports of the program's JACK client ("Quillet", its JUCE plug-in name).
jack_ports()
{
    jack_lsp 2> /dev/null | grep "^Quillet:"
}

run_with_jack_server()
{
    if ! command -v jackd > /dev/null || ! command -v jack_lsp > /dev/null; then
        echo "SKIP: the run on a JACK server: jackd and jack_lsp are missing (Debian package jackd2)"
        return
    fi

    # A server name of this run's own, so that no real server (or another test run) is
    # reached, and nothing else reaches this one. run-with-display.sh forbids starting
    # servers on demand (JACK_NO_START_SERVER), so only this jackd ever runs. Synchronous
    # with a long client timeout: on a busy machine the server waits for a late client
    # instead of dropping its audio.
    export JACK_DEFAULT_SERVER="tarnwell-smoke-$$-$RANDOM"
    jackd --no-realtime --sync --name "$JACK_DEFAULT_SERVER" --timeout 5000 \
        -d dummy --rate 48000 --period 512 > "$jack_log" 2>&1 &
    jack_pid=$!

    for _ in $(seq 100); do
        jack_lsp > /dev/null 2>&1 && break
        kill -0 "$jack_pid" 2> /dev/null || fail "jackd ended at start"
        sleep 0.1
    done
    jack_lsp > /dev/null 2>&1 || fail "the JACK server did not start"

    "$program" > "$log" 2>&1 &
    pid=$!
    wait_for_window

    for _ in $(seq 100); do
        [ "$(jack_ports | wc -l)" -ge 4 ] && break
        sleep 0.1
    done
    local ports
    ports=$(jack_ports | tr '\n' ' ')
    [[ "$ports" == *"Quillet:in_1 Quillet:in_2 "* && "$ports" == *"Quillet:out_1 Quillet:out_2 "* ]] \
        || fail "the program did not open a JACK client with two inputs and two outputs (ports: $ports)"
    jack_lsp -c Quillet:out_1 | grep -q "system:playback_1" \
        || fail "the program's first output is not connected to the server's first playback port"

    "$jack_probe" Quillet 1 || fail "the signal did not come back through the program"

    kill -TERM "$pid"
    expect_clean_end "SIGTERM on a JACK server"
    check_no_jack_noise
    [ -z "$(jack_ports)" ] || fail "the program's client stayed on the JACK server: $(jack_ports | tr '\n' ' ')"

    stop_jack_server
    echo "PASS: on a JACK server the program connected, passed a sine through, ended cleanly on SIGTERM and left no client behind"
}

run_once close
run_once TERM
run_once INT
run_once HUP
run_with_hangups_ignored
run_with_jack_server
