#!/usr/bin/env bash
# Checks that the analyser prints, to the last digit, the frequency and confidence columns
# recorded in expected_readings.txt for a fixed set of generated signals. The recording was made
# on Debian 12 (GCC 12, JUCE 7); the same columns must come out on every supported release.
# Usage: same_readings.sh ANALYSER [--write]   (--write records the current answers instead)
set -euo pipefail
export LC_ALL=C

analyser="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
expected="$here/expected_readings.txt"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# file frame frequency_hz confidence, for every frame of every signal
for file in $(python3 "$here/make_test_signals.py" "$work"); do
    "$analyser" "$work/$file" | awk -v file="$file" '{ print file, $1, $3, $4 }'
done > "$work/readings.txt"

if [[ ${2:-} == --write ]]; then
    cp "$work/readings.txt" "$expected"
    echo "wrote $(wc -l < "$expected") readings to $expected"
    exit 0
fi

if ! diff -u "$expected" "$work/readings.txt" > "$work/diff.txt"; then
    echo "FAIL: the analyser's readings differ from $expected:" >&2
    head -40 "$work/diff.txt" >&2
    exit 1
fi
echo "$(wc -l < "$expected") readings match $expected"
