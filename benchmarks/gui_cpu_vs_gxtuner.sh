#!/usr/bin/env bash
# The app's CPU beside gxtuner's, both running on one private screen and JACK server; --help says
# more. Usage: benchmarks/gui_cpu_vs_gxtuner.sh PATH_TO_THE_APP [SECONDS]
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PYTHONPATH="$root/tests/harness${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$root/benchmarks/gui_cpu_vs_gxtuner.py" "$@"
