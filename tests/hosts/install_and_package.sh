#!/usr/bin/env bash
# Installs the build twice, into temporary folders, and packages it once, checking that every
# file lands where desktops and plug-in hosts look for it and nothing lands anywhere else:
#   1. `cmake --install --prefix PREFIX`: the system-wide layout under PREFIX;
#   2. `cmake --install --prefix HOME/.local` under DESTDIR: the user layout, plug-ins in HOME/.lv2
#      and HOME/.vst3;
#   3. CPack's .deb: the system-wide layout under /usr, and a Depends field that names the package
#      of every library the binaries link, and of every library the framework opens at run time.
#
# Usage: install_and_package.sh BUILD_DIR APP LV2_BUNDLE VST3_BUNDLE HOME VERSION
set -uo pipefail

build=${1:-}
app=${2:-}
lv2_bundle=${3:-}
vst3_bundle=${4:-}
home=${5:-}
version=${6:-}
app_id=audio.tarvik.ostreltuner

if [[ ! -f $build/cmake_install.cmake || ! -x $app || ! -d $lv2_bundle || ! -d $vst3_bundle || -z $home || -z $version ]]; then
    echo "usage: $0 BUILD_DIR APP LV2_BUNDLE VST3_BUNDLE HOME VERSION" >&2
    exit 2
fi

