#!/usr/bin/env bash
# Installs what is needed, builds, and starts Ostrel Tuner.
#
# Usage: tools/run-app.sh [--screenshot-only] [--screenshot FILE] [--no-build]
#
#   --screenshot-only  start the app on a private virtual screen, play it a 440 Hz test tone,
#                      save a screenshot of its reading and stop; your own display and
#                      settings are left alone
#   --screenshot FILE  where the screenshot goes (default: build/ostrel-tuner-screenshot.png)
#   --no-build         skip installing and building; start the app already built
#
# With a working X display the app simply starts on it. Without one (a server, a container, a
# CI machine) it starts on a private Xvfb, with a private JACK server on the dummy backend for
# its audio, plays it a 440 Hz test tone for a few seconds, saves a screenshot of the window
# showing the reading, and runs until Ctrl-C.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HEADLESS_TAG=run-app
# shellcheck source=SCRIPTDIR/headless.sh
source "$root/tools/headless.sh"

app="$root/build/OstrelTuner_artefacts/Release/Standalone/$HEADLESS_APP_NAME"
screenshot="$root/build/ostrel-tuner-screenshot.png"
screenshot_only=0
build=1

while (($#)); do
    case $1 in
        --screenshot-only) screenshot_only=1 ;;
        --screenshot)
            [[ $# -ge 2 ]] || { echo "run-app: --screenshot needs a file name" >&2; exit 2; }
            screenshot=$2
            shift
            ;;
        --no-build) build=0 ;;
        -h | --help)
            sed -n '2,/^set -uo/{/^set -uo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
            exit 0
            ;;
        *) echo "run-app: unknown option '$1' (try --help)" >&2; exit 2 ;;
    esac
    shift
done

if ((build)); then
    "$root/tools/install-deps.sh" || exit 1
    "$root/tools/build.sh" || exit 1
fi

[[ -x $app ]] || { echo "run-app: no app at '$app'; build it first (drop --no-build)" >&2; exit 1; }

if ((!screenshot_only)) && headless_display_is_usable; then
    exec "$app"
fi

if ((!screenshot_only)); then
    if [[ -n ${DISPLAY:-} ]]; then
        headless_say "DISPLAY is '$DISPLAY', but no X server answers there."
    else
        headless_say "No DISPLAY is set, so there is no screen to show the app on."
    fi
    headless_say "Starting it on a private virtual screen (Xvfb) with a private JACK server instead."
fi

headless_require_tools Xvfb xdpyinfo xdotool import convert identify jackd jack_lsp perl timeout || exit 1

# The test tone is a demonstration, not a need: without these the app still runs, unheard.
can_play_tone=1
headless_require_tools ecasound sox python3 2> /dev/null || can_play_tone=0

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-run.XXXXXX") || exit 1
app_pid=
window=
status=0

# Closes the app with its own close button when it can, so it saves its settings as it does for a
# user, then stops whatever else this script started.
finish()
{
    trap - EXIT INT TERM
    headless_stop_playing

    if [[ -n $app_pid ]] && headless_is_running "$app_pid"; then
        headless_say "closing the app"

        if [[ -n $window ]] && headless_click_close_button "$window" > /dev/null 2>&1; then
            headless_wait_for_exit "$app_pid" 20 || true
        fi
    fi

    headless_stop_all

    if ((status == 0)); then
        rm -rf "$work"
    else
        echo "run-app: logs are kept in $work" >&2
    fi

    exit "$status"
}

trap finish EXIT
trap 'finish' INT TERM

fail()
{
    headless_fail "$*"
    status=1
    exit 1
}

headless_start_xvfb "$work" || fail "Xvfb did not start"
headless_start_jackd "ostrel-run-$$-$RANDOM" "$work" || fail "jackd did not start"

# A screenshot-only run uses a throwaway home, so it changes nothing of the user's. A run that
# stays up is the user's own session and keeps their settings; only when they have none yet does
# it write a setup that opens JACK's "system" device with the input unmuted, so the app has
# audio from the start. Should the saved device be JACK later, with no server running, JUCE
# falls back to the default device.
if ((screenshot_only)); then
    home="$work/home"
    headless_write_jack_settings "$(headless_settings_file "$home")" || fail "cannot write the settings"
