#!/usr/bin/env bash
# Drives the built standalone app from outside, as a user would: on a private X display and a
# private JACK server it plays a known stereo signal into the app's inputs, records its outputs
# and checks they are the same signal; then it closes the app with its title bar's close button
# and checks the settings the app saved.
#
# Usage: standalone_end_to_end.sh PATH_TO_THE_APP
# Needs Xvfb, xdotool, x11-utils, imagemagick, jackd2, ecasound, sox, python3 and perl
# (tools/install-deps.sh installs them). Exit status 0 means the app passed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
HEADLESS_TAG=e2e
# shellcheck source=SCRIPTDIR/../../tools/headless.sh
source "$root/tools/headless.sh"

app=${1:-}
client=$HEADLESS_APP_NAME

if [[ -z $app || ! -x $app ]]; then
    echo "usage: $0 PATH_TO_THE_APP (got '${app}', which is not an executable)" >&2
    exit 2
fi

headless_require_tools Xvfb xdpyinfo xdotool import identify jackd jack_lsp jack_disconnect \
    ecasound sox python3 perl timeout || exit 2

headless_begin_test app.log jackd.log ecasound.log

#==============================================================================
# A private display even when DISPLAY is set: the test moves the pointer and clicks, which it
# must never do on a user's own screen.
step "starting a private X server"
headless_start_xvfb "$work" || fail "Xvfb did not start"

step "starting a private JACK server"
headless_start_jackd "ostrel-e2e-$$-$RANDOM" "$work" || fail "jackd did not start"

home="$work/home"
settings=$(headless_settings_file "$home")
headless_write_jack_settings "$settings" || fail "cannot write $settings"

step "starting $app"
headless_spawn_app "$work/app.log" "$home" "$app"
app_pid=$HEADLESS_SPAWNED_PID

if ! headless_wait_for_jack_ports 20 "$app_pid" "$client:in_1" "$client:in_2" "$client:out_1" "$client:out_2"; then
    ports=$(timeout 5 jack_lsp 2> /dev/null)
    printf '%s\n' "JACK's ports:" "$ports" >&2

    # JUCE names its JACK client after JUCE_JACK_CLIENT_NAME where juce_audio_devices is
    # compiled, and falls back to "JUCEJack".
    if grep -q '^JUCEJack:' <<< "$ports"; then
        echo "e2e: the app registered with JACK as 'JUCEJack', not '$client':" \
            "JUCE_JACK_CLIENT_NAME is not set where juce_audio_devices is compiled" >&2
    fi

    fail "the app's JACK ports '$client:in_1', in_2, out_1 and out_2 did not appear (see $work/app.log)"
fi

# JUCE connects the ports it opened on the "system" device; seeing all four shows the saved
# setup was read. They are cut so that only the test feeds and hears the app.
auto_connections=(
    "system:capture_1" "$client:in_1"
    "system:capture_2" "$client:in_2"
    "$client:out_1" "system:playback_1"
    "$client:out_2" "system:playback_2"
)

