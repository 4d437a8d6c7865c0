#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/tools/install-deps.sh"
"$root/tools/build.sh" -DOSTREL_WARNINGS_AS_ERRORS=ON
ctest --test-dir "$root/build" --output-on-failure --timeout 600
