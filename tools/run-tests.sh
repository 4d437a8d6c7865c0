#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the normal build's suites and the
# end-to-end tests of the real app, then the real-time tests under ThreadSanitizer and clang's
# RealtimeSanitizer, and a bounded fuzz run of the state loader. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/tools/install-deps.sh"

# Unformatted C++ fails the run before anything is built.
echo "=== Checking the C++ formatting ==="
"$root/tools/check-format.sh"

total_passed=0
total_failed=0
failed_trees=()

# run_ctest NAME BUILD_DIR: runs one tree's tests and adds its counts to the totals.
run_ctest() {
    local name="$1" dir="$2" log
    log="$(mktemp)"
    echo "=== $name tests ==="
    if ctest --test-dir "$dir" --output-on-failure --timeout 900 2>&1 | tee "$log"; then :; fi
    local summary passed failed
    summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
    # A test skips only when something it needs is missing, which install-deps.sh should have
    # installed: here that is a failure too.
    local skipped
    skipped="$(grep -c -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)"
    rm -f "$log"
    if [[ -z "$summary" ]]; then
        echo "$name: ctest ran no tests"
        failed_trees+=("$name")
        return
    fi
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
    passed=$(( $(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary") - failed ))
    if ((skipped)); then
        echo "$name: $skipped tests skipped"
        failed=$((failed + skipped))
        passed=$((passed - skipped))
    fi
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    ((failed == 0)) || failed_trees+=("$name")
}

echo "=== Building (Release) ==="
"$root/tools/build.sh" -DOSTREL_WARNINGS_AS_ERRORS=ON
run_ctest "Release" "$root/build"

echo "=== Building the ThreadSanitizer tree ==="
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZER=thread
cmake --build "$root/build-tsan" --parallel "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest "ThreadSanitizer" "$root/build-tsan"

echo "=== Building the RealtimeSanitizer tree ==="
CC=clang-22 CXX=clang++-22 cmake -S "$root" -B "$root/build-rtsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREL_SANITIZER=realtime
cmake --build "$root/build-rtsan" --parallel "$jobs"
RTSAN_OPTIONS="halt_on_error=1" run_ctest "RealtimeSanitizer" "$root/build-rtsan"

echo "=== Building the fuzz tree (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) ==="
CC=clang-22 CXX=clang++-22 cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSTREL_SANITIZER=fuzz
cmake --build "$root/build-fuzz" --parallel "$jobs"
run_ctest "Fuzz" "$root/build-fuzz"

echo
if ((${#failed_trees[@]})); then
    echo "Failed: ${failed_trees[*]}"
fi
echo "Total: $total_passed passed, $total_failed failed"
((${#failed_trees[@]} == 0))
