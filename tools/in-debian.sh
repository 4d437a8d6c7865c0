#!/usr/bin/env bash
# Runs a command on a fresh Debian release, in a clean clone of this repository's committed HEAD.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: tools/in-debian.sh [--timeout MINUTES] RELEASE COMMAND [ARGUMENT...]

Makes a fresh Debian root (debootstrap --variant=minbase) in a new folder under /var/tmp, clones
the repository's committed HEAD into it (uncommitted changes are NOT included), and runs COMMAND
there as root from the top of that clone, for example:

    sudo tools/in-debian.sh 13 ./tools/run-tests.sh

RELEASE is 12 or 13 (or bookworm or trixie). The root gets proc, sys, dev, dev/pts and a tmpfs
on dev/shm mounted, and uses the Debian mirror of this machine's apt sources. Nothing is kept
between runs: afterwards, on success, failure, Ctrl-C, TERM or time-out alike, every process
left in the root is stopped, every mount is undone and the root is removed.

  --timeout MINUTES   give up after this long in all (default 90); exits 124 on a time-out
  -h, --help          show this help

Needs root (for debootstrap, mount and chroot), debootstrap, git and findmnt. The exit status is
the command's own, or non-zero if the root could not be made or cleaned up.
EOF
}

timeout_minutes=90

while (($#)); do
    case "$1" in
        --timeout)
            [[ $# -ge 2 && $2 =~ ^[0-9]+$ && $2 -gt 0 ]] || { echo "in-debian: --timeout needs a whole number of minutes" >&2; exit 2; }
            timeout_minutes="$2"
            shift 2
            ;;
        -h | --help) usage; exit 0 ;;
        --) shift; break ;;
        -*) echo "in-debian: unknown option $1" >&2; usage >&2; exit 2 ;;
        *) break ;;
    esac
done

if (($# < 2)); then
    usage >&2
    exit 2
fi

case "$1" in
    12 | bookworm) codename=bookworm ;;
    13 | trixie) codename=trixie ;;
    *) echo "in-debian: unknown Debian release '$1' (use 12 or 13)" >&2; exit 2 ;;
esac
shift

if [[ ${EUID:-$(id -u)} -ne 0 ]]; then
    echo "in-debian: needs root for debootstrap, mount and chroot; run it with sudo" >&2
    exit 2
fi

for tool in debootstrap git findmnt chroot mount umount timeout; do
    command -v "$tool" > /dev/null || { echo "in-debian: $tool is missing (apt-get install debootstrap git util-linux coreutils)" >&2; exit 2; }
done

repo="$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)"
commit="$(git -C "$repo" rev-parse HEAD)"

