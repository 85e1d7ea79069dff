#!/usr/bin/env bash
# Builds the program (optimised), packs it as a Debian package and installs the package with apt,
# which brings any library it declares that is missing. Afterwards `skanvo`, `man skanvo` and Tab
# completion work from any folder; `apt remove skanvo` takes it away again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh" >&2
build=${SKANVO_RUN_BUILD:-$here/build/release}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKANVO_TESTS=OFF >&2
cmake --build "$build" -j "$(nproc)" >&2
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package") >&2
deb=$(ls "$build"/package/skanvo_*.deb)
echo "install: $deb" >&2
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
