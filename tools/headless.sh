# shellcheck shell=bash
# Shared helpers for running Ostrel Tuner with no screen and no sound card: a private Xvfb, a
# private JACK server on the dummy backend, the app's settings file, bounded waits, stopping
# processes by PID, playing a tone into the app and checking its face shows the reading.
# Sourced (not run) by tools/run-app.sh, tools/make-screenshot.sh and the scripts in tests/e2e.
#
# Every function returns non-zero on failure and says why on stderr; none of them exits.

# The name the app shows on its window and registers with JACK.
HEADLESS_APP_NAME="Ostrel Tuner"

# Processes started through these helpers, stopped newest first by headless_stop_all, and how
# to ask each to stop when that is not SIGTERM: "SIGNAL GRACE_SECONDS".
HEADLESS_PIDS=()
declare -A HEADLESS_STOP_HOW=()

headless_say()
{
    printf '%s: %s\n' "${HEADLESS_TAG:-headless}" "$*"
}

headless_fail()
{
    printf '%s: FAIL: %s\n' "${HEADLESS_TAG:-headless}" "$*" >&2
    return 1
}

headless_require_tools()
{
    local tool missing=()

    for tool in "$@"; do
        command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
    done

    if ((${#missing[@]})); then
        headless_fail "missing programs: ${missing[*]} (tools/install-deps.sh installs them)"
        return 1
    fi
}

# Microseconds since the epoch; the decimal mark depends on the locale.
headless_now_us()
{
    local now=${EPOCHREALTIME//[.,]/}
    printf '%s\n' "$((10#$now))"
}

#==============================================================================
# Processes

# True while PID exists and is not a zombie. /proc is read directly because the process name
# may hold spaces ("Ostrel Tuner"), which would shift the fields of a plain split.
headless_is_running()
{
    local pid=$1 stat state

    [[ -n $pid ]] || return 1
    read -r stat 2> /dev/null < "/proc/$pid/stat" || return 1
    state=${stat##*) }
    state=${state%% *}
    [[ $state != Z && $state != X ]]
}

# headless_spawn LOG COMMAND [ARG...]
# Starts COMMAND in the background with its output in LOG and records its PID in
# HEADLESS_SPAWNED_PID and HEADLESS_PIDS. It gets a process group of its own, so a Ctrl-C at the
# terminal reaches only the calling script, which can then close things down in order. perl's
# setpgrp keeps the PID (setsid would fork when the child already leads a group).
headless_spawn()
{
    local log=$1
    shift

    perl -e 'setpgrp (0, 0); exec { $ARGV[0] } @ARGV or die "cannot start $ARGV[0]: $!\n"' "$@" \
        < /dev/null > "$log" 2>&1 &
    HEADLESS_SPAWNED_PID=$!
    HEADLESS_PIDS+=("$HEADLESS_SPAWNED_PID")
}

headless_has_exited()
{
    ! headless_is_running "$1"
}

# Drops PID from the processes headless_stop_all stops, once the caller has reaped it itself.
headless_forget_pid()
{
    local pid kept=()

    for pid in "${HEADLESS_PIDS[@]}"; do
        [[ $pid == "$1" ]] || kept+=("$pid")
    done

    HEADLESS_PIDS=("${kept[@]}")
    unset "HEADLESS_STOP_HOW[$1]"
}

# headless_wait_for_exit PID SECONDS: true once PID has gone, false if it is still there.
headless_wait_for_exit()
{
    local pid=$1 deadline
    deadline=$(($(headless_now_us) + $2 * 1000000))

    while headless_is_running "$pid"; do
        (($(headless_now_us) < deadline)) || return 1
        sleep 0.1
    done

    # Reaps it if it is our child; harmless otherwise.
    wait "$pid" 2> /dev/null || true
    return 0
}

# headless_stop_with PID SIGNAL GRACE_SECONDS: how headless_stop_all asks PID to stop.
headless_stop_with()
{
    HEADLESS_STOP_HOW[$1]="$2 $3"
}

# headless_stop_pid PID [SIGNAL [GRACE_SECONDS]]: sends SIGNAL (TERM by default), then SIGKILL
# if the process outlives the grace period (5 s by default).
headless_stop_pid()
{
    local pid=$1 signal=${2:-TERM} grace=${3:-5}

    headless_is_running "$pid" || {
        wait "$pid" 2> /dev/null || true
        return 0
    }

    kill -"$signal" "$pid" 2> /dev/null || true
    headless_wait_for_exit "$pid" "$grace" && return 0

    printf '%s: process %s outlived SIG%s by %ss; killing it\n' "${HEADLESS_TAG:-headless}" "$pid" "$signal" "$grace" >&2
    kill -KILL "$pid" 2> /dev/null || true
    headless_wait_for_exit "$pid" 5
}

# Stops everything started through headless_spawn, newest first: the app before the servers it
# talks to.
headless_stop_all()
{
    local i pid how

    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= 0; --i)); do
        pid=${HEADLESS_PIDS[i]}
        how=${HEADLESS_STOP_HOW[$pid]:-TERM 5}
        # shellcheck disable=SC2086 # "SIGNAL GRACE" is meant to split
        headless_stop_pid "$pid" $how
    done

    HEADLESS_PIDS=()
    HEADLESS_STOP_HOW=()
    headless_remove_jack_leftovers
}

# headless_spawn_app LOG HOME_DIR APP [ARG...]: starts the app with HOME_DIR as its home.
# Stopping it takes SIGINT, which JUCE turns into an orderly quit that closes its JACK client;
# SIGTERM would end it at once, and a JACK server running synchronously then waits seconds
# for the vanished client before it can stop.
headless_spawn_app()
{
    local log=$1 home=$2
    shift 2
    headless_spawn "$log" env HOME="$home" "$@"
    headless_stop_with "$HEADLESS_SPAWNED_PID" INT 5
}

# headless_wait_until SECONDS WATCHED_PID COMMAND [ARG...]
# Retries COMMAND every 0.1 s until it succeeds (true) or SECONDS pass (false). Gives up at once
# if WATCHED_PID (may be empty) has died, since then the wait could only time out.
headless_wait_until()
{
    local seconds=$1 watched=$2 deadline
    shift 2
    deadline=$(($(headless_now_us) + seconds * 1000000))

    until "$@"; do
        if [[ -n $watched ]] && ! headless_is_running "$watched"; then
            headless_fail "process $watched exited while waiting for: $*"
            return 1
        fi

        if (($(headless_now_us) >= deadline)); then
            headless_fail "gave up after ${seconds}s waiting for: $*"
            return 1
        fi

        sleep 0.1
    done
}

#==============================================================================
# X

headless_display_is_usable()
{
    [[ -n ${DISPLAY:-} ]] && timeout 5 xdpyinfo > /dev/null 2>&1
}

headless_file_has_display_number()
{
    grep -Eq '^[0-9]+$' "$1" 2> /dev/null
}

# headless_start_xvfb DIR: starts Xvfb on a display no other server uses and exports DISPLAY.
# -displayfd lets Xvfb pick the free display itself, so two runs can never race for one.
# -noreset keeps the server up when its last client, the app, disconnects.
headless_start_xvfb()
{
    local dir=$1 number_file="$1/xvfb.display"

    : > "$number_file"
    exec {HEADLESS_XVFB_FD}> "$number_file"
    headless_spawn "$dir/xvfb.log" Xvfb -displayfd "$HEADLESS_XVFB_FD" -screen 0 1280x800x24 \
        -noreset -nolisten tcp
    HEADLESS_XVFB_PID=$HEADLESS_SPAWNED_PID
    exec {HEADLESS_XVFB_FD}>&-

    headless_wait_until 15 "$HEADLESS_XVFB_PID" headless_file_has_display_number "$number_file" || {
        cat "$dir/xvfb.log" >&2
        return 1
    }

    DISPLAY=":$(< "$number_file")"
    export DISPLAY
    headless_wait_until 10 "$HEADLESS_XVFB_PID" headless_display_is_usable || return 1
    headless_say "Xvfb (pid $HEADLESS_XVFB_PID) is serving display $DISPLAY"
}

headless_find_window_once()
{
    local id
    id=$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1)
    [[ -n $id ]] || return 1
    # shellcheck disable=SC2034 # read by the caller of headless_wait_for_window
    HEADLESS_WINDOW_ID=$id
}

# headless_wait_for_window TITLE SECONDS APP_PID: sets HEADLESS_WINDOW_ID.
headless_wait_for_window()
{
    headless_wait_until "$2" "$3" headless_find_window_once "$1"
}

# Sets X, Y, WIDTH and HEIGHT (in the caller's scope) to the window's geometry on the screen.
headless_window_geometry()
{
    local geometry
    geometry=$(timeout 5 xdotool getwindowgeometry --shell "$1") || return 1
    X=$(sed -n 's/^X=//p' <<< "$geometry")
    Y=$(sed -n 's/^Y=//p' <<< "$geometry")
    WIDTH=$(sed -n 's/^WIDTH=//p' <<< "$geometry")
    HEIGHT=$(sed -n 's/^HEIGHT=//p' <<< "$geometry")
    [[ $X =~ ^-?[0-9]+$ && $Y =~ ^-?[0-9]+$ && $WIDTH =~ ^[0-9]+$ && $HEIGHT =~ ^[0-9]+$ ]]
}

# True once the window shows more than a couple of colours, i.e. JUCE has painted it.
headless_window_is_painted()
{
    local colours
    colours=$(timeout 10 import -window "$1" png:- 2> /dev/null | identify -format '%k' - 2> /dev/null)
    [[ $colours =~ ^[0-9]+$ ]] && ((colours > 8))
}

headless_screenshot()
{
    timeout 10 import -window root "$1"
}

# Clicks the close button of the app's window, as a user would. JUCE draws this title bar
# itself (DocumentWindow, no native title bar): 26 px high inside a 1 px border (4 px when the
# window is resizable), with the close button rightmost, 31 px wide. 18 px in from the right and
# 16 px down is inside that button for either border. A click, unlike a signal, takes the app's
# own close path, which saves all of its settings.
headless_click_close_button()
{
    local window=$1 X Y WIDTH HEIGHT target_x target_y location

    headless_window_geometry "$window" || {
        headless_fail "cannot read the geometry of window $window"
        return 1
    }

    target_x=$((X + WIDTH - 18))
    target_y=$((Y + 16))

    # "mousemove --sync" waits for the pointer to move, so it never returns when the pointer is
    # already there: after an earlier click, when the app restored its window to the same place.
    # Moving it away first also gives the app a real arrival over the button.
    location=$(timeout 5 xdotool getmouselocation --shell 2> /dev/null) || return 1

    if [[ $(sed -n 's/^X=//p' <<< "$location") == "$target_x" \
        && $(sed -n 's/^Y=//p' <<< "$location") == "$target_y" ]]; then
        timeout 10 xdotool mousemove --sync $((target_x - 5)) "$target_y" || return 1
    fi

    timeout 10 xdotool mousemove --sync "$target_x" "$target_y" click 1
}

#==============================================================================
# JACK

# Nothing here may start a JACK server by accident: libjack otherwise spawns one for any client
# that finds none, and that one would be stopped by nobody.
export JACK_NO_START_SERVER=1

headless_jack_server_answers()
{
    timeout 5 jack_lsp > /dev/null 2>&1
}

# headless_start_jackd NAME DIR: starts a JACK server called NAME on the dummy backend (48 kHz,
# 256 frames, two ports each way) and exports JACK_DEFAULT_SERVER=NAME, so that every JACK
# client started afterwards, the app included, talks to it and to no other server.
# -S runs the graph synchronously: the dummy backend has no hardware to keep pace with, so a
# slow cycle on a busy machine is only late, rather than dropping a client's block.
headless_start_jackd()
{
    local name=$1 dir=$2

    export JACK_DEFAULT_SERVER=$name
    HEADLESS_JACK_SERVER=$name

    if headless_jack_server_answers; then
        HEADLESS_JACK_SERVER=
        headless_fail "a JACK server called '$name' is already running; not touching it"
        return 1
    fi

    headless_spawn "$dir/jackd.log" jackd --no-realtime -S --name "$name" \
        -d dummy -r 48000 -p 256 -C 2 -P 2
    HEADLESS_JACKD_PID=$HEADLESS_SPAWNED_PID
    # A client that died without closing holds up jackd's exit for several seconds.
    headless_stop_with "$HEADLESS_JACKD_PID" TERM 15

    headless_wait_until 15 "$HEADLESS_JACKD_PID" headless_jack_server_answers || {
        cat "$dir/jackd.log" >&2
        return 1
    }

    headless_say "jackd (pid $HEADLESS_JACKD_PID) is serving JACK server '$name' (dummy, 48 kHz, 256 frames)"
}

# A JACK server that had to be killed leaves its shared memory and semaphores in /dev/shm. Only
# entries named after this script's own server, which is no longer answering, are removed.
headless_remove_jack_leftovers()
{
    local name=${HEADLESS_JACK_SERVER:-}

    [[ -n $name ]] || return 0
    JACK_DEFAULT_SERVER=$name headless_jack_server_answers && return 0
    rm -f "/dev/shm/jack_${name}_"* "/dev/shm/jack_sem."*"_${name}_"*
}

headless_jack_has_ports()
{
    local ports port
    ports=$(timeout 5 jack_lsp 2> /dev/null) || return 1

    for port in "$@"; do
        grep -Fxq -- "$port" <<< "$ports" || return 1
    done
}

# headless_wait_for_jack_ports SECONDS WATCHED_PID PORT...
headless_wait_for_jack_ports()
{
    local seconds=$1 watched=$2
    shift 2
    headless_wait_until "$seconds" "$watched" headless_jack_has_ports "$@"
}

# Prints "PORT <-> PEER" for every connection of a port of CLIENT, one a line.
headless_jack_connections_of()
{
    local listing
    listing=$(timeout 5 jack_lsp -c 2> /dev/null) || return 1

    awk -v prefix="$1:" '
        /^[^ \t]/ { port = $0; next }
        index (port, prefix) == 1 { peer = $0; sub (/^[ \t]+/, "", peer); print port " <-> " peer }
    ' <<< "$listing"
}

#==============================================================================
# The app's settings

# Where JUCE's standalone wrapper keeps its settings for a given HOME.
headless_settings_file()
{
    printf '%s/.config/%s.settings\n' "$1" "$HEADLESS_APP_NAME"
}

# headless_write_jack_settings FILE: settings that open JACK's "system" device both ways with
# the input unmuted. This is the layout JUCE's PropertiesFile writes itself: a value that is XML
# is stored as a child element. JACK ignores the rate and buffer size (the server sets both),
# and "audioDeviceBufferSize" is the attribute JUCE reads, not "audioDeviceBufSize".
headless_write_jack_settings()
{
    local file=$1

    mkdir -p "$(dirname "$file")" || return 1
    cat > "$file" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
EOF
}

# headless_edit_settings get|set|remove FILE KEY [VALUE]
# Reads, sets or removes one plain value ("val", not an XML child) of a settings file, keeping
# every other value. Only for use while the app is not running: it rewrites the file on close.
headless_edit_settings()
{
    python3 - "$@" << 'PYTHON'
import os
import sys
import xml.etree.ElementTree as ElementTree

action, path, key = sys.argv[1:4]

try:
    tree = ElementTree.parse(path)
except (OSError, ElementTree.ParseError) as error:
    sys.exit(f"cannot read the settings in {path}: {error}")

root = tree.getroot()
matches = [value for value in root.findall("VALUE") if value.get("name") == key]

if action == "get":
    if not matches or matches[0].get("val") is None:
        sys.exit(1)
    print(matches[0].get("val"))
    sys.exit(0)

for value in matches:
    root.remove(value)

if action == "set":
    ElementTree.SubElement(root, "VALUE", {"name": key, "val": sys.argv[4]})

# Replaced in one step, so a failed write cannot leave half a file.
tree.write(path + ".new", encoding="UTF-8", xml_declaration=True)
os.replace(path + ".new", path)
PYTHON
}

# headless_settings_value FILE KEY: prints the value; fails quietly when there is none.
headless_settings_value()
{
    headless_edit_settings get "$1" "$2"
}

# headless_set_settings_value FILE KEY VALUE
headless_set_settings_value()
{
    headless_edit_settings set "$1" "$2" "$3"
}

# headless_remove_settings_value FILE KEY
headless_remove_settings_value()
{
    headless_edit_settings remove "$1" "$2"
}

#==============================================================================
# Playing a tone into the app

# headless_make_tone FILE FREQUENCY SECONDS: a steady stereo sine at -12 dBFS, 48 kHz, 32-bit
# float, faded in and out over 10 ms so that neither end clicks.
headless_make_tone()
{
    local file=$1 frequency=$2 seconds=$3

    [[ $frequency =~ ^[0-9]+([.][0-9]+)?$ ]] || {
        headless_fail "'$frequency' is not a frequency in Hz"
        return 1
    }

    sox -V1 -n -r 48000 -c 2 -b 32 -e floating-point "$file" \
        synth "$seconds" sine "$frequency" gain -12 fade 0.01 "$seconds" 0.01 \
        || headless_fail "sox cannot make a $frequency Hz tone"
}

# True while both of the app's inputs are connected to a port of JACK client $1.
headless_app_hears()
{
    local listing port
    listing=$(headless_jack_connections_of "$HEADLESS_APP_NAME") || return 1

    for port in in_1 in_2; do
        grep -Fq -- "$HEADLESS_APP_NAME:$port <-> $1:" <<< "$listing" || return 1
    done
}

# headless_play_into_app FILE LOG APP_PID [PLAYER]
# Plays FILE into both of the app's JACK inputs with ecasound, as JACK client PLAYER, and returns
# once it is connected to them; the app's own connections stay, since JACK mixes its inputs.
# Sets HEADLESS_PLAYER_PID. The player stops by itself at the end of FILE, or earlier through
# headless_stop_playing.
headless_play_into_app()
{
    local file=$1 log=$2 app_pid=$3 player=${4:-ostrel-tone}

    headless_wait_for_jack_ports 20 "$app_pid" "$HEADLESS_APP_NAME:in_1" "$HEADLESS_APP_NAME:in_2" || {
        headless_fail "the app's JACK inputs did not appear"
        return 1
    }

    headless_spawn "$log" ecasound -q -f:f32_le,2,48000 -G:jack,"$player",notransport \
        -i "$file" -o "jack_multi,$HEADLESS_APP_NAME:in_1,$HEADLESS_APP_NAME:in_2"
    HEADLESS_PLAYER_PID=$HEADLESS_SPAWNED_PID
    # SIGINT lets ecasound close its JACK client rather than leave the server waiting for it.
    headless_stop_with "$HEADLESS_PLAYER_PID" INT 5

    headless_wait_until 10 "$HEADLESS_PLAYER_PID" headless_app_hears "$player" || {
        headless_stop_playing
        headless_fail "the player's ports were never connected to the app's inputs (see $log)"
        return 1
    }
}

headless_stop_playing()
{
    [[ -n ${HEADLESS_PLAYER_PID:-} ]] || return 0
    headless_stop_pid "$HEADLESS_PLAYER_PID" INT 5
    headless_forget_pid "$HEADLESS_PLAYER_PID"
    HEADLESS_PLAYER_PID=
}

#==============================================================================
# Reading the tuner's face

# headless_window_screenshot WINDOW FILE: a screenshot of the app's window alone, JUCE's own
# title bar included.
headless_window_screenshot()
{
    local window=$1 file=$2 X Y WIDTH HEIGHT

    headless_window_geometry "$window" || {
        headless_fail "cannot read the geometry of window $window"
        return 1
    }

    timeout 10 import -window root png:- | timeout 10 convert png:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
}

# headless_face_shows IMAGE FREQUENCY [REFERENCE_A]
# True when IMAGE, a screenshot of the app's window, shows the reading of a steady tone of
# FREQUENCY Hz: the meter segment for its cents lit (and no other), the three centre segments as
# well when it is within 3 cents, and the verdict in that segment's colour. Allows a cent either
# way for the detector. The text (note, Hz, cents) is not read, only the lit colours, so a
# wrong octave would pass. Prints what it found. Geometry and colours are those of
# PluginEditor.cpp: the editor is 760 x 312 at the bottom of the window, inside a border as wide
# at the bottom as at the sides.
headless_face_shows()
{
    python3 - "$@" << 'PYTHON'
import math
import subprocess
import sys

path, frequency = sys.argv[1], float(sys.argv[2])
reference = float(sys.argv[3]) if len(sys.argv) > 3 else 440.0

try:
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=20).stdout
except (OSError, subprocess.SubprocessError) as error:
    sys.exit(f"cannot read {path}: {error}")

# Binary PPM: "P6", width, height, maximum, each followed by one whitespace byte, then RGB.
fields, offset = [], 0
while len(fields) < 4:
    while ppm[offset:offset + 1].isspace():
        offset += 1
    end = offset
    while not ppm[end:end + 1].isspace():
        end += 1
    fields.append(ppm[offset:end])
    offset = end
width, height, pixels = int(fields[1]), int(fields[2]), ppm[offset + 1:]

left = (width - 760) // 2
top = height - left - 312
if left < 0 or top < 0:
    sys.exit(f"{path} is {width} x {height}, too small for the app's window")

def pixel(x, y):
    at = 3 * ((top + y) * width + left + x)
    return tuple(pixels[at:at + 3])

def near(colour, wanted, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))

bands = [(4, (0x54, 0xdf, 0x6a), "green"), (18, (0xb5, 0xdc, 0x3c), "yellow-green"),
         (32, (0xef, 0xb4, 0x3a), "amber"), (42, (0xef, 0x79, 0x2f), "orange"), (100, (0xe5, 0x42, 0x36), "red")]

def band(magnitude):
    return next((colour, name) for limit, colour, name in bands if magnitude <= limit)

def segment_centre(index):
    return int(48 + index * 667 / 51 + (667 / 51 - 3) / 2)

def expected_segments(cents):
    clamped = max(-50.0, min(50.0, cents))
    active = math.floor((clamped + 50) / 2 + 0.5)
    return {active} | ({24, 25, 26} if abs(cents) <= 3 else set())

semitones = 12 * math.log2(frequency / reference)
nearest = round(semitones)
cents = 100 * (semitones - nearest)
names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
note = f"{names[(69 + nearest) % 12]}{(69 + nearest) // 12 - 1}"
verdict = "FLAT" if cents < -3 else "SHARP" if cents > 3 else "IN TUNE"
wanted = f"{note} {cents:+.1f} cents, {verdict}"

lit = {i for i in range(51) if near(pixel(segment_centre(i), 160), band(abs(2 * i - 50))[0], 24)}
allowed = [cents + step / 4 for step in range(-4, 5)]

if lit not in [expected_segments(c) for c in allowed]:
    found = ", ".join(str(i) for i in sorted(lit)) or "none"
    wanted_segments = ", ".join(str(i) for i in sorted(expected_segments(cents)))
    print(f"its meter does not match {wanted}: segments lit: {found}; wanted: {wanted_segments}")
    sys.exit(1)

# The verdict's text is drawn in its band's colour; its anti-aliased strokes leave a few exact pixels.
for c in allowed:
    colour, name = band(abs(c))
    count = sum(near(pixel(x, y), colour, 12) for x in range(296, 464) for y in range(236, 256))
    if count >= 10:
        segments = ", ".join(str(i) for i in sorted(lit))
        print(f"its meter and verdict match {wanted} (meter segment{'s' if len(lit) > 1 else ''} {segments} lit,"
              f" counting 0 to 50 from the left; verdict in {name})")
        sys.exit(0)

print(f"its meter matches {wanted}, but the verdict below it is not in {band(abs(cents))[1]}")
sys.exit(1)
PYTHON
}