# The first Debian archive and security archive named in this machine's apt sources, in either
# the deb822 form (*.sources) or the one-line form (sources.list, *.list).
read_apt_uris() {
    local files=() file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ ! -f $file ]] || files+=("$file")
    done
    ((${#files[@]})) || return 0
    awk '
        function take(uri, suites,    n, i, s) {
            n = split(suites, s, /[ \t]+/)
            for (i = 1; i <= n; ++i)
            {
                if (s[i] == "") continue
                if (s[i] ~ /-security$/) { if (security == "") security = uri }
                else if (archive == "") archive = uri
            }
        }
        function flush() {
            if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled !~ /^[Nn]o/)
            {
                n = split(uris, u, /[ \t]+/)
                for (i = 1; i <= n; ++i) if (u[i] != "") { take(u[i], suites); break }
            }
            types = uris = suites = enabled = ""
        }
        FILENAME ~ /\.sources$/ {
            if (FNR == 1) flush()
            if ($0 ~ /^[ \t]*#/) next
            if ($0 ~ /^[ \t]*$/) { flush(); next }
            if (match($0, /^[A-Za-z-]+:/))
            {
                key = tolower(substr($0, 1, RLENGTH - 1)); value = substr($0, RLENGTH + 1)
                gsub(/^[ \t]+|[ \t]+$/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "enabled") enabled = value
            }
            next
        }
        {
            flush()
            sub(/#.*/, "")
            if ($1 != "deb") next
            f = 2
            if ($f ~ /^\[/) while ($f !~ /\]$/ && f < NF) ++f
            if ($f ~ /^\[/ || $f ~ /\]$/) ++f
            take($f, $(f + 1))
        }
        END { flush(); print archive; print security }
    ' "${files[@]}"
}

{ read -r mirror; read -r security_mirror; } < <(read_apt_uris)
if [[ -z $mirror ]]; then
    echo "in-debian: found no Debian archive in /etc/apt/sources.list or /etc/apt/sources.list.d" >&2
    exit 2
fi

work="$(mktemp -d "/var/tmp/ostrel-debian-$codename.XXXXXX")"
rootfs="$work/root"
child=""
status=0

# Messages go to the script's own stderr even from a trap that fires inside a redirected command.
exec 3>&2
log() { echo "in-debian: $*" >&3; }

# Mounts at or below the root, innermost last, as findmnt lists them.
mounts_under_root() {
    findmnt -rn -o TARGET | awk -v root="$rootfs" '$0 == root || index($0, root "/") == 1'
}

# Stops every process whose root directory is inside ours: what the command left running.
stop_processes_in_root() {
    local signal pid link found
    for signal in TERM KILL; do
        found=0
        for pid in /proc/[0-9]*; do
            link="$(readlink "$pid/root" 2>/dev/null)" || continue
            if [[ $link == "$rootfs" || $link == "$rootfs"/* ]]; then
                kill "-$signal" "${pid#/proc/}" 2>/dev/null && found=1
            fi
        done
        ((found)) || return 0
        sleep 2
    done
}

cleanup() {
    local exit_status=$? target remaining
    set +e
    trap '' INT TERM
    # timeout leads a process group of its own: stop all of it.
    if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
        kill -TERM -- "-$child" 2>/dev/null || kill -TERM "$child" 2>/dev/null
        for _ in {1..20}; do kill -0 "$child" 2>/dev/null || break; sleep 1; done
        kill -KILL -- "-$child" 2>/dev/null
        wait "$child" 2>/dev/null
    fi
    stop_processes_in_root

    # Innermost first; lazily only when a mount is still busy.
    while read -r target; do
        [[ -n $target ]] || continue
        target="$(printf '%b' "$target")"
        umount "$target" 2>/dev/null || umount --lazy "$target" || log "could not unmount $target"
    done < <(mounts_under_root | tac)

    remaining="$(mounts_under_root)"
    if [[ -n $remaining ]]; then
        log "still mounted, so $work is left in place:"
        printf '  %s\n' "$remaining" >&2
        exit 1
    fi
    rm -rf --one-file-system "$work"
    ((exit_status)) || exit_status=$status
    exit "$exit_status"
}
trap cleanup EXIT
trap 'log "interrupted"; status=130; exit 130' INT
trap 'log "terminated"; status=143; exit 143' TERM

deadline=$((SECONDS + timeout_minutes * 60))
phase() {
    log "$1 ($((SECONDS / 60)) min $((SECONDS % 60)) s since start)"
}

# run_limited COMMAND...: runs COMMAND until the time-out is reached, returning its status (124
# on a time-out). timeout puts the command in a process group of its own and stops all of it
# when time is up; it runs in the background so that INT and TERM reach this script's traps at
# once, and cleanup() stops it then.
run_limited() {
    local seconds=$((deadline - SECONDS)) result=0
    ((seconds > 0)) || return 124
    timeout --kill-after=30s "$seconds" "$@" &
    child=$!
    wait "$child" || result=$?
    child=""
    ((result != 137)) || result=124
    return "$result"
}

# A private mount of the root's folder keeps everything mounted below it out of the rest of the
# system, even where / propagates mounts.
mkdir -p "$rootfs"
mount --bind "$rootfs" "$rootfs"
mount --make-private "$rootfs"

phase "making a Debian $codename root in $rootfs from $mirror"
debootstrap_log="$work/debootstrap.log"
run_limited debootstrap --variant=minbase "$codename" "$rootfs" "$mirror" > "$debootstrap_log" 2>&1 || status=$?
if ((status)); then
    tail -n 30 "$debootstrap_log" >&2
    ((status == 124)) && log "debootstrap timed out" || log "debootstrap failed"
    exit "$status"
fi

# The same archives as a fresh installation: the release, its updates and its security updates.
{
    echo "deb $mirror $codename main"
    echo "deb $mirror $codename-updates main"
    [[ -z $security_mirror ]] || echo "deb $security_mirror $codename-security main"
} > "$rootfs/etc/apt/sources.list"
# Packages must not start services inside the root.
printf '#!/bin/sh\nexit 101\n' > "$rootfs/usr/sbin/policy-rc.d"
chmod 755 "$rootfs/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$rootfs/etc/resolv.conf" 2>/dev/null || true

phase "cloning $commit into /src/ostrel-tuner"
git init --quiet "$rootfs/src/ostrel-tuner"
git -C "$rootfs/src/ostrel-tuner" fetch --quiet --no-tags "$repo" HEAD
git -C "$rootfs/src/ostrel-tuner" checkout --quiet --detach FETCH_HEAD

mount -t proc proc "$rootfs/proc"
mount -t sysfs sysfs "$rootfs/sys"
mount --bind /dev "$rootfs/dev"
mount --make-private "$rootfs/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$rootfs/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$rootfs/dev/shm"

phase "running $* (time-out ${timeout_minutes} min from the start)"
run_limited chroot "$rootfs" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /src/ostrel-tuner && exec "$@"' in-debian "$@" || status=$?
case $status in
    0) phase "the command passed" ;;
    124) phase "the command timed out: ${timeout_minutes} min are up" ;;
    *) phase "the command failed with status $status" ;;
esac
exit "$status"
