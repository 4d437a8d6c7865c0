#!/usr/bin/env bash
# Checks that the standalone app survives a settings file it cannot use, and never loses one. On
# a private X display and a private JACK server it starts the app once for each case below, with
# a home folder of its own:
#   - a file nested 200,000 deep, which would crash the framework's XML reader;
#   - a file cut short;
#   - a file the app may not read;
#   - a settings folder the app may not write.
# In the first three, the app must start and show its window, keep the file's bytes beside it,
# say so once on stderr and in a message box, and write a fresh settings file when closed. In the
# last, it must start and say that its settings cannot be saved, and the file must stay as it
# was. File modes bind root only without its capabilities, so as root the app runs without them.
#
# Usage: hostile_settings.sh PATH_TO_THE_APP
# Needs Xvfb, xdotool, x11-utils, imagemagick, python3, perl and setpriv (util-linux)
# (tools/install-deps.sh installs them). Exit status 0 means the app passed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
HEADLESS_TAG=settings
# shellcheck source=SCRIPTDIR/../../tools/headless.sh
source "$root/tools/headless.sh"

app=${1:-}
box_title="Ostrel Tuner settings"

if [[ -z $app || ! -x $app ]]; then
    echo "usage: $0 PATH_TO_THE_APP (got '$app', which is not an executable)" >&2
    exit 2
fi

headless_require_tools Xvfb xdpyinfo xdotool import identify python3 perl setpriv timeout || exit 2

headless_begin_test 'app-*.log'
stage="setting up"

# Runs the app as a user without root's power over file modes.
as_user=()
((EUID == 0)) && as_user=(setpriv --bounding-set -dac_override,-dac_read_search)

#==============================================================================
# Each case prepares $settings in a fresh home; the file's bytes are copied to $original first.

prepare_deep()
{
    mkdir -p "$(dirname "$settings")" || return 1
    python3 -c 'import sys; sys.stdout.write("<PROPERTIES>" + "<a>" * 200000)' > "$settings"
}

prepare_truncated()
{
    headless_write_jack_settings "$settings" || return 1
    # Cut after the line that opens the audio setup: well-formed so far, but never closed.
    local whole
    whole=$(head -n 5 "$settings") && printf "%s\n" "$whole" > "$settings"
}

prepare_unreadable()
{
    headless_write_jack_settings "$settings" && chmod 000 "$settings"
}

prepare_folder_not_writable()
{
    headless_write_jack_settings "$settings" && chmod 555 "$(dirname "$settings")"
}

# True once the app's message box is up; sets box to its window.
message_box_is_up()
{
    box=$(timeout 5 xdotool search --onlyvisible --name "^$box_title\$" 2> /dev/null | head -n 1)
    [[ -n $box ]]
}

# Presses the box's only button with the return key, as a user would, after clicking into it.
dismiss_message_box()
{
    local X Y WIDTH HEIGHT
    headless_window_geometry "$box" || return 1
    timeout 10 xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + 12)) click 1 || return 1
    timeout 10 xdotool key Return || return 1
    headless_wait_until 10 "" headless_has_exited_box
}

headless_has_exited_box()
{
    ! message_box_is_up
}

# True when the file is a settings file the wrapper wrote on closing: PROPERTIES with a state.
is_fresh_settings()
{
    python3 - "$1" << 'EOF'
import sys
import xml.etree.ElementTree as ElementTree

root = ElementTree.parse(sys.argv[1]).getroot()
names = [value.get("name") for value in root.findall("VALUE")]
sys.exit(0 if root.tag == "PROPERTIES" and "filterState" in names else 1)
EOF
}

#==============================================================================
step "starting a private X server"
headless_start_xvfb "$work" || fail "Xvfb did not start"

# One case a line: its name, how its settings are prepared, the words its message must hold,
# and whether the file is kept aside (or must stay where it is, unchanged).
cases=(
    "deep|prepare_deep|nested more than 16 levels|aside"
    "truncated|prepare_truncated|not a complete settings file|aside"
    "unreadable|prepare_unreadable|cannot be read|aside"
    "folder-not-writable|prepare_folder_not_writable|cannot save its settings|unchanged"
)

for ((run = 1; run <= ${#cases[@]}; ++run)); do
    IFS='|' read -r name prepare words fate <<< "${cases[run - 1]}"
    stage="$name"
    home="$work/home-$name"
    settings=$(headless_settings_file "$home")
    original="$work/original-$name.settings"
    log="$work/app-$name.log"

    step "$stage: preparing the settings"
    "$prepare" || fail "cannot prepare $settings"
    cp --preserve=mode "$settings" "$original" 2> /dev/null || cat "$settings" > "$original" \
        || fail "cannot copy $settings"

    step "$stage: starting the app"
    headless_spawn_app "$log" "$home" "${as_user[@]}" "$app"
    app_pid=$HEADLESS_SPAWNED_PID

    headless_wait_for_window "$HEADLESS_APP_NAME" 30 "$app_pid" || fail "the app's window did not appear (see $log)"
    window=$HEADLESS_WINDOW_ID
    headless_wait_until 10 "$app_pid" headless_window_is_painted "$window" || fail "the app's window $window stayed blank"

    headless_wait_until 10 "$app_pid" message_box_is_up || fail "no message box titled '$box_title' appeared"
    headless_screenshot "$work/message-$name.png" || fail "cannot take a screenshot"

    said=$(grep -c -F -- "$words" "$log")
    [[ $said == 1 ]] || fail "the app said '$words' $said times on stderr, not once (see $log)"
    step "$stage: the app says: $(grep -F -- "$words" "$log")"

    if [[ $fate == aside ]]; then
        kept=("$settings".unreadable-*)
        [[ ${#kept[@]} == 1 && -e ${kept[0]} ]] || fail "the file was not kept beside $settings"
        grep -Fq -- "${kept[0]}" "$log" || fail "the message does not say where the file was kept (see $log)"
        chmod u+r "${kept[0]}" "$original"
        cmp -s "${kept[0]}" "$original" || fail "${kept[0]} does not hold the file's original bytes"
        [[ ! -e $settings ]] || fail "$settings is still there while the app runs from defaults"
    fi

    step "$stage: dismissing the message box"
    dismiss_message_box || fail "the message box did not go away"

    step "$stage: clicking the window's close button"
    headless_close_app "$window" "$app_pid" "$work/not-closed-$name.png" || fail "the app did not close cleanly (see $log)"

    if [[ $fate == aside ]]; then
        is_fresh_settings "$settings" || fail "closing the app did not write a fresh $settings"
        cmp -s "${kept[0]}" "$original" || fail "${kept[0]} changed after the app closed"
        step "$stage: the original is kept as $(basename "${kept[0]}"), and a fresh file was written"
    else
        cmp -s "$settings" "$original" || fail "$settings changed"
        step "$stage: the settings file is as it was"
    fi
done

stage="done"
passed=1
step "PASS"