has_auto_connections()
{
    local listing i
    listing=$(headless_jack_connections_of "$client") || return 1

    for ((i = 0; i < ${#auto_connections[@]}; i += 2)); do
        grep -Fxq -- "${auto_connections[i + 1]} <-> ${auto_connections[i]}" <<< "$listing" \
            || grep -Fxq -- "${auto_connections[i]} <-> ${auto_connections[i + 1]}" <<< "$listing" \
            || return 1
    done
}

headless_wait_until 10 "$app_pid" has_auto_connections \
    || fail "the app did not connect its ports to JACK's system ports as its settings ask"

for ((i = 0; i < ${#auto_connections[@]}; i += 2)); do
    timeout 5 jack_disconnect "${auto_connections[i]}" "${auto_connections[i + 1]}" \
        || fail "cannot disconnect ${auto_connections[i]} from ${auto_connections[i + 1]}"
done

left=$(headless_jack_connections_of "$client")
[[ -z $left ]] || fail "the app's ports are still connected after disconnecting them: $left"
step "the app's JACK ports are up and disconnected from the system ports"

headless_wait_for_window "$client" 20 "$app_pid" || fail "the app's window did not appear"
window=$HEADLESS_WINDOW_ID
headless_wait_until 10 "$app_pid" headless_window_is_painted "$window" \
    || fail "the app's window $window stayed blank"
headless_screenshot "$work/running.png" || fail "cannot take a screenshot"
step "the window is up (id $window, screenshot $work/running.png)"

#==============================================================================
# A quarter second of silence either side keeps JACK's and ecasound's start-up blocks out of
# the signal; white noise on the left and pink on the right shows a swap or a copied channel.
sent="$work/sent.wav"
sox -V1 -n -r 48000 -c 2 -b 32 -e floating-point "$sent" \
    synth 2 whitenoise pinknoise gain -6 pad 0.25 0.25 || fail "sox cannot make the test signal"

capture()
{
    local recorded=$1
    timeout 5 jack_lsp > /dev/null 2>&1 || return 1

    headless_spawn "$work/ecasound.log" ecasound -q -f:f32_le,2,48000 \
        -G:jack,ostrel-e2e,notransport \
        -a:play -i "$sent" -o "jack_multi,$client:in_1,$client:in_2" \
        -a:rec -i "jack_multi,$client:out_1,$client:out_2" -o "$recorded" \
        -t:3
    headless_finish_player "$HEADLESS_SPAWNED_PID" "$work/ecasound.log"
}

max_attempts=3

for ((attempt = 1; ; ++attempt)); do
    recorded="$work/recorded-$attempt.wav"
    jack_log_lines=$(wc -l < "$work/jackd.log")
    step "playing the signal into the app and recording its outputs (attempt $attempt)"

    capture "$recorded" || fail "the recording did not complete"
    headless_is_running "$app_pid" || fail "the app exited during the recording (see $work/app.log)"

    python3 "$here/compare_wav.py" "$sent" "$recorded" --period 256 --max-offset 48000 \
        --min-overlap 48000 --tolerance 1e-6
    compared=$?

    ((compared == 0)) && break
    ((compared == 2)) && fail "the comparison could not be made"

    # A client that misses its cycle can cost a block; only then is another try fair, and a
    # fault in the app fails every try. The dummy driver's own "XRun = N usec" lines only mean
    # a cycle started late, which loses nothing when the graph runs synchronously.
    if ((attempt < max_attempts)) \
        && tail -n "+$((jack_log_lines + 1))" "$work/jackd.log" | grep -Eq 'not finished|[Ee]rror'; then
        step "JACK reported a client missing its cycle during that recording; trying again"
        continue
    fi

    fail "the app's outputs are not its inputs"
done

step "the app passed the signal through unchanged"

#==============================================================================
headless_window_geometry "$window" || fail "cannot read the window's geometry"
window_x=$X
window_y=$Y

step "clicking the close button of the window at ($window_x, $window_y), ${WIDTH}x${HEIGHT}"
headless_close_app "$window" "$app_pid" "$work/not-closed.png" || fail "the app did not close cleanly (see $work/app.log)"
step "the app quit"

python3 - "$settings" "$window_x" "$window_y" << 'EOF' || fail "the settings the app saved are wrong: $settings"
import sys
import xml.etree.ElementTree as ElementTree

path, window_x, window_y = sys.argv[1], sys.argv[2], sys.argv[3]
values = {}

# A PropertiesFile keeps a value that is XML as a child element, anything else in "val".
for value in ElementTree.parse(path).getroot().iter("VALUE"):
    children = list(value)
    values[value.get("name")] = children[0] if children else value.get("val")

problems = [f"no {key}" for key in ("audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY")
            if key not in values]

if values.get("shouldMuteInput", "0") != "0":
    problems.append(f"shouldMuteInput is {values['shouldMuteInput']}, not 0")

setup = values.get("audioSetup")

if isinstance(setup, str):
    setup = ElementTree.fromstring(setup)

if setup is not None:
    expected = {"deviceType": "JACK", "audioInputDeviceName": "system", "audioOutputDeviceName": "system"}

    for attribute, wanted in expected.items():
        if setup.get(attribute) != wanted:
            problems.append(f"audioSetup has {attribute}={setup.get(attribute)!r}, not {wanted!r}")

for key, wanted in (("windowX", window_x), ("windowY", window_y)):
    if key in values and values[key] != wanted:
        problems.append(f"{key} is {values[key]}, but the window was at {wanted}")

for problem in problems:
    print(f"e2e: settings: {problem}", file=sys.stderr)

sys.exit(1 if problems else 0)
EOF

step "the saved settings hold the JACK setup, the unmuted input and the window's position"
passed=1
step "PASS"
