#!/usr/bin/env bash
# Checks that the standalone app keeps its plug-in state across restarts. On a private X display
# and a private JACK server it starts the app three times with one home folder, closes it each
# time with its title bar's close button, and reads the state it saved with the state tool:
#   1. starting from a state the processor wrote (A = 432 Hz, muted), put in the settings by hand;
#   2. starting from whatever the first run saved;
#   3. starting with the saved state removed, which must give the defaults (A = 440 Hz, unmuted).
# While each run is up, noise is played into the app: its outputs must be silent while it is muted
# and carry the noise when it is not, so the restored "mute" is shown to act, not only to be kept.
#
# Usage: state_persistence.sh PATH_TO_THE_APP PATH_TO_OSTREL_TUNER_STATE
# Needs Xvfb, xdotool, x11-utils, imagemagick, jackd2, ecasound, sox, python3 and perl
# (tools/install-deps.sh installs them). Exit status 0 means the app passed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
HEADLESS_TAG=state
# shellcheck source=SCRIPTDIR/../../tools/headless.sh
source "$root/tools/headless.sh"

app=${1:-}
state_tool=${2:-}
client=$HEADLESS_APP_NAME
player=ostrel-state-player
app_ports=("$client:in_1" "$client:in_2" "$client:out_1" "$client:out_2")

if [[ -z $app || ! -x $app || -z $state_tool || ! -x $state_tool ]]; then
    echo "usage: $0 PATH_TO_THE_APP PATH_TO_OSTREL_TUNER_STATE (got '$app' and '$state_tool';" \
        "both must be executables)" >&2
    exit 2
fi

headless_require_tools Xvfb xdpyinfo xdotool import identify jackd jack_lsp ecasound sox python3 \
    perl timeout || exit 2

headless_begin_test 'app-*.log' jackd.log 'ecasound-*.log'
stage="setting up"

#==============================================================================
# Preparing the settings file before each run

prepare_hand_written_state()
{
    headless_write_jack_settings "$settings" || fail "cannot write $settings"
    headless_set_settings_value "$settings" filterState "$hand_written_value" \
        || fail "cannot put filterState into $settings"
    [[ $(headless_settings_value "$settings" filterState) == "$hand_written_value" ]] \
        || fail "$settings does not hold the filterState just written into it"
}

prepare_nothing()
{
    :
}

prepare_without_state()
{
    headless_remove_settings_value "$settings" filterState || fail "cannot edit $settings"
    ! headless_settings_value "$settings" filterState > /dev/null \
        || fail "filterState is still in $settings after removing it"
    grep -q 'name="audioSetup"' "$settings" || fail "removing filterState lost the audio setup"
}

#==============================================================================
# Running the app

app_ports_are_gone()
{
    local ports
    ports=$(timeout 5 jack_lsp 2> /dev/null) || return 1
    ! grep -Fq -- "$client:" <<< "$ports"
}

# True while the player's ports are connected to all four of the app's.
player_is_wired()
{
    local listing port
    listing=$(headless_jack_connections_of "$client") || return 1

    for port in in_1 in_2 out_1 out_2; do
        grep -Fq -- "$client:$port <-> $player:" <<< "$listing" || return 1
    done
}

# play_and_record RECORDED LOG: plays the noise into the app's inputs and records its outputs.
play_and_record()
{
    local recorded=$1 log=$2 pid

    headless_spawn "$log" ecasound -q -f:f32_le,2,48000 -G:jack,"$player",notransport \
        -a:play -i "$sent" -o "jack_multi,$client:in_1,$client:in_2" \
        -a:rec -i "jack_multi,$client:out_1,$client:out_2" -o "$recorded" \
        -t:4
    pid=$HEADLESS_SPAWNED_PID

    # A silent recording proves nothing unless the player really was wired to the app.
    if ! headless_wait_until 10 "$pid" player_is_wired; then
        headless_stop_pid "$pid"
        headless_forget_pid "$pid"
        headless_fail "the player's ports were never all connected to the app's"
        return 1
    fi

    headless_finish_player "$pid" "$log"
}

# check_recording RECORDED silence|signal
# Muting clears the whole buffer, so "silence" means every sample is exactly zero. "signal" only
# asks for the noise's level on both channels: passing it through unchanged is the other test's.
check_recording()
{
    python3 - "$here" "$1" "$2" << 'EOF'
import sys

sys.path.insert(0, sys.argv[1])
from compare_wav import Unusable, read_float_wav

path, wanted = sys.argv[2], sys.argv[3]

try:
    rate, channels = read_float_wav(path)
except Unusable as error:
    print(f"state: {error}", file=sys.stderr)
    sys.exit(1)

frames = len(channels[0]) if channels else 0

if len(channels) != 2 or frames < rate:
    print(f"state: the recording has {len(channels)} channels of {frames} frames; "
          f"expected 2 of at least {rate}", file=sys.stderr)
    sys.exit(1)

peaks = [max(abs(sample) for sample in channel) for channel in channels]
heard = ", ".join(f"{peak:.6g}" for peak in peaks)

if wanted == "silence" and any(peak != 0.0 for peak in peaks):
    print(f"state: the outputs should be silent but peak at {heard}", file=sys.stderr)
    sys.exit(1)

if wanted == "signal" and any(peak < 0.1 for peak in peaks):
    print(f"state: the outputs should carry the noise but peak at only {heard}", file=sys.stderr)
    sys.exit(1)

print(f"state: the outputs peak at {heard}")
EOF
}

