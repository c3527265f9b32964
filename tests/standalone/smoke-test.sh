#!/usr/bin/env bash
# Starts the built standalone program (on the virtual display and without sound devices
# that tests/run-with-display.sh provides), checks that its window appears at its place
# and size, then ends it and checks that it quits by itself: with exit code 0 after a
# close request as a window manager sends it; after SIGTERM, Ctrl+C (SIGINT) and SIGHUP
# (the terminal closing) ended by that signal once it has quit in order (exit status 128 +
# the signal's number); started with hang-ups ignored (nohup), SIGHUP leaves it running.
# Every run checks that nothing of libjack's search for a server reaches the terminal.
# Last, one run on a private JACK server (jackd's dummy driver, started and stopped
# here): the program connects, a sine played through it for a second comes back whole,
# and on SIGTERM it quits, ended by SIGTERM, and its client is gone from the server; with
# the server then stopped (hung), SIGTERM still ends it in a few seconds, and a second
# SIGTERM at once. Started while its server is stopped, the program waits inside libjack
# before its window exists: the first SIGTERM, Ctrl+C or SIGHUP ends it at once.
set -uo pipefail

program=$1
probe=$2
jack_probe=$3
log=$(mktemp "${TMPDIR:-/tmp}/tarnwell-smoke.XXXXXX")
jack_log=$(mktemp "${TMPDIR:-/tmp}/tarnwell-smoke-jackd.XXXXXX")

pid=
jack_pid=
# Waits up to `tenths` tenths of a second for process `pid` to end.
wait_for_end()
{
    local pid=$1 tenths=$2
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2> /dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2> /dev/null
}

stop_jack_server()
{
    if [ -n "$jack_pid" ]; then
        # A server stopped on purpose (below) must go on before it can end; one that a
        # client left in a bad state may take long to end and is killed after 3 s.
        kill -CONT "$jack_pid" 2> /dev/null
        kill -TERM "$jack_pid" 2> /dev/null
        if ! wait_for_end "$jack_pid" 30; then
            kill -KILL "$jack_pid" 2> /dev/null
            wait "$jack_pid" 2> /dev/null
            # A killed server keeps its place in JACK's registry of servers, which holds
            # eight: a server of the same name, started and ended in order, frees it.
            jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy > /dev/null 2>&1 &
            local reclaim=$!
            for _ in $(seq 30); do
                jack_lsp > /dev/null 2>&1 && break
                sleep 0.1
            done
            kill -TERM "$reclaim" 2> /dev/null
            wait_for_end "$reclaim" 30 || kill -KILL "$reclaim" 2> /dev/null
            wait "$reclaim" 2> /dev/null
        fi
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

# Waits up to `seconds` for the program to end by itself; it must end with exit status
# `expected` (0, or 128 + a signal's number for a program that the signal ended).
expect_end_within()
{
    local seconds=$1 expected=$2 what=$3
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2> /dev/null && fail "the program did not end within $seconds s after $what"

    wait "$pid"
    local status=$?
    pid=
    [ "$status" -eq "$expected" ] || fail "the program ended with exit status $status after $what (expected $expected)"
}

# Waits up to 20 s for the program to end by itself; it must end with exit status
# `expected` (default 0).
expect_clean_end()
{
    expect_end_within 20 "${2:-0}" "$1"
}

# The exit status of a program that signal `name` (TERM, INT, HUP) ended: 128 + its number.
status_of_signal()
{
    echo $((128 + $(kill -l "$1")))
}

run_once()
{
    local how=$1
    "$program" > "$log" 2>&1 &
    pid=$!
    wait_for_window

    local expected=0
    case $how in
        close) "$probe" close Quillet || fail "could not send the close request" ;;
        *)
            kill -"$how" "$pid"
            expected=$(status_of_signal "$how")
            ;;
    esac

    expect_clean_end "the $how request" "$expected"
    check_no_jack_noise
    echo "PASS: window appeared and the program ended in order after the $how request (exit status $expected)"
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
    expect_clean_end "SIGTERM (hang-ups ignored)" "$(status_of_signal TERM)"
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

    # Synchronous with a long client timeout: on a busy machine the server waits for a
    # late client instead of dropping its audio.
    start_jack_server --sync --timeout 5000

    "$program" > "$log" 2>&1 &
    pid=$!
    wait_for_window
    wait_for_jack_client

    local ports
    ports=$(jack_ports | tr '\n' ' ')
    [[ "$ports" == *"Quillet:in_1 Quillet:in_2 "* && "$ports" == *"Quillet:out_1 Quillet:out_2 "* ]] \
        || fail "the program did not open a JACK client with two inputs and two outputs (ports: $ports)"
    jack_lsp -c Quillet:out_1 | grep -q "system:playback_1" \
        || fail "the program's first output is not connected to the server's first playback port"

    "$jack_probe" Quillet 1 || fail "the signal did not come back through the program"

    kill -TERM "$pid"
    expect_clean_end "SIGTERM on a JACK server" "$(status_of_signal TERM)"
    check_no_jack_noise
    [ -z "$(jack_ports)" ] || fail "the program's client stayed on the JACK server: $(jack_ports | tr '\n' ' ')"
    echo "PASS: on a JACK server the program connected, passed a sine through, ended cleanly on SIGTERM and left no client behind"

    # The server stops answering (SIGSTOP) while the program is connected: closing its
    # device would wait for ever. SIGTERM still ends the program within a few seconds, by
    # SIGTERM once all it keeps is written; asked a second time, it ends at once.
    stop_jack_server
    run_with_hung_jack_server once 10 143
    run_with_hung_jack_server twice 2 143
    run_started_on_hung_jack_server TERM 143
    run_started_on_hung_jack_server INT 130
    run_started_on_hung_jack_server HUP 129
}

