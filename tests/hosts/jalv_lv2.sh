#!/usr/bin/env bash
# Runs the built LV2 plug-in in jalv, a real LV2 host, on a private JACK server: a tone played
# into it must come out unchanged, and with its "mute" control set from jalv's command line it
# must come out silent. jalv's GTK build is used because only it passes a control that is an LV2
# property (as all of ours are) on to the plug-in; it needs a display, so a private Xvfb runs too.
#
# Usage: jalv_lv2.sh PATH_TO_THE_LV2_BUNDLE PLUGIN_URI
# Exit status: 0 passed, 77 skipped (jalv is not installed), anything else failed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
HEADLESS_TAG=jalv
# shellcheck source=SCRIPTDIR/../../tools/headless.sh
source "$root/tools/headless.sh"

bundle=${1:-}
uri=${2:-}
client=ostrel-jalv
player=ostrel-jalv-player
jalv_ports=("$client:audio_in_1" "$client:audio_in_2" "$client:audio_out_1" "$client:audio_out_2")

if [[ ! -d $bundle || ! -f $bundle/manifest.ttl || -z $uri ]]; then
    echo "usage: $0 PATH_TO_THE_LV2_BUNDLE PLUGIN_URI (got '$bundle' and '$uri')" >&2
    exit 2
fi

if ! command -v jalv.gtk3 > /dev/null 2>&1; then
    echo "jalv: SKIPPED: jalv.gtk3 is not installed (the Debian package 'jalv'; tools/install-deps.sh installs it)"
    exit 77
fi

headless_require_tools Xvfb xdpyinfo jackd jack_lsp jack_disconnect ecasound sox python3 perl timeout || exit 2

headless_begin_test 'jalv-*.log' jackd.log 'ecasound-*.log'
stage="setting up"

#==============================================================================
# jalv finds plug-ins through LV2_PATH, which here holds our bundle and nothing else, so an
# installed copy can never stand in for the one just built.
mkdir -p "$work/lv2" && ln -s "$bundle" "$work/lv2/$(basename "$bundle")" || fail "cannot link the bundle"
export LV2_PATH=$work/lv2

# jalv names a control for an LV2 property after the last segment of the property's URI, with
# anything but letters, digits and '_' made '_': <.../ostrel-tuner:mute> is ostrel_tuner_mute.
mute_symbol=$(tr -c 'A-Za-z0-9_\n' '_' <<< "${uri##*/}:mute")

step "starting a private X server and JACK server"
headless_start_xvfb "$work" || fail "Xvfb did not start"
headless_start_jackd "ostrel-jalv-$$-$RANDOM" "$work" || fail "jackd did not start"

# A plucked A2 on the left and a rising glide on the right: a tone a tuner hears, never periodic
# enough to line up at the wrong delay, with a quarter second of silence either side.
sent="$work/sent.wav"
sox -V1 -n -r 48000 -c 2 -b 32 -e floating-point "$sent" \
    synth 2 pluck A2 sine 220:880 gain -6 pad 0.25 0.25 || fail "sox cannot make the tone"

#==============================================================================
jalv_is_wired_to_player()
{
    local listing port
    listing=$(headless_jack_connections_of "$client") || return 1

    for port in "${jalv_ports[@]}"; do
        grep -Fq -- "$port <-> $player:" <<< "$listing" || return 1
    done
}

# play_and_record RECORDED LOG: plays the tone into jalv and records what comes out.
play_and_record()
{
    local recorded=$1 log=$2 pid status

    headless_spawn "$log" ecasound -q -f:f32_le,2,48000 -G:jack,"$player",notransport \
        -a:play -i "$sent" -o "jack_multi,$client:audio_in_1,$client:audio_in_2" \
        -a:rec -i "jack_multi,$client:audio_out_1,$client:audio_out_2" -o "$recorded" \
        -t:3
    pid=$HEADLESS_SPAWNED_PID

    # A silent recording proves nothing unless the player really reached the plug-in.
    if ! headless_wait_until 10 "$pid" jalv_is_wired_to_player; then
        headless_stop_pid "$pid"
        headless_forget_pid "$pid"
        headless_fail "the player's ports were never all connected to jalv's"
        return 1
    fi

    if ! headless_wait_until 15 "" headless_has_exited "$pid"; then
        headless_stop_pid "$pid"
        headless_forget_pid "$pid"
        return 1
    fi

    wait "$pid"
    status=$?
    headless_forget_pid "$pid"
    ((status == 0)) || headless_fail "ecasound exited with status $status"
}