# headless_wait_for_reading SECONDS APP_PID WINDOW FILE FREQUENCY [REFERENCE_A]
# Screenshots WINDOW into FILE until two in a row show the reading of FREQUENCY (see
# headless_face_shows), so the one kept is settled. FILE holds the last screenshot either way,
# and HEADLESS_READING what was seen in it.
headless_wait_for_reading()
{
    local seconds=$1 app_pid=$2 window=$3 file=$4 deadline in_a_row=0
    shift 4
    deadline=$(($(headless_now_us) + seconds * 1000000))
    HEADLESS_READING="no screenshot was taken"

    while :; do
        headless_is_running "$app_pid" || {
            HEADLESS_READING="the app exited before it showed the tone"
            headless_fail "$HEADLESS_READING"
            return 1
        }

        if headless_window_screenshot "$window" "$file"; then
            if HEADLESS_READING=$(headless_face_shows "$file" "$@" 2>&1); then
                ((++in_a_row >= 2)) && return 0
            else
                in_a_row=0
            fi
        fi

        if (($(headless_now_us) >= deadline)); then
            headless_fail "after ${seconds}s the face still does not show the tone: $HEADLESS_READING"
            return 1
        fi

        sleep 0.2
    done
}

# headless_finish_player PID LOG: waits (15 s at most) for a player started with headless_spawn
# to end by itself, then reaps it; false, with its log, if it hung or failed.
headless_finish_player()
{
    local pid=$1 log=$2 status

    if ! headless_wait_until 15 "" headless_has_exited "$pid"; then
        headless_stop_pid "$pid"
        headless_forget_pid "$pid"
        headless_fail "the player did not finish"
        return 1
    fi

    wait "$pid"
    status=$?
    headless_forget_pid "$pid"

    if ((status != 0)); then
        headless_fail "the player exited with status $status:"
        cat "$log" >&2
        return 1
    fi
}