start_jack_server()
{
    # A server name of this run's own, so that no real server (or another test run) is
    # reached, and nothing else reaches this one. run-with-display.sh forbids starting
    # servers on demand (JACK_NO_START_SERVER), so only this jackd ever runs. The
    # arguments are jackd's options.
    export JACK_DEFAULT_SERVER="tarnwell-smoke-$$-$RANDOM"
    jackd --no-realtime "$@" --name "$JACK_DEFAULT_SERVER" \
        -d dummy --rate 48000 --period 512 > "$jack_log" 2>&1 &
    jack_pid=$!

    for _ in $(seq 100); do
        jack_lsp > /dev/null 2>&1 && break
        kill -0 "$jack_pid" 2> /dev/null || fail "jackd ended at start"
        sleep 0.1
    done
    jack_lsp > /dev/null 2>&1 || fail "the JACK server did not start"
}

wait_for_jack_client()
{
    for _ in $(seq 100); do
        [ "$(jack_ports | wc -l)" -ge 4 ] && break
        sleep 0.1
    done
}

# Quits the program with SIGTERM (`once`, or `twice` half a second apart) while its JACK
# server is stopped; it must end within `seconds` with exit status `expected`.
run_with_hung_jack_server()
{
    local how=$1 seconds=$2 expected=$3
    # A server of its own each time: one that was stopped under a client can take long to
    # serve the next. Not synchronous and with a short client timeout, so that once it
    # runs again it drops the client that ended meanwhile at once and can end in order.
    start_jack_server --timeout 500
    "$program" > "$log" 2>&1 &
    pid=$!
    wait_for_window
    wait_for_jack_client
    [ "$(jack_ports | wc -l)" -ge 4 ] || fail "the program did not connect to the JACK server"

    kill -STOP "$jack_pid"
    kill -TERM "$pid"
    if [ "$how" = twice ]; then
        sleep 0.5
        kill -TERM "$pid" 2> /dev/null
    fi
    expect_end_within "$seconds" "$expected" "SIGTERM $how with the JACK server stopped"
    check_no_jack_noise
    stop_jack_server
    echo "PASS: with its JACK server stopped, the program ended within $seconds s on SIGTERM sent $how (exit status $expected)"
}

