#!/usr/bin/env bash
# Puts the built VST3 and LV2 plug-ins into Ardour (7 on Debian 12, 8 on Debian 13) as Debian
# packages it, with no screen and no
# sound card: Ardour's VST3 scanner must accept the VST3 bundle, and a headless Lua session
# (ardour_session.lua) must load both formats onto a track and roll the transport.
#
# Usage: ardour_session.sh PATH_TO_THE_VST3_BUNDLE PATH_TO_THE_LV2_BUNDLE PLUGIN_URI
# Exit status: 0 passed, 77 skipped (Ardour is not installed), anything else failed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
HEADLESS_TAG=ardour
# shellcheck source=SCRIPTDIR/../../tools/headless.sh
source "$root/tools/headless.sh"

vst3_bundle=${1:-}
lv2_bundle=${2:-}
uri=${3:-}
# Debian names Ardour's programs and folders by its major version; take the newest installed.
ardour=""
for candidate in /usr/lib/ardour[0-9]*; do
    [[ -d $candidate ]] || continue
    candidate=${candidate##*/}
    [[ $candidate =~ ^ardour[0-9]+$ ]] || continue
    if [[ -z $ardour || ${candidate#ardour} -gt ${ardour#ardour} ]]; then
        ardour=$candidate
    fi
done
ardour=${ardour:-ardour}
ardour_lib=/usr/lib/$ardour
scanner=$ardour_lib/ardour-vst3-scanner

if [[ ! -d $vst3_bundle || ! -d $lv2_bundle || -z $uri ]]; then
    echo "usage: $0 PATH_TO_THE_VST3_BUNDLE PATH_TO_THE_LV2_BUNDLE PLUGIN_URI" \
        "(got '$vst3_bundle', '$lv2_bundle' and '$uri')" >&2
    exit 2
fi

if ! command -v "$ardour-lua" > /dev/null 2>&1 || [[ ! -x $scanner ]]; then
    echo "ardour: SKIPPED: Ardour is not installed (the Debian package 'ardour';" \
        "tools/install-deps.sh installs it)"
    exit 77
fi

headless_require_tools python3 perl timeout || exit 2

headless_begin_test scanner.log session.log
stage="setting up"

# run_bounded SECONDS LOG COMMAND [ARG...]: runs COMMAND to completion within SECONDS, stopping
# it by its PID otherwise, and returns its exit status.
run_bounded()
{
    local seconds=$1 log=$2 pid
    shift 2

    headless_spawn "$log" "$@"
    pid=$HEADLESS_SPAWNED_PID

    if ! headless_wait_until "$seconds" "" headless_has_exited "$pid"; then
        headless_stop_pid "$pid"
        headless_forget_pid "$pid"
        headless_fail "'$*' did not finish within ${seconds}s"
        return 124
    fi

    wait "$pid"
    local status=$?
    headless_forget_pid "$pid"
    return "$status"
}

#==============================================================================
# A home of its own: Ardour keeps its settings and its plug-in cache there, and finds VST3
# plug-ins in ~/.vst3. LV2_PATH holds only our bundle (Ardour adds its own plug-ins to it).
home="$work/home"
mkdir -p "$home/.vst3" "$work/lv2" || fail "cannot make $home"
vst3_link="$home/.vst3/$(basename "$vst3_bundle")"
ln -s "$vst3_bundle" "$vst3_link" && ln -s "$lv2_bundle" "$work/lv2/$(basename "$lv2_bundle")" \
    || fail "cannot link the bundles"

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share
export LV2_PATH=$work/lv2
unset DISPLAY

#==============================================================================
stage="scanning the VST3 bundle"
step "$stage with $scanner"
run_bounded 60 "$work/scanner.log" env LD_LIBRARY_PATH="$ardour_lib" "$scanner" --force "$vst3_link"
status=$?
((status == 0)) || fail "Ardour's VST3 scanner rejected the bundle (exit status $status)"

# The scanner writes what it found to Ardour's cache, where the session looks it up.
cache=$(grep -lF "bundle=\"$vst3_link\"" "$XDG_CACHE_HOME/$ardour"/vst/*.v3i 2> /dev/null | head -n 1)
[[ -n $cache ]] || fail "the scanner left no cache entry for the bundle in $XDG_CACHE_HOME/$ardour/vst"

vst3_uid=$(python3 - "$cache" << 'EOF'
import sys
import xml.etree.ElementTree as ElementTree

infos = ElementTree.parse(sys.argv[1]).getroot().findall("VST3Info")
expected = {"name": "Ostrel Tuner", "vendor": "Tarvik", "n_inputs": "2", "n_outputs": "2",
            "n_midi_inputs": "0", "n_midi_outputs": "0"}

if len(infos) != 1:
    sys.exit(f"ardour: the scanner found {len(infos)} plug-ins in the bundle, not 1")

info = infos[0]
problems = [f"{key}={info.get(key)!r}, not {wanted!r}" for key, wanted in expected.items() if info.get(key) != wanted]

if "Fx" not in (info.get("category") or "").split("|"):
    problems.append(f"category={info.get('category')!r} has no 'Fx'")

if problems:
    sys.exit("ardour: the scanner saw " + "; ".join(problems))

print(info.get("uid"))
EOF
) || fail "the scanner's entry for the bundle is wrong (see $cache)"

step "the scanner accepted the bundle: VST3 class $vst3_uid"

#==============================================================================
stage="running the Lua session"
step "$stage ($ardour-lua, dummy backend)"
run_bounded 180 "$work/session.log" "$ardour-lua" "$here/ardour_session.lua" \
    "$work/session" "$vst3_uid" "$uri" "$vst3_link"
status=$?
grep '^ostrel: ' "$work/session.log"

((status == 0)) || fail "$ardour-lua exited with status $status"
[[ $(grep '^ostrel: ' "$work/session.log" | tail -n 1) == "ostrel: PASS" ]] \
    || fail "the session script did not pass (see $work/session.log)"

stage="done"
passed=1
step "PASS"