# headless_close_app WINDOW APP_PID SCREENSHOT: closes the app as a user does, with its window's
# close button (which, unlike a signal, makes it save everything), and waits (15 s at most) for
# it to quit. False, saying why, if the click fails, the app stays up (SCREENSHOT then shows the
# screen) or it quits with a non-zero status.
headless_close_app()
{
    local window=$1 pid=$2 screenshot=$3 status

    headless_click_close_button "$window" || { headless_fail "xdotool could not click the close button"; return 1; }

    if ! headless_wait_until 15 "" headless_has_exited "$pid"; then
        headless_screenshot "$screenshot"
        headless_fail "the app was still running 15 s after its close button was clicked (see $screenshot)"
        return 1
    fi

    wait "$pid"
    status=$?
    headless_forget_pid "$pid"

    if ((status != 0)); then
        headless_fail "the app exited with status $status after the close"
        return 1
    fi
}

#==============================================================================
# The frame of a test script

# headless_begin_test LOG_GLOB...: makes the test's work folder ($work) and starts its clock.
# On exit everything started through these helpers is stopped; on a failure the ends of the logs
# matching the globs (inside $work) are printed, since CI shows only this output, and $work is
# kept. The script may name its $stage as it goes, reports with step and fail, and sets passed=1 last.
headless_begin_test()
{
    HEADLESS_TEST_LOGS=("$@")
    work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-${HEADLESS_TAG:-test}.XXXXXX") || exit 2
    passed=0
    stage=""
    started_us=$(headless_now_us)

    trap headless_end_test EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

headless_end_test()
{
    local status=$? pattern log
    trap - EXIT INT TERM
    headless_stop_all

    if ((passed)); then
        rm -rf "$work"
    else
        ((status != 0)) || status=1

        for pattern in "${HEADLESS_TEST_LOGS[@]}"; do
            for log in "$work"/$pattern; do
                if [[ -s $log ]]; then
                    echo "${HEADLESS_TAG:-test}: the end of $(basename "$log"):" >&2
                    tail -n 25 "$log" | sed 's/^/    /' >&2
                fi
            done
        done

        echo "${HEADLESS_TAG:-test}: FAILED${stage:+ at: $stage}; its logs and files are kept in $work" >&2
    fi

    exit "$status"
}

# fail MESSAGE: ends the test with MESSAGE and the stage it failed at, if the script names stages.
fail()
{
    headless_fail "${stage:+$stage: }$*"
    exit 1
}

# step MESSAGE: a progress line, with the time since the test began.
step()
{
    local elapsed_ms=$((($(headless_now_us) - started_us) / 1000))
    printf '%s: [%d.%03d s] %s\n' "${HEADLESS_TAG:-test}" $((elapsed_ms / 1000)) $((elapsed_ms % 1000)) "$*"
}
