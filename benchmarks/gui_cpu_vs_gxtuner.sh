#!/usr/bin/env bash
# What the tuners cost as a user runs them: the built standalone app and Debian's gxtuner side by
# side on one private Xvfb screen and one private JACK server (dummy backend, 48 kHz, 256
# frames). Prints each process's CPU over a window of SECONDS (25 by default), first with the
# inputs silent and then with a steady 440 Hz tone played into both, the ratio of the two, and
# where the app's time goes thread by thread, with the X server's share.
#
# Usage: benchmarks/gui_cpu_vs_gxtuner.sh PATH_TO_THE_APP [SECONDS]
# Needs what the end-to-end tests need (tools/install-deps.sh) and gxtuner, which only this
# script uses: sudo apt-get install gxtuner
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
HEADLESS_TAG=cpu
# shellcheck source=SCRIPTDIR/../tools/headless.sh
source "$root/tools/headless.sh"

app=${1:-}
seconds=${2:-25}

if [[ -z $app || ! -x $app ]]; then
    echo "usage: $0 PATH_TO_THE_APP [SECONDS] (got '${app}', which is not an executable)" >&2
    exit 2
fi

if ! command -v gxtuner > /dev/null 2>&1; then
    echo "cpu: gxtuner is the yardstick here and is not installed: sudo apt-get install gxtuner" >&2
    exit 2
fi

headless_require_tools Xvfb xdpyinfo xdotool jackd jack_lsp jack_connect ecasound sox python3 perl timeout || exit 2

headless_begin_test app.log gxtuner.log jackd.log ecasound.log

ticks_per_second=$(getconf CLK_TCK)

# Prints "TID NAME TICKS" for every thread of PID, the name in quotes since it may hold spaces.
thread_ticks()
{
    local pid=$1 task stat name rest fields

    for task in /proc/"$pid"/task/*; do
        read -r stat 2> /dev/null < "$task/stat" || continue
        name=${stat#*(}
        name=${name%)*}
        rest=${stat##*) }
        read -r -a fields <<< "$rest"
        # utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        printf '%s "%s" %d\n' "${task##*/}" "$name" $((fields[11] + fields[12]))
    done
}

process_ticks()
{
    local stat rest fields
    read -r stat < "/proc/$1/stat" || return 1
    rest=${stat##*) }
    read -r -a fields <<< "$rest"
    printf '%d\n' $((fields[11] + fields[12]))
}

# measure LABEL: CPU of the app, gxtuner and Xvfb over the window, and the app's threads.
measure()
{
    local label=$1 app_before gx_before x_before app_after gx_after x_after
    local app_threads_before app_threads_after

    app_before=$(process_ticks "$app_pid")
    gx_before=$(process_ticks "$gx_pid")
    x_before=$(process_ticks "$HEADLESS_XVFB_PID")
    app_threads_before=$(thread_ticks "$app_pid")
    sleep "$seconds"
    app_after=$(process_ticks "$app_pid")
    gx_after=$(process_ticks "$gx_pid")
    x_after=$(process_ticks "$HEADLESS_XVFB_PID")
    app_threads_after=$(thread_ticks "$app_pid")

    python3 - "$label" "$seconds" "$ticks_per_second" "$((app_after - app_before))" "$((gx_after - gx_before))" \
        "$((x_after - x_before))" "$app_threads_before" "$app_threads_after" << 'PYTHON'
import shlex
import sys

label, seconds, hz = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
app, gx, xserver = (int(value) for value in sys.argv[4:7])

def percent(ticks):
    return 100.0 * ticks / hz / seconds

def threads(listing):
    found = {}
    for line in listing.splitlines():
        tid, name, ticks = shlex.split(line)
        found[tid] = (name, int(ticks))
    return found

before, after = threads(sys.argv[7]), threads(sys.argv[8])
ratio = f"{app / gx:.2f}" if gx > 0 else ("1.00" if app == 0 else "inf")

print(f"{label}: Ostrel Tuner {percent(app):.2f} %, gxtuner {percent(gx):.2f} %, ratio {ratio}"
      f" (X server {percent(xserver):.2f} % for both; % of one core over {seconds:g} s)")

for tid, (name, ticks) in sorted(after.items(), key=lambda item: -(item[1][1] - before.get(item[0], ("", 0))[1])):
    used = ticks - before.get(tid, ("", 0))[1]
    print(f"    thread {tid:>7} {name:<16} {percent(used):6.2f} %")
PYTHON
}

#==============================================================================
step "starting a private X server and JACK server"
headless_start_xvfb "$work" || fail "Xvfb did not start"
headless_start_jackd "ostrel-cpu-$$-$RANDOM" "$work" || fail "jackd did not start"

home="$work/home"
headless_write_jack_settings "$(headless_settings_file "$home")" || fail "cannot write the app's settings"

step "starting $app and gxtuner"
headless_spawn_app "$work/app.log" "$home" "$app"
app_pid=$HEADLESS_SPAWNED_PID
headless_spawn "$work/gxtuner.log" env HOME="$home" gxtuner
gx_pid=$HEADLESS_SPAWNED_PID

headless_wait_for_window "$HEADLESS_APP_NAME" 30 "$app_pid" || fail "the app's window did not appear"
headless_wait_until 30 "$gx_pid" eval 'timeout 5 jack_lsp 2> /dev/null | grep -q "^gxtuner:"' \
    || fail "gxtuner did not register with JACK"
gx_input=$(timeout 5 jack_lsp 2> /dev/null | grep '^gxtuner:' | grep -i 'in' | head -n 1)
[[ -n $gx_input ]] || fail "gxtuner has no input port"

# Both settle (fonts, first paints) before anything is counted.
sleep 3

step "measuring ${seconds} s with the inputs silent"
measure "silent"

step "measuring ${seconds} s with a 440 Hz tone"
headless_make_tone "$work/tone.wav" 440 $((seconds + 15)) || fail "cannot make the tone"
headless_play_into_app "$work/tone.wav" "$work/ecasound.log" "$app_pid" || fail "cannot play into the app"
timeout 5 jack_connect ostrel-tone:out_1 "$gx_input" || fail "cannot connect the tone to gxtuner"
sleep 3
measure "440 Hz"

headless_stop_playing
passed=1
