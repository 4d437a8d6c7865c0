#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says, with clang-format 22 on every
# supported release, and fails naming the files that are not. --fix reformats them in place.
# Usage: check-format.sh [--fix]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
clang_format="${CLANG_FORMAT:-clang-format-22}"

if ! command -v "$clang_format" > /dev/null; then
    echo "check-format: $clang_format is missing (Debian: clang-format-22; tools/install-deps.sh installs it)" >&2
    exit 2
fi

mapfile -t files < <(git -C "$root" ls-files --cached --others --exclude-standard -- \
    'plugin/*.cpp' 'plugin/*.h' 'controls/*.cpp' 'controls/*.h' 'tests/*.cpp' 'tests/*.h' \
    'benchmarks/*.cpp' 'benchmarks/*.h' 'tools/*.cpp' 'tools/*.h')

cd "$root"

case "${1:-}" in
    --fix)
        "$clang_format" -i "${files[@]}"
        ;;
    "")
        # One file at a time: clang-format stops at the first file that fails.
        unformatted=()
        for file in "${files[@]}"; do
            "$clang_format" --dry-run -Werror "$file" > /dev/null 2>&1 || unformatted+=("$file")
        done

        if ((${#unformatted[@]})); then
            printf '%s\n' "${unformatted[@]}" >&2
            echo "check-format: ${#unformatted[@]} of ${#files[@]} files are not formatted as .clang-format says;" \
                "tools/check-format.sh --fix formats them" >&2
            exit 1
        fi

        echo "check-format: all ${#files[@]} files formatted"
        ;;
    *)
        echo "Usage: check-format.sh [--fix]" >&2
        exit 2
        ;;
esac
