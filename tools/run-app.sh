#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ostrel Tuner; on a private virtual screen when there
# is no display. --help says how.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The rest is Python, which a fresh machine may only have once install-deps.sh has run.
if ! command -v python3 > /dev/null 2>&1; then
    if [[ " $* " == *" --no-build "* ]]; then
        echo "run-app: python3 is missing (tools/install-deps.sh installs it)" >&2
        exit 1
    fi
    "$root/tools/install-deps.sh" || exit 1
fi

exec python3 "$root/tests/harness/run_app.py" "$@"
