#!/usr/bin/env bash
# Checks what the standalone app says when its audio device goes away. On a private X display and
# a private JACK server it starts the app and stops the server under it, first with SIGTERM and,
# after starting server and app again, with SIGKILL. Each time the status under the meter must
# turn from LISTENING to NO AUDIO within a few seconds, and the app must stay up and close cleanly
# with its close button. Started again once the server is back, the app must hear it again.
# The status is read by comparing its region of the window with what it showed before.
#
# Usage: lost_audio_device.sh PATH_TO_THE_APP
# Needs Xvfb, xdotool, x11-utils, imagemagick, jackd2, python3 and perl (tools/install-deps.sh
# installs them). Exit status 0 means the app passed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
HEADLESS_TAG=lost-audio
# shellcheck source=SCRIPTDIR/../../tools/headless.sh
source "$root/tools/headless.sh"

app=${1:-}
[[ -n $app && -x $app ]] || { echo "usage: $0 PATH_TO_THE_APP ('$app' is not an executable)" >&2; exit 2; }
client=$HEADLESS_APP_NAME

headless_require_tools Xvfb xdpyinfo xdotool import convert identify jackd jack_lsp python3 perl \
    timeout cmp || exit 2

headless_begin_test 'app-*.log' jackd.log
stage="setting up"

#==============================================================================
# The status label's region of the face

# status_picture WINDOW FILE: the raw pixels of the status label (296, 236, 168 x 20 in the
# editor, which sits at the bottom of the window inside a border as wide there as at the sides).
status_picture()
{
    local window=$1 file=$2 X Y WIDTH HEIGHT left top

    headless_window_geometry "$window" || return 1
    left=$(((WIDTH - 760) / 2))
    top=$((HEIGHT - left - 312))
    timeout 10 import -window root -crop "168x20+$((X + left + 296))+$((Y + top + 236))" +repage \
        -depth 8 "rgb:$file"
}

# keep_window WINDOW NAME: keeps a screenshot of the window as $work/NAME.png, for the log.
keep_window()
{
    headless_window_screenshot "$1" "$work/$2.png" || headless_fail "cannot take a screenshot of window $1"
}

# True when the status shows text: enough pixels of its warm accent colour over the dark window.
# Guards against a label that went blank, which would also differ from LISTENING.
status_shows_text()
{
    python3 - "$1" << 'PYTHON'
import sys

pixels = open(sys.argv[1], "rb").read()
warm = sum(1 for i in range(0, len(pixels), 3) if pixels[i] >= 100 and pixels[i] > pixels[i + 2] + 40)
sys.exit(0 if warm >= 20 else 1)
PYTHON
}

# wait_for_status same|other REFERENCE SECONDS WINDOW APP_PID: waits until two pictures in a row
# of the status are identical to REFERENCE ("same"), or identical to each other and unlike it
# ("other"); the last one is left in $work/status.rgb.
wait_for_status()
{
    local want=$1 reference=$2 seconds=$3 window=$4 app_pid=$5 deadline previous="$work/previous.rgb"
    deadline=$(($(headless_now_us) + seconds * 1000000))
    rm -f "$previous"

    while :; do
        headless_is_running "$app_pid" || fail "the app exited (see its log in $work)"

        if status_picture "$window" "$work/status.rgb"; then
            if [[ $want == same ]]; then
                cmp -s "$work/status.rgb" "$reference" && [[ -f $previous ]] \
                    && cmp -s "$previous" "$reference" && return 0
            elif ! cmp -s "$work/status.rgb" "$reference" && [[ -f $previous ]] \
                && cmp -s "$work/status.rgb" "$previous"; then
                return 0
            fi

            cp "$work/status.rgb" "$previous"
        fi

        if (($(headless_now_us) >= deadline)); then
            keep_window "$window" last-seen
            return 1
        fi

        sleep 0.1
    done
}

#==============================================================================
# The app and its server

