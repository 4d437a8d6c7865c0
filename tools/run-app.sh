#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ostrel Tuner; on a private virtual screen when there
# is no display. --help says how.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec python3 "$root/tests/harness/run_app.py" "$@"
