#!/usr/bin/env bash
# Sets Duosurf up on Debian 12: installs the Debian packages that are missing, builds the
# program into build/, then either starts it ("run") or runs every test ("test").
set -euo pipefail

mode=${1:-run}
case "$mode" in
run | test) ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

cd "$(dirname "$0")/.."

# What the build needs is what the Debian package's build needs: the Build-Depends of
# debian/control, read from there so that the two never drift apart, with build-essential,
# which every Debian package build takes for granted.
build_depends() {
    local line field=
    local -a fields=()
    while IFS= read -r line || [ -n "$line" ]; do
        case "$line" in
        Build-Depends:* | Build-Depends-Arch:* | Build-Depends-Indep:*)
            field=${line#*:}
            fields+=("$field")
            ;;
        [[:space:]]*)
            # A continuation line belongs to the field above it.
            if [ -n "$field" ]; then fields[${#fields[@]} - 1]+=" $line"; fi
            ;;
        *) field= ;;
        esac
    done <debian/control
    local relation name
    local IFS=,
    for relation in ${fields[*]}; do
        # The first of alternatives, without its version, architectures and profiles.
        relation=${relation%%|*}
        name=${relation%%[(\[<]*}
        name=${name//[[:space:]]/}
        name=${name%:native}
        # The virtual debhelper-compat is provided by debhelper alone.
        if [ "$name" = debhelper-compat ]; then name=debhelper; fi
        if [ -n "$name" ]; then echo "$name"; fi
    done
}

mapfile -t packages < <(build_depends)
if [ ${#packages[@]} -eq 0 ]; then
    echo "No Build-Depends found in debian/control" >&2
    exit 1
fi
packages+=(build-essential)
# What the program needs to run beyond what the build pulls in: the engine's helper process,
# a GL driver and a font for the offscreen platform, and Qt's Wayland platform plugin for a
# native window on a Wayland desktop.
packages+=(libqt6webenginecore6-bin libgl1-mesa-dri fonts-dejavu-core qt6-wayland)
if [ "$mode" = test ]; then
    # The benchmark program, the fuzz target (clang with libFuzzer) and an independent INI
    # reader for the profile tests; a router daemon and the tools for the network namespaces
    # it runs in (miniupnpd-nftables only installs the daemon: it starts no service).
    packages+=(libbenchmark-dev clang libclang-rt-14-dev python3)
    packages+=(miniupnpd-nftables nftables iproute2)
    # The Debian package's build and its checks.
    packages+=(dpkg-dev fakeroot lintian desktop-file-utils appstream)
    # A headless Wayland compositor for the dialogs' test under Wayland.
    packages+=(weston)
    # The benchmark's click on a page shown on an X server of its own.
    packages+=(xvfb xdotool)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        # Said before anything is installed or built, rather than failing half-way.
        if ! command -v sudo >/dev/null 2>&1; then
            cat >&2 <<EOF
These Debian packages are missing: ${missing[*]}
Installing them needs root, and sudo is not installed. Either install them as root:
    su -c 'apt-get update && apt-get install --no-install-recommends ${missing[*]}'
and run $0 $mode again as yourself, or install sudo, allow your user to use it
(adduser $(id -un) sudo, then log in again) and run $0 $mode again.
EOF
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
        "${missing[@]}"
fi

# The package build's own check of its build dependencies, before anything is built: what
# the list above missed shows here rather than at the end of a long run.
dpkg-checkbuilddeps

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUOSURF_WERROR=ON
cmake --build build --parallel "$jobs"

if [ "$mode" = run ]; then
    exec build/duosurf
fi

export QT_QPA_PLATFORM=offscreen
# The record reader and the command dispatch against arbitrary bytes, 30 s each.
fuzz/run.sh build-fuzz 30
# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer; the browser
# engine itself does not run under them, nor the whole program started by a test.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUOSURF_SANITIZE=ON \
    -DDUOSURF_BENCH=OFF -DDUOSURF_WERROR=ON
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-regex sanitizer-safe
# The Debian package, built from a copy of the tree into build/package and checked (lintian,
# desktop-file-validate, appstreamcli); without the tests, the benchmark and the fuzz targets.
JOBS=$jobs scripts/package.sh build/package
# Last, the whole suite as built for use, and what skipped in either run.
status=0
ctest --test-dir build --output-on-failure --parallel "$jobs" || status=$?
scripts/skipped.sh build-asan build
exit $status
