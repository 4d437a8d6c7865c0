#!/usr/bin/env bash
# Makes the README's screenshot from the real app (docs/screenshot.png by default); --help says how.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec python3 "$root/tests/harness/make_screenshot.py" "$@"
