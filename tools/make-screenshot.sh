#!/usr/bin/env bash
# Makes the README's screenshot from the real app: on a private Xvfb and a private JACK server it
# plays a steady tone into the app, waits until the face shows that tone's reading, and saves the
# app's window, title bar included. Then it closes the app with its close button.
#
# Usage: tools/make-screenshot.sh [--frequency HZ] [--output FILE] [--app PATH]
#
#   --frequency HZ  the tone to play (default: 440, an A4 in tune)
#   --output FILE   where the screenshot goes (default: docs/screenshot.png)
#   --app PATH      the app to run (default: the Release build in build/)
#
# Fails, leaving FILE alone, when the face's meter and verdict do not show the tone's reading.
# Needs Xvfb, xdotool, x11-utils, imagemagick, jackd2, ecasound, sox, python3 and perl
# (tools/install-deps.sh installs them).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HEADLESS_TAG=make-screenshot
# shellcheck source=SCRIPTDIR/headless.sh
source "$root/tools/headless.sh"

app="$root/build/OstrelTuner_artefacts/Release/Standalone/$HEADLESS_APP_NAME"
output="$root/docs/screenshot.png"
frequency=440

while (($#)); do
    case $1 in
        --frequency | --output | --app)
            [[ $# -ge 2 ]] || { echo "make-screenshot: $1 needs a value" >&2; exit 2; }
            case $1 in
                --frequency) frequency=$2 ;;
                --output) output=$2 ;;
                --app) app=$2 ;;
            esac
            shift
            ;;
        -h | --help)
            sed -n '2,/^set -uo/{/^set -uo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"
            exit 0
            ;;
        *) echo "make-screenshot: unknown option '$1' (try --help)" >&2; exit 2 ;;
    esac
    shift
done

# The app names notes from A0 to C7, so a tone more than half a semitone beyond them has no reading.
if ! [[ $frequency =~ ^[0-9]+([.][0-9]+)?$ ]] \
    || ! (($(awk -v f="$frequency" 'BEGIN { print (f >= 26.8 && f <= 2154) }'))); then
    echo "make-screenshot: --frequency wants a number of Hz from 26.8 to 2154, not '$frequency'" >&2
    exit 2
fi
[[ -x $app ]] || { echo "make-screenshot: no app at '$app'; build it first (tools/build.sh)" >&2; exit 2; }

headless_require_tools Xvfb xdpyinfo xdotool import convert identify jackd jack_lsp ecasound sox \
    python3 perl timeout || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-screenshot.XXXXXX") || exit 2
app_pid=
window=
done_ok=0
started_us=$(headless_now_us)

finish()
{
    local status=$?
    trap - EXIT INT TERM
    headless_stop_playing

    # The close button takes the app's own way out; headless_stop_all is the fallback.
    if [[ -n $app_pid && -n $window ]] && headless_is_running "$app_pid" \
        && headless_click_close_button "$window" > /dev/null 2>&1; then
        headless_wait_for_exit "$app_pid" 15 || true
    fi

    headless_stop_all

    if ((done_ok)); then
        rm -rf "$work"
    else
        ((status != 0)) || status=1
        echo "make-screenshot: FAILED; logs and screenshots are kept in $work" >&2
    fi

    exit "$status"
}

trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail()
{
    headless_fail "$*"
    exit 1
}

step()
{
    local elapsed_ms=$((($(headless_now_us) - started_us) / 1000))
    printf 'make-screenshot: [%d.%03d s] %s\n' $((elapsed_ms / 1000)) $((elapsed_ms % 1000)) "$*"
}

# Always a private display, even when DISPLAY is set: the close button is clicked with the pointer.
headless_start_xvfb "$work" || fail "Xvfb did not start"
headless_start_jackd "ostrel-shot-$$-$RANDOM" "$work" || fail "jackd did not start"

home="$work/home"
headless_write_jack_settings "$(headless_settings_file "$home")" || fail "cannot write the settings"
headless_make_tone "$work/tone.wav" "$frequency" 10 || fail "cannot make the tone"

step "starting the app"
headless_spawn_app "$work/app.log" "$home" "$app"
app_pid=$HEADLESS_SPAWNED_PID

headless_wait_for_window "$HEADLESS_APP_NAME" 60 "$app_pid" || fail "the app's window did not appear (see $work/app.log)"
window=$HEADLESS_WINDOW_ID
headless_wait_until 30 "$app_pid" headless_window_is_painted "$window" || fail "the app's window stayed blank"

step "playing a $frequency Hz tone into the app"
headless_play_into_app "$work/tone.wav" "$work/ecasound.log" "$app_pid" || fail "cannot play the tone into the app"

# The tone lasts 10 s; the reading should be there well within the first few.
headless_wait_for_reading 8 "$app_pid" "$window" "$work/window.png" "$frequency" \
    || fail "the face never showed the tone's reading (last screenshot: $work/window.png)"
step "the face shows the tone: $HEADLESS_READING"
headless_stop_playing

if ! mkdir -p "$(dirname "$output")" || ! cp "$work/window.png" "$output"; then
    fail "cannot write $output"
fi
step "saved $output ($(identify -format '%w x %h' "$output" 2> /dev/null) px)"

step "closing the app with its close button"
headless_click_close_button "$window" || fail "xdotool could not click the close button"
headless_wait_for_exit "$app_pid" 15 || fail "the app was still running 15 s after its close button was clicked"
headless_forget_pid "$app_pid"
app_pid=
step "the app has quit"

done_ok=1
