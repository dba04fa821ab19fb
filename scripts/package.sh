#!/usr/bin/env bash
# Builds the Debian package the Debian way (dpkg-buildpackage with debhelper) from a copy of the
# source tree in a temporary folder, so that the tree stays clean, then checks what it ships:
# lintian on the package (no errors), desktop-file-validate on the desktop entry and
# appstreamcli on the metainfo (no errors or warnings).
# Usage: scripts/package.sh [OUT_DIR]   (default build/package; JOBS sets the build's jobs)
set -euo pipefail

cd "$(dirname "$0")/.."
source_dir=$PWD
out_dir=$(realpath -m "${1:-build/package}")
jobs=${JOBS:-$(nproc)}

version=$(dpkg-parsechangelog -S Version)
project_version=$(sed -n 's/^project(duosurf VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
    echo "debian/changelog is at $version, CMakeLists.txt at $project_version" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/duosurf-$version
mkdir "$tree"
# The files git knows, committed or not (less the ignored ones); outside a git clone,
# everything but the build folders.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            if [ -e "$file" ]; then printf '%s\0' "$file"; fi
        done |
        tar --null --files-from=- -cf - | tar -xf - -C "$tree"
else
    tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

(cd "$tree" && dpkg-buildpackage -us -uc -b -j"$jobs")

mkdir -p "$out_dir"
rm -f "$out_dir"/duosurf_* "$out_dir"/duosurf-dbgsym_*
# The program's package, its debug symbols' package and the record of the build.
cp "$work"/duosurf*_"$version"_*.deb "$work"/duosurf_"$version"_*.changes \
    "$work"/duosurf_"$version"_*.buildinfo "$out_dir"/
deb=$(echo "$out_dir"/duosurf_"$version"_*.deb)

echo "lintian:"
lintian --fail-on error --display-info "$out_dir"/duosurf_"$version"_*.changes

# The entry and metainfo as the package installs them.
contents=$work/contents
dpkg-deb -x "$deb" "$contents"
desktop-file-validate --warn-kde "$contents"/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$contents"/usr/share/metainfo/*.metainfo.xml
echo "Built $deb"
