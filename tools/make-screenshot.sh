#!/usr/bin/env bash
# Makes the README's screenshot from the real app (docs/screenshot.png by default); --help says how.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
command -v python3 > /dev/null 2>&1 || { echo "make-screenshot: python3 is missing (tools/install-deps.sh installs it)" >&2; exit 2; }
exec python3 "$root/tests/harness/make_screenshot.py" "$@"
