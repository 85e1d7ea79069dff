#!/bin/sh
# bench/ocr/skanvo_ocr.sh — `skanvo ocr` of a scanned document against the `tesseract` command
# line run on the same page images one after another, in one run.
#
# The photographs are those `ocr_bench --keep DIR` leaves (photo-1.jpg ...). They are scanned
# into a new document with `skanvo scan` in a scratch app home; each page's enhanced image (the
# one `skanvo ocr` reads) is exported, and then, in turn:
#   ours — `skanvo ocr DOCUMENT` (the whole program: start, open, every page at once, stop);
#   peer — `tesseract PAGE stdout` for each exported page, one after another.
# Prints both wall times and their ratio (goal <= 0.2 on 8 cores). Run it pinned to the cores it
# may use (`taskset -c 0-7`), with whatever load beside it the figure is for.
#
# usage: bench/ocr/skanvo_ocr.sh BUILD_DIR PHOTO_DIR
set -eu
build=$1
photos=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export SKANVO_HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
skanvo="$build/bin/skanvo"

# shellcheck disable=SC2046
"$skanvo" scan $(ls "$photos"/photo-*.jpg | sort -V) >/dev/null 2>&1
document=$(ls -d "$SKANVO_HOME"/Library/Documents/*.skanvo)
pages=$("$skanvo" list --json 2>/dev/null | sed -n 's/.*"pages":\([0-9]*\).*/\1/p' | head -n 1)
page=1
while [ "$page" -le "$pages" ]; do
  "$skanvo" export-page "$document" "$page" "$scratch/page-$page.jpg" >/dev/null 2>&1
  page=$((page + 1))
done

now() { date +%s.%N; }
t0=$(now)
"$skanvo" ocr "$document" --output "$scratch/ours.txt" 2>/dev/null
t1=$(now)
page=1
while [ "$page" -le "$pages" ]; do
  tesseract "$scratch/page-$page.jpg" stdout >>"$scratch/peer.txt" 2>/dev/null
  page=$((page + 1))
done
t2=$(now)
awk -v pages="$pages" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v cores="$(nproc)" 'BEGIN {
  ours = t1 - t0; peer = t2 - t1
  printf "pages %d, cores %d\n", pages, cores
  printf "ours (skanvo ocr)                %8.2f s\n", ours
  printf "peer (tesseract CLI, in turn)    %8.2f s\n", peer
  printf "ratio ours / peer                %8.3f  (goal <= 0.2)\n", ours / peer
}'