# is_silent RECORDED: muting clears the whole buffer, so every sample must be exactly zero.
is_silent()
{
    python3 - "$here/../e2e" "$1" << 'EOF'
import sys

sys.path.insert(0, sys.argv[1])
from compare_wav import Unusable, read_float_wav

try:
    rate, channels = read_float_wav(sys.argv[2])
except Unusable as error:
    sys.exit(f"jalv: {error}")

if len(channels) != 2 or len(channels[0]) < rate:
    sys.exit(f"jalv: the recording has {len(channels)} channels of {len(channels[0]) if channels else 0} "
             f"frames; expected 2 of at least {rate}")

peaks = [max(abs(sample) for sample in channel) for channel in channels]
print("jalv: the outputs peak at " + ", ".join(f"{peak:.6g}" for peak in peaks))
sys.exit(0 if all(peak == 0.0 for peak in peaks) else 1)
EOF
}

#==============================================================================
# One run a line: its name, the controls given to jalv, and what its output must be.
runs=(
    "unmuted||the tone"
    "muted|$mute_symbol=1|silence"
)

for ((run = 1; run <= ${#runs[@]}; ++run)); do
    IFS='|' read -r name control expected <<< "${runs[run - 1]}"
    stage="run $run, $name"
    log="$work/jalv-$run.log"
    controls=()
    [[ -n $control ]] && controls=(--control="$control")

    step "$stage: starting jalv.gtk3 ${controls[*]}"
    headless_spawn "$log" jalv.gtk3 --generic-ui --jack-name="$client" --exact-jack-name "${controls[@]}" "$uri"
    jalv_pid=$HEADLESS_SPAWNED_PID
    headless_stop_with "$jalv_pid" INT 10

    headless_wait_for_jack_ports 30 "$jalv_pid" "${jalv_ports[@]}" \
        || fail "jalv's ports ${jalv_ports[*]} did not appear (see $log)"

    # Only the player may feed and hear the plug-in.
    while read -r port _ peer; do
        [[ -n $port ]] && timeout 5 jack_disconnect "$port" "$peer"
    done < <(headless_jack_connections_of "$client")

    for ((attempt = 1; ; ++attempt)); do
        recorded="$work/recorded-$run-$attempt.wav"
        jack_log_lines=$(wc -l < "$work/jackd.log")
        step "$stage: playing the tone through the plug-in (attempt $attempt); the output must be $expected"

        play_and_record "$recorded" "$work/ecasound-$run-$attempt.log" || fail "the recording did not complete"
        headless_is_running "$jalv_pid" || fail "jalv exited during the recording (see $log)"

        if [[ $expected == silence ]]; then
            is_silent "$recorded" && break
            fail "the output is not silent with the mute control on (see $recorded)"
        fi

        # Bit for bit: the plug-in adds no latency and leaves the samples alone.
        python3 "$here/../e2e/compare_wav.py" "$sent" "$recorded" --period 256 --max-offset 48000 \
            --min-overlap 48000 --tolerance 0
        compared=$?

        ((compared == 0)) && break
        ((compared == 2)) && fail "the comparison could not be made"

        # Only a client missing its cycle, which costs a block, makes another try fair.
        if ((attempt < 3)) \
            && tail -n "+$((jack_log_lines + 1))" "$work/jackd.log" | grep -Eq 'not finished|[Ee]rror'; then
            step "$stage: JACK reported a client missing its cycle; trying again"
            continue
        fi

        fail "the plug-in's output is not the tone played into it"
    done

    # SIGINT is how jalv is told to quit; a crash in the plug-in's shutdown shows in its status.
    step "$stage: stopping jalv"
    kill -INT "$jalv_pid" 2> /dev/null
    headless_wait_until 15 "" headless_has_exited "$jalv_pid" || fail "jalv was still running 15 s after SIGINT"
    wait "$jalv_pid"
    jalv_status=$?
    headless_forget_pid "$jalv_pid"
    ((jalv_status == 0)) || fail "jalv exited with status $jalv_status (see $log)"

    # jalv confirms each control it set on its standard output, which it flushes when it exits.
    if [[ -n $control ]]; then
        ! grep -q "unknown control" "$log" || fail "jalv does not know the control in '$control' (see $log)"
        grep -Eq "^${control%%=*} = 1\.0+$" "$log" || fail "jalv did not confirm setting '$control' (see $log)"
    fi

    step "$stage: passed"
done

stage="done"
passed=1
step "PASS"