start_app()
{
    local run=$1
    step "starting the app ($run)"
    headless_spawn_app "$work/app-$run.log" "$home" "$app"
    app_pid=$HEADLESS_SPAWNED_PID

    headless_wait_for_jack_ports 20 "$app_pid" "$client:in_1" "$client:in_2" "$client:out_1" "$client:out_2" \
        || fail "the app's JACK ports did not appear (see $work/app-$run.log)"
    headless_wait_for_window "$client" 20 "$app_pid" || fail "the app's window did not appear"
    window=$HEADLESS_WINDOW_ID
    headless_wait_until 10 "$app_pid" headless_window_is_painted "$window" \
        || fail "the app's window $window stayed blank"
}

# stop_server SIGNAL: stops the JACK server under the app and waits for it to be gone.
stop_server()
{
    local signal=$1 pid=$HEADLESS_JACKD_PID
    step "stopping the JACK server with SIG$signal"
    kill "-$signal" "$pid" || fail "cannot signal jackd ($pid)"
    headless_wait_for_exit "$pid" 15 || fail "jackd outlived SIG$signal by 15 s"
    headless_forget_pid "$pid"
    headless_remove_jack_leftovers
}

#==============================================================================
step "starting a private X server"
headless_start_xvfb "$work" || fail "Xvfb did not start"

server="ostrel-lost-audio-$$-$RANDOM"
step "starting a private JACK server"
headless_start_jackd "$server" "$work" || fail "jackd did not start"

home="$work/home"
settings=$(headless_settings_file "$home")
headless_write_jack_settings "$settings" || fail "cannot write $settings"

#==============================================================================
stage="a server stopped with SIGTERM"
start_app first

# Nothing plays into the app, so while the server runs it hears silence: LISTENING. The first
# picture may catch a repaint half done; the reference is one that the next two repeat.
listening="$work/listening.rgb"

for ((attempt = 1; ; ++attempt)); do
    status_picture "$window" "$listening" || fail "cannot take a picture of the status"
    wait_for_status same "$listening" 10 "$window" "$app_pid" && break
    ((attempt < 3)) || fail "the status did not settle while the server runs (see $work/last-seen.png)"
done

keep_window "$window" listening
status_shows_text "$listening" || fail "the status shows no text while the app listens (see $work/listening.png)"
step "the status is settled while the server runs (see $work/listening.png)"

stop_server TERM
stopped_us=$(headless_now_us)

no_audio="$work/no-audio.rgb"
wait_for_status other "$listening" 15 "$window" "$app_pid" \
    || fail "15 s after the server went the status still reads as it did while audio came (see $work/last-seen.png)"
changed_ms=$((($(headless_now_us) - stopped_us) / 1000))
cp "$work/status.rgb" "$no_audio"
keep_window "$window" no-audio
status_shows_text "$no_audio" || fail "the status went blank instead of saying NO AUDIO (see $work/no-audio.png)"
step "the status had changed, and settled, ${changed_ms} ms after the server went (see $work/no-audio.png)"

stage="starting again once the server is back"
headless_start_jackd "$server" "$work" || fail "jackd did not start again"
headless_close_app "$window" "$app_pid" "$work/not-closed.png" || fail "the app did not close cleanly (see $work/app-first.log)"
step "the app closed cleanly after losing its server"

start_app second
wait_for_status same "$listening" 15 "$window" "$app_pid" \
    || fail "started again with the server back, the app does not say what it said at first (see $work/last-seen.png)"
step "started again, it listens to the server as it did at first"

#==============================================================================
stage="a server stopped with SIGKILL"
stop_server KILL
wait_for_status same "$no_audio" 15 "$window" "$app_pid" \
    || fail "15 s after the server was killed the status does not say NO AUDIO as before (see $work/last-seen.png)"
step "the status says NO AUDIO again"

headless_close_app "$window" "$app_pid" "$work/not-closed.png" || fail "the app did not close cleanly (see $work/app-second.log)"
step "the app closed cleanly after its server was killed"

passed=1
step "PASS"