for tool in cmake cpack dpkg dpkg-deb dpkg-shlibdeps file objdump ldconfig desktop-file-validate python3; do
    command -v "$tool" > /dev/null 2>&1 || {
        echo "install: FAIL: $tool is missing (tools/install-deps.sh installs it)" >&2
        exit 2
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-install.XXXXXX") || exit 2
passed=0
stage="setting up"

# Every install rewrites the build's list of installed files, which a user may need to undo a
# real install; it is put back as it was.
manifest="$build/install_manifest.txt"
[[ -f $manifest ]] && cp -p "$manifest" "$work/install_manifest.txt"

finish()
{
    local status=$?
    trap - EXIT INT TERM

    if [[ -f $work/install_manifest.txt ]]; then
        cp -p "$work/install_manifest.txt" "$manifest"
    else
        rm -f "$manifest"
    fi

    if ((passed)); then
        rm -rf "$work"
    else
        ((status != 0)) || status=1
        echo "install: FAILED at: $stage; the installed trees are kept in $work" >&2
    fi

    exit "$status"
}

trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail()
{
    echo "install: FAIL: $stage: $*" >&2
    exit 1
}

#==============================================================================
# check_layout TREE ROOT PREFIX LV2_DIR VST3_DIR
# TREE holds everything installed, and nothing else may be in it. ROOT is where the tree was
# staged ("" for none); the other paths are where the files belong on the user's machine. Every
# expected file must be there, identical to the build's.
check_layout()
{
    local tree=$1 root=$2 prefix=$3 lv2_dir=$4 vst3_dir=$5 file
    local -A expected=()

    expected["$prefix/bin/ostrel-tuner"]=$app
    expected["$prefix/share/applications/$app_id.desktop"]=
    expected["$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"]=
    expected["$prefix/share/icons/hicolor/256x256/apps/$app_id.png"]=

    while IFS= read -r -d '' file; do
        expected["$lv2_dir/$(basename "$lv2_bundle")/${file#"$lv2_bundle"/}"]=$file
    done < <(find "$lv2_bundle" -type f -print0)

    while IFS= read -r -d '' file; do
        expected["$vst3_dir/$(basename "$vst3_bundle")/${file#"$vst3_bundle"/}"]=$file
    done < <(find "$vst3_bundle" -type f -print0)

    for file in "${!expected[@]}"; do
        [[ -f $root$file ]] || fail "$file was not installed"

        if [[ -n ${expected[$file]} ]]; then
            cmp -s "${expected[$file]}" "$root$file" || fail "$file differs from the build's ${expected[$file]}"
        fi
    done

    [[ -x $root$prefix/bin/ostrel-tuner ]] || fail "$prefix/bin/ostrel-tuner is not executable"

    while IFS= read -r -d '' file; do
        [[ -n ${expected["${file#"$root"}"]+set} ]] || fail "an unexpected file was installed: ${file#"$root"}"
    done < <(find "$tree" -type f -print0)

    local entry="$root$prefix/share/applications/$app_id.desktop"
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    grep -Fxq "Exec=\"$prefix/bin/ostrel-tuner\"" "$entry" || fail "$entry does not start $prefix/bin/ostrel-tuner"
    grep -Fxq "Icon=$app_id" "$entry" || fail "$entry does not name the icon $app_id"
}

#==============================================================================
stage="installing system-wide under a prefix"
system="$work/system"
cmake --install "$build" --prefix "$system" > "$work/system.log" 2>&1 || fail "cmake --install failed (see $work/system.log)"
check_layout "$system" "" "$system" "$system/lib/lv2" "$system/lib/vst3"
echo "install: --prefix PREFIX puts the app in PREFIX/bin, the bundles in PREFIX/lib/lv2 and PREFIX/lib/vst3"

stage="installing for one user"
staged="$work/user"
DESTDIR=$staged cmake --install "$build" --prefix "$home/.local" > "$work/user.log" 2>&1 \
    || fail "cmake --install failed (see $work/user.log)"
check_layout "$staged" "$staged" "$home/.local" "$home/.lv2" "$home/.vst3"
echo "install: --prefix ~/.local puts the app in ~/.local/bin, the bundles in ~/.lv2 and ~/.vst3"

#==============================================================================
stage="building the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1 || fail "cpack failed (see $work/cpack.log)"
package=$(find "$work/deb" -maxdepth 1 -name '*.deb' | head -n 1)
[[ -n $package ]] || fail "cpack made no .deb (see $work/cpack.log)"

for field in Package:ostrel-tuner Version:"$version" Architecture:"$(dpkg --print-architecture)"; do
    [[ $(dpkg-deb -f "$package" "${field%%:*}") == "${field#*:}" ]] \
        || fail "the package's ${field%%:*} is '$(dpkg-deb -f "$package" "${field%%:*}")', not '${field#*:}'"
done

dpkg-deb -x "$package" "$work/deb/root" || fail "cannot unpack $package"
check_layout "$work/deb/root" "$work/deb/root" /usr /usr/lib/lv2 /usr/lib/vst3

stage="checking the package's dependencies"
depends=$(dpkg-deb -f "$package" Depends)
echo "install: Depends: $depends"

# The package that holds a library, by its soname, as the loader would find it.
package_of_soname()
{
    local path candidate owner
    path=$(ldconfig -p | awk -v soname="$1" '$1 == soname && /x86-64/ { print $NF; exit }')
    [[ -n $path ]] || return 1

    # With merged /usr, dpkg may know the file under either name.
    for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
        if owner=$(dpkg -S "$candidate" 2> /dev/null); then
            owner=${owner%%$'\n'*}
            printf '%s\n' "${owner%%:*}"
            return 0
        fi
    done

    return 1
}

sonames=()

while IFS= read -r -d '' file; do
    [[ $(file -b "$file") == ELF* ]] || continue
    mapfile -t -O "${#sonames[@]}" sonames < <(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }')
done < <(find "$work/deb/root" -type f -print0)

((${#sonames[@]})) || fail "no ELF file in the package links any library"

# The framework opens these itself (X11 for every window); ALSA and JACK are linked or optional.
sonames+=(libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1)

# One package name a line, without versions; either side of an alternative counts.
depended_on=$(tr ',|' '\n\n' <<< "$depends" | awk '{ print $1 }')

for soname in $(printf '%s\n' "${sonames[@]}" | sort -u); do
    owner=$(package_of_soname "$soname") || fail "no installed package provides $soname"
    grep -Fxq -- "$owner" <<< "$depended_on" || fail "Depends does not name $owner, which provides $soname"
done

echo "install: the .deb installs under /usr and depends on the package of every library its binaries use"
stage="done"
passed=1
echo "install: PASS"