else
    home=$HOME
    settings=$(headless_settings_file "$home")

    if [[ -e $settings ]]; then
        headless_say "Using your settings in $settings; if they name another audio device than"
        headless_say "JACK's 'system', choose JACK under Options > Audio/MIDI Settings."
    else
        headless_write_jack_settings "$settings" || fail "cannot write $settings"
        headless_say "Wrote $settings: JACK's 'system' device, input not muted."
    fi
fi

headless_spawn_app "$work/app.log" "$home" "$app"
app_pid=$HEADLESS_SPAWNED_PID

headless_wait_for_window "$HEADLESS_APP_NAME" 60 "$app_pid" || fail "the app's window did not appear (see $work/app.log)"
window=$HEADLESS_WINDOW_ID
headless_wait_until 30 "$app_pid" headless_window_is_painted "$window" || fail "the app's window stayed blank"

mkdir -p "$(dirname "$screenshot")" || fail "cannot make the folder for $screenshot"
screenshot=$(cd "$(dirname "$screenshot")" && pwd)/$(basename "$screenshot")
# An old screenshot left there must not pass for this run's.
rm -f "$screenshot"
reading_shown=0

# A tone the face must show as an A4 in tune: a newcomer without a screen or a sound card sees
# the tuner work, not only its window.
if ((can_play_tone)); then
    headless_say "The app is up. Playing a 440 Hz test tone into it through JACK for a few seconds..."
    HEADLESS_READING="the tone could not be played into it"

    if headless_make_tone "$work/tone.wav" 440 8 \
        && headless_play_into_app "$work/tone.wav" "$work/ecasound.log" "$app_pid" run-app-tone; then
        # Not seeing it is only a warning here, so the helper's FAIL line is left out.
        headless_wait_for_reading 6 "$app_pid" "$window" "$screenshot" 440 2> /dev/null && reading_shown=1
        headless_stop_playing
    fi
else
    headless_say "The app is up. ecasound, sox or python3 is missing, so it gets no test tone (tools/install-deps.sh installs them)."
fi

if [[ ! -s $screenshot ]]; then
    headless_window_screenshot "$window" "$screenshot" || fail "cannot save a screenshot to $screenshot"
fi

if ((reading_shown)); then
    headless_say "The tuner heard it: note A4, about 440 Hz and 0 cents, IN TUNE, with the three"
    headless_say "centre segments of its meter lit green. A screenshot of the window showing that reading is in:"
elif ((can_play_tone)); then
    headless_say "WARNING: the face did not show the test tone as an A4 in tune: $HEADLESS_READING."
    headless_say "Is the input muted (a yellow bar says so), the reference A not 440 Hz, or the audio"
    headless_say "device not JACK? See Options > Audio/MIDI Settings."
    headless_say "A screenshot of what the window showed instead is in:"
else
    headless_say "A screenshot of the window is in:"
fi

headless_say "    $screenshot"
headless_say "Open it with any image viewer (e.g. 'display' from ImageMagick, or copy it to a machine with a screen)."

if ((screenshot_only)); then
    # Here the settings are this script's own, so a tone that did not show is the app's fault.
    ((reading_shown || !can_play_tone)) || fail "the app did not show the test tone's reading"
    exit 0
fi

headless_say "The screen is $DISPLAY (e.g. DISPLAY=$DISPLAY import -window root shot.png for another screenshot);"
headless_say "the JACK server is '$JACK_DEFAULT_SERVER' (e.g. JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER jack_lsp -c)."
headless_say "Press Ctrl-C to close the app and stop both."

# wait returns early when a trapped signal arrives, and finish then takes over.
app_status=0

while headless_is_running "$app_pid"; do
    wait "$app_pid" 2> /dev/null
    app_status=$?
done

headless_forget_pid "$app_pid"

if ((app_status != 0)); then
    fail "the app exited with status $app_status (see $work/app.log)"
fi

headless_say "The app has exited."