#==============================================================================
# A private display even when DISPLAY is set: the test moves the pointer and clicks, which it
# must never do on a user's own screen.
step "starting a private X server"
headless_start_xvfb "$work" || fail "Xvfb did not start"

step "starting a private JACK server"
headless_start_jackd "ostrel-state-$$-$RANDOM" "$work" || fail "jackd did not start"

home="$work/home"
settings=$(headless_settings_file "$home")

# White noise on the left and pink on the right, a quarter second of silence either side.
sent="$work/sent.wav"
sox -V1 -n -r 48000 -c 2 -b 32 -e floating-point "$sent" \
    synth 2.5 whitenoise pinknoise gain -6 pad 0.25 0.25 || fail "sox cannot make the test signal"

stage="writing the starting state with the state tool"
hand_written_value=$("$state_tool" encode --ref 432 --mute 1 --raw "$work/hand-written.state") \
    || fail "the state tool cannot write a state"

# The tool must read its own state back before its verdicts on the app's can mean anything.
decoded=$("$state_tool" decode --raw "$work/hand-written.state") || fail "the state tool cannot read its raw state"
[[ $decoded == "referenceA=432.0 mute=1" ]] || fail "the state tool reads its raw state back as '$decoded'"
decoded=$("$state_tool" decode --settings-value "$hand_written_value") \
    || fail "the state tool cannot read its settings value"
[[ $decoded == "referenceA=432.0 mute=1" ]] || fail "the state tool reads its settings value back as '$decoded'"

#==============================================================================
# One run a line, in order, all with the same home: what the run starts from, how its settings
# are prepared, the reference A and mute it must save, and what its outputs carry meanwhile.
runs=(
    "a hand-written state|prepare_hand_written_state|432.0|1|silence"
    "the state the app saved last time|prepare_nothing|432.0|1|silence"
    "no saved state|prepare_without_state|440.0|0|signal"
)

for ((run = 1; run <= ${#runs[@]}; ++run)); do
    IFS='|' read -r name prepare reference mute output <<< "${runs[run - 1]}"
    wanted="referenceA=$reference mute=$mute"
    stage="run $run, from $name"
    step "$stage: preparing the settings"
    "$prepare"

    # An instance that failed to close its JACK client would leave ports that look like ours.
    headless_wait_until 15 "" app_ports_are_gone || fail "the app's JACK ports outlived the previous run"

    step "$stage: starting the app"
    headless_spawn_app "$work/app-$run.log" "$home" "$app"
    app_pid=$HEADLESS_SPAWNED_PID

    headless_wait_for_jack_ports 20 "$app_pid" "${app_ports[@]}" \
        || fail "the app's JACK ports did not appear (see $work/app-$run.log)"
    headless_wait_for_window "$client" 20 "$app_pid" || fail "the app's window did not appear"
    window=$HEADLESS_WINDOW_ID
    headless_wait_until 10 "$app_pid" headless_window_is_painted "$window" \
        || fail "the app's window $window stayed blank"
    headless_screenshot "$work/run-$run.png" || fail "cannot take a screenshot"

    step "$stage: playing noise into the app; its outputs must carry $output"
    play_and_record "$work/recorded-$run.wav" "$work/ecasound-$run.log" \
        || fail "the recording of the app's outputs did not complete"
    headless_is_running "$app_pid" || fail "the app exited during the recording (see $work/app-$run.log)"
    check_recording "$work/recorded-$run.wav" "$output" \
        || fail "the app's outputs do not carry $output (see $work/recorded-$run.wav)"

    step "$stage: clicking the window's close button"
    headless_close_app "$window" "$app_pid" "$work/not-closed-$run.png" \
        || fail "the app did not close cleanly (see $work/app-$run.log)"

    settings_copy="$work/settings-after-run-$run.xml"
    cp "$settings" "$settings_copy" || fail "the app left no settings file at $settings"

    saved=$(headless_settings_value "$settings" filterState) || fail "the app saved no filterState (see $settings_copy)"
    decoded=$("$state_tool" decode --settings-value "$saved") \
        || fail "the state tool cannot read the filterState the app saved (see $settings_copy)"
    [[ $decoded == "$wanted" ]] || fail "the app saved '$decoded', not '$wanted' (see $settings_copy)"

    # A blob the processor refuses also decodes to the defaults; only the exact bytes a processor
    # in that state writes rule that out.
    expected=$("$state_tool" encode --ref "$reference" --mute "$mute") \
        || fail "the state tool cannot write the state expected"
    [[ $saved == "$expected" ]] \
        || fail "the app saved a filterState that decodes to '$wanted' but differs from what the" \
            "processor writes for that state: '$saved', not '$expected' (see $settings_copy)"

    step "$stage: the app quit and saved $decoded"
done

stage="done"
passed=1
step "PASS"
