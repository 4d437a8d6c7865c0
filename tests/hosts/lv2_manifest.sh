#!/usr/bin/env bash
# Reads the built LV2 bundle with lilv, the library most LV2 hosts use, and checks that it holds
# exactly one plug-in, under our URI, with our name and a binary inside the bundle. The framework
# writes the manifest from the built binary, so a binary built with the wrong URI (Debian's JUCE
# falls back to the product name) shows here.
#
# Usage: lv2_manifest.sh PATH_TO_THE_LV2_BUNDLE PLUGIN_URI
set -uo pipefail

bundle=${1:-}
uri=${2:-}

if [[ ! -d $bundle || -z $uri ]]; then
    echo "usage: $0 PATH_TO_THE_LV2_BUNDLE PLUGIN_URI (got '$bundle' and '$uri')" >&2
    exit 2
fi

for tool in lv2ls lv2info python3; do
    command -v "$tool" > /dev/null 2>&1 || {
        echo "lv2: FAIL: $tool is missing (tools/install-deps.sh installs lilv-utils and python3)" >&2
        exit 2
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-lv2.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# lilv reads only LV2_PATH when it is set: here, a folder holding our bundle alone.
ln -s "$bundle" "$work/$(basename "$bundle")" || exit 2
export LV2_PATH=$work

listed=$(timeout 30 lv2ls) || {
    echo "lv2: FAIL: lv2ls cannot read $bundle" >&2
    exit 1
}

if [[ $listed != "$uri" ]]; then
    printf 'lv2: FAIL: the bundle declares these plug-ins:\n%s\nbut only <%s> was expected\n' "$listed" "$uri" >&2
    exit 1
fi

info=$(timeout 30 lv2info "$uri") || {
    echo "lv2: FAIL: lv2info cannot describe <$uri>" >&2
    exit 1
}

python3 - "$uri" "$work/$(basename "$bundle")" "$info" << 'EOF'
import os
import sys
import urllib.parse
import urllib.request

uri, bundle, info = sys.argv[1], sys.argv[2], sys.argv[3]
fields = {}

for line in info.splitlines():
    key, colon, value = line.strip().partition(":")
    if colon and key and key not in fields:
        fields[key] = value.strip()

problems = []

for key, wanted in (("Name", "Ostrel Tuner"), ("Author", "Tarvik")):
    if fields.get(key) != wanted:
        problems.append(f"{key} is {fields.get(key)!r}, not {wanted!r}")

binary = urllib.request.url2pathname(urllib.parse.urlparse(fields.get("Binary", "")).path)

if os.path.dirname(binary) != bundle or not os.path.isfile(binary):
    problems.append(f"the binary {fields.get('Binary')!r} is not a file inside {bundle}")

if f"{uri}:UI" not in info:
    problems.append(f"no editor under <{uri}:UI>")

for problem in problems:
    print(f"lv2: FAIL: {problem}", file=sys.stderr)

if problems:
    sys.exit(1)

print(f"lv2: the bundle holds <{uri}>, '{fields['Name']}' by {fields['Author']}, binary {os.path.basename(binary)}")
EOF