# Whether the kernel tells where a sleeping process waits (/proc/PID/wchan); some hide it
# and print 0, which is also what a running process reads.
kernel_tells_wchan()
{
    sleep 5 &
    local sleeper=$! where
    for _ in $(seq 50); do
        where=$(cat "/proc/$sleeper/wchan" 2> /dev/null)
        [ -n "$where" ] && [ "$where" != 0 ] && break
        sleep 0.02
    done
    kill "$sleeper" 2> /dev/null
    wait "$sleeper" 2> /dev/null
    [ -n "$where" ] && [ "$where" != 0 ]
}

# Whether the main thread of process `pid` sleeps where a read on a socket or a poll for
# one sleeps (libjack waiting for its server's answer). The kernel names the function it
# sleeps in (/proc/PID/wchan), and the name depends on the kernel's version and build:
# a read sleeps in unix_stream_read_generic or unix_stream_data_wait (or, below them,
# sock_recvmsg or sk_wait_data), a poll in do_poll, do_sys_poll, poll_schedule_timeout,
# ep_poll, do_epoll_wait, do_select or core_sys_select. A compiler's copy of a function
# carries a suffix (poll_schedule_timeout.constprop.0): it is the same wait. A name not
# among these still counts when the kernel shows the main thread inside a system call
# whose first argument is a socket of the program (/proc/PID/syscall; a read, recv or
# recvmsg on it). Its arguments: the wchan as read, and the pid.
waits_on_socket()
{
    local where=${1%%.*} pid=$2 call fd
    case $where in
        unix_stream_read_generic | unix_stream_data_wait | unix_stream_recvmsg | sock_recvmsg | sk_wait_data \
            | do_poll | do_sys_poll | poll_schedule_timeout | ep_poll | do_epoll_wait | do_select | core_sys_select)
            return 0 ;;
    esac
    read -r call fd _ < "/proc/$pid/syscall" 2> /dev/null || return 1
    [[ "$call" =~ ^[0-9]+$ && "$fd" =~ ^0x[0-9a-f]{1,8}$ ]] || return 1
    [[ "$(readlink "/proc/$pid/fd/$((fd))" 2> /dev/null)" == socket:* ]]
}

# Waits up to 30 s until the program answers the termination signals itself (its handler
# is in place, /proc/PID/status "SigCgt") and its main thread waits on a socket (see
# waits_on_socket). Where the kernel hides where a process waits, only the handler is
# waited for, and this is said.
wait_until_waiting_on_jack()
{
    local caught sigterm_bit=$((1 << (15 - 1))) waits tells=1 call
    kernel_tells_wchan || { tells=0; echo "note: the kernel hides /proc/PID/wchan: the wait inside libjack is not checked"; }
    for _ in $(seq 300); do
        kill -0 "$pid" 2> /dev/null || fail "the program ended on its own"
        caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2> /dev/null)
        waits=$(cat "/proc/$pid/wchan" 2> /dev/null)
        if [ -n "$caught" ] && (((0x$caught & sigterm_bit) != 0)); then
            [ "$tells" = 0 ] && return
            waits_on_socket "$waits" "$pid" && return
        fi
        sleep 0.1
    done
    call=$(cat "/proc/$pid/syscall" 2> /dev/null)
    fail "the program did not come to wait on the stopped JACK server (SigCgt ${caught:-?}, wchan ${waits:-?}, syscall ${call:-?})"
}

# Starts the program while its JACK server is stopped (hung): opening the devices waits for
# ever, before the window exists. The first termination signal `how` ends it at once, as
# the signal's default action would (exit status `expected`, 128 + its number): there is
# nothing to write yet.
run_started_on_hung_jack_server()
{
    local how=$1 expected=$2
    start_jack_server --timeout 500
    kill -STOP "$jack_pid"
    "$program" > "$log" 2>&1 &
    pid=$!
    wait_until_waiting_on_jack

    kill -"$how" "$pid"
    expect_end_within 30 "$expected" "SIG$how while it waited on a stopped JACK server before its window existed"
    check_no_jack_noise
    stop_jack_server
    echo "PASS: started on a stopped JACK server, the program ended on the first SIG$how (exit status $expected)"
}

run_once close
run_once TERM
run_once INT
run_once HUP
run_with_hangups_ignored
run_with_jack_server
