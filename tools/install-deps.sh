#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Ostrel Tuner needs, as the
# release it runs on names them (Debian 12 and 13; a derivative by the Debian release it is
# based on, if it says). apt's and dpkg's output goes to a log file, which is named, and whose end
# is shown only when something fails.
set -euo pipefail

# The Debian release this system is, or is based on, from /etc/os-release: 12, 13, or empty when
# it cannot tell (a derivative that does not name its Debian base, or Debian testing and unstable).
debian_release() {
    local ID="" ID_LIKE="" VERSION_ID="" VERSION_CODENAME="" DEBIAN_CODENAME="" codename
    # shellcheck disable=SC1091
    [[ -r /etc/os-release ]] && . /etc/os-release
    if [[ $ID == debian && $VERSION_ID =~ ^[0-9]+$ ]]; then
        echo "$VERSION_ID"
        return
    fi
    [[ $ID == debian || " $ID_LIKE " == *" debian "* ]] || return 0
    # Derivatives such as LMDE name their base in DEBIAN_CODENAME; others, such as Raspberry Pi
    # OS, share Debian's codename; Devuan has codenames of its own.
    for codename in "$DEBIAN_CODENAME" "$VERSION_CODENAME"; do
        case "$codename" in
            bookworm | daedalus) echo 12; return ;;
            trixie | excalibur) echo 13; return ;;
        esac
    done
}

release="$(debian_release)"
case "$release" in
    12 | 13) ;;
    *)
        # shellcheck disable=SC1091
        name="$( (. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-$ID}") || echo "this system")"
        echo "install-deps: $name is neither Debian 12 nor 13 nor said to be based on one; trying Debian 13's" \
            "package names (some may differ here)" >&2
        release=13
        ;;
esac

packages=(
    # build
    build-essential cmake ninja-build pkg-config ccache
    # the framework and the system libraries Debian's JUCE links against
    juce-modules-source libjack-jackd2-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # the command-line tools: their options, and text formatting
    libcli11-dev libfmt-dev
    # the analyser's audio files, in every format the system's libsndfile reads
    libsndfile1-dev
    # tests and benchmarks; aubio only for the benchmarks' detector comparison, never the app
    libgtest-dev libgmock-dev libbenchmark-dev libaubio-dev
    # sanitiser builds: clang 22 for RealtimeSanitizer; the one clang-format both releases share
    clang-22 libclang-rt-22-dev clang-format-22
    # running the app without a screen or sound card, and the end-to-end test
    xvfb xdotool x11-utils imagemagick jackd2 ecasound sox python3 python3-pytest
    # a private PipeWire session, as desktops have, reached through ALSA's default device and
    # PipeWire's JACK library; pw-cat, pw-link and pw-dump are in pipewire-bin, dbus-daemon and
    # dbus-run-session in dbus-daemon
    pipewire pipewire-bin wireplumber pipewire-alsa pipewire-jack dbus-daemon
    # reading the face's text and the menus off the screen, as a person would
    tesseract-ocr tesseract-ocr-eng
    # the plug-ins in real hosts, and checking the installed files and the .deb
    jalv ardour lilv-utils desktop-file-utils lintian man-db
    # the tools' manual pages, made from their --help
    help2man
)
# Debian 13 moved jack_lsp and jack_connect out of jackd2 into a package of their own.
((release < 13)) || packages+=(jack-example-tools)

if [[ ${EUID:-$(id -u)} -eq 0 ]]; then
    sudo=()
else
    sudo=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

((${#missing[@]})) || exit 0

cache="${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-tuner"
if mkdir -p "$cache" 2>/dev/null && : > "$cache/install-deps.log" 2>/dev/null; then
    log="$cache/install-deps.log"
else
    log="$(mktemp "${TMPDIR:-/tmp}/ostrel-tuner-install-deps.XXXXXX.log")"
fi

# The names, or as many as fit on a line.
names="${missing[*]}"
if ((${#names} > 100)); then
    names="${names:0:100}"
    names="${names% *} and $((${#missing[@]} - $(wc -w <<< "${names% *}"))) more"
fi
count="${#missing[@]} package$( ((${#missing[@]} == 1)) || echo s)"
echo "install-deps: installing $count from Debian $release's archive: $names"
echo "install-deps: apt's and dpkg's output goes to $log"

# sudo asks for its password now, not unseen while the output goes to the log.
((${#sudo[@]} == 0)) || sudo -v

started=$SECONDS
# Runs a command as root with its output in the log; on a failure shows the log's end and exits
# with its status.
run_logged() {
    local status=0
    {
        echo "\$ $*"
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "$@" < /dev/null
    } >> "$log" 2>&1 || status=$?
    if ((status)); then
        echo "install-deps: '$*' failed with status $status; the end of $log:" >&2
        tail -n 25 "$log" | sed 's/^/    /' >&2
        exit "$status"
    fi
}

{
    echo "install-deps: $(date -u '+%Y-%m-%d %H:%M:%S UTC'), Debian $release"
    echo "missing: ${missing[*]}"
} >> "$log"
run_logged apt-get update
run_logged apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}"
echo "install-deps: done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
