#!/usr/bin/env bash
# Two builds of skanvo in alternating pairs on the same 40 pages (corners and Letter given), on
# every core and pinned to one core, so that a change is measured against the build before it in
# the same minutes: wall and CPU seconds and peak memory of every run.
#
#     bench/scanner/before_after.sh BEFORE/bin/skanvo AFTER/bin/skanvo [ROUNDS [CORE]]
#
# PAGES sets the number of pages (default 40); AS_USER=1 gives no corners nor paper size, so
# every page is detected as when a new user scans photos.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
before=$(realpath "$1") after=$(realpath "$2") rounds=${3:-5} core=${4:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corners=$(/usr/bin/python3 "$here/make_photo.py" "$work/photo.jpg" --seed 1)
pages=()
given=(--paper-size 1)
[ "${AS_USER:-0}" = 1 ] && given=()
for n in $(seq -w 1 "${PAGES:-40}"); do
  cp "$work/photo.jpg" "$work/page-$n.jpg"
  if [ "${AS_USER:-0}" = 1 ]; then pages+=("$work/page-$n.jpg"); else pages+=(--corners "$corners" "$work/page-$n.jpg"); fi
done
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for _ in $(seq "$rounds"); do
  for build in "$before" "$after"; do
    for pinned in no yes; do
      run=$(mktemp -d -p "$work")
      pin=()
      [ "$pinned" = yes ] && pin=(taskset -c "$core")
      /usr/bin/time -f "%e %U %S %M" -o "$run/time" env SKANVO_HOME="$run/home" XDG_CONFIG_HOME="$run/config" \
        SKANVO_LOG_LEVEL=warn "${pin[@]}" "$build" scan "${given[@]}" "${pages[@]}" --pdf "$run/out.pdf" >/dev/null
      read -r wall user system peak < "$run/time"
      printf '%s %-6s wall %6.2f s  CPU %6.2f s  peak %4d MB\n' "$([ "$build" = "$before" ] && echo before || echo after)" \
        "$([ "$pinned" = yes ] && echo pinned || echo every)" "$wall" "$(echo "$user + $system" | bc)" $((peak / 1024))
      rm -rf "$run"
    done
  done
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
