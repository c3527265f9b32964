#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: unit and host tests,
# the standalone program's interface tests and smoke test (each on a private virtual
# display, which ctest sets up through tests/run-with-display.sh; every interface test
# program runs its tests in a new random order, each test with a fresh HOME; the smoke
# test starts a private JACK server of its own),
# the real-time check, the suite (with the interface tests) under AddressSanitizer +
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer and bounded
# fuzzing runs.
# Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh || exit 1

jobs=$(nproc)
fuzz_seconds=${TARNWELL_FUZZ_SECONDS:-60}
failures=()

step()
{
    local name=$1
    shift
    echo "=== $name"
    if ! "$@"; then
        failures+=("$name")
        echo "=== $name FAILED"
    fi
}

configure_and_build()
{
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs"
}

run_ctest()
{
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs" "$@")
}

# Main build: the library, the VST3, the tests, the benchmark program and the real-time check.
step "build" configure_and_build build-test -DCMAKE_BUILD_TYPE=Release
step "unit and host tests" run_ctest build-test

# Sanitizer builds use -O1 with line tables: quick to build, readable reports.
sanitizer_opt=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG")

# One clang build serves the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
# and the libFuzzer targets (fuzzing instrumentation does not change what the tests check).
sanitized_build()
{
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    CC=clang CXX=clang++ configure_and_build build-asan "${sanitizer_opt[@]}" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DTARNWELL_BUILD_FUZZ=ON -DTARNWELL_FUZZ_SECONDS="$fuzz_seconds" \
        -DTARNWELL_BUILD_PLUGIN=OFF -DTARNWELL_BUILD_BENCH=OFF -DTARNWELL_BUILD_RTSAN=OFF
}
step "build (asan+ubsan, fuzz targets)" sanitized_build
asan_tests()
{
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_ctest build-asan -L 'unit|gui'
}
step "unit and interface tests (asan+ubsan)" asan_tests

# Each fuzz target runs for a bounded time over its seed corpus.
# A 16 MB quarantine rather than ASan's 256 MB: freed memory still waits a long while
# before reuse, but allocations no longer land on memory gone cold (page faults and cache
# misses cost the state target a third of its speed).
fuzz_runs()
{
    ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 run_ctest build-asan -L fuzz
}
step "fuzzing" fuzz_runs

# Concurrency tests under ThreadSanitizer, in a small build of their own.
tsan="-fsanitize=thread -fno-omit-frame-pointer"
step "build (tsan)" configure_and_build build-tsan "${sanitizer_opt[@]}" \
    -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_C_FLAGS="$tsan" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DTARNWELL_CONCURRENCY_ONLY=ON -DTARNWELL_BUILD_PLUGIN=OFF -DTARNWELL_BUILD_RTSAN=OFF
# ThreadSanitizer needs a memory layout without high-entropy address randomisation.
step "concurrency tests (tsan)" env TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    setarch "$(uname -m)" -R bash -c 'cd build-tsan && ctest --output-on-failure -L concurrency'

echo
if [ ${#failures[@]} -gt 0 ]; then
    echo "FAILED steps: ${failures[*]}"
    exit 1
fi
echo "All test steps passed."
