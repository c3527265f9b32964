#!/usr/bin/env bash
# Runs an interface test program under xvfb-run on a display of its own, with HOME at a
# fresh temporary folder, so that no test touches the real user's files or screen.
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Parallel test programs each search for a free display from a different start.
start=$(( (RANDOM % 400) + 100 ))
HOME="$home" xvfb-run -a -n "$start" -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
