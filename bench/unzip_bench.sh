#!/usr/bin/env bash
# Extracts an archive of 2,000 files (about 500 MB in all), deflated and stored, with the update
# screen's extraction routine (the frame loop uncapped, one frame after every tenth file), with
# `unzip -q` and with `bsdtar -xf`, one run each, one after another; prints the times and the
# ratios. Goal: the routine at least as fast as bsdtar.
#
# Environment: BUILD_DIR (default build-bench), FILES (2000), BYTES (524288000), WORK_DIR (a
# scratch folder, by default inside BUILD_DIR).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
files=${FILES:-2000}
bytes=${BYTES:-524288000}
tool=$build/bin/unzip_tool

if [ ! -x "$tool" ]; then
  echo "unzip_bench: $tool is missing; build with GC_BENCHMARKS=ON" >&2
  exit 1
fi
for program in unzip bsdtar; do
  command -v "$program" >/dev/null || { echo "unzip_bench: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d "${WORK_DIR:-$build}/unzip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$tool" make "$work" "$files" "$bytes"
# Each run starts without writes of the one before still going to the disk.
sync

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
check() { # folder, label
  local count total
  count=$(find "$1" -type f | wc -l)
  total=$(find "$1" -type f -printf '%s\n' | awk '{ t += $1 } END { printf "%d", t }')
  if [ "$count" != "$files" ] || [ "$total" != "$expected" ]; then
    echo "unzip_bench: $2 wrote $count files, $total bytes" >&2
    exit 1
  fi
}
expected=$(awk -v n="$files" -v b="$bytes" 'BEGIN { printf "%d", int(b / n) * n }')

for variant in deflated stored; do
  archive=$work/$variant.zip
  size=$(stat -c %s "$archive")
  cat "$archive" >/dev/null # into the page cache, untimed

  # The routine deletes its archive when it ends: hand it a second link to the same file.
  ln "$archive" "$work/Game.zip"
  start=$(now)
  "$tool" extract "$work/Game.zip" "$work/out-routine" >/dev/null
  t_routine=$(elapsed "$start" "$(now)")
  check "$work/out-routine" "the routine"
  rm -rf "$work/out-routine" "$work/out-routine-data"
  sync

  mkdir "$work/out-unzip"
  start=$(now)
  unzip -q "$archive" -d "$work/out-unzip"
  t_unzip=$(elapsed "$start" "$(now)")
  check "$work/out-unzip" "unzip"
  rm -rf "$work/out-unzip"
  sync

  mkdir "$work/out-bsdtar"
  start=$(now)
  bsdtar -xf "$archive" -C "$work/out-bsdtar"
  t_bsdtar=$(elapsed "$start" "$(now)")
  check "$work/out-bsdtar" "bsdtar"
  rm -rf "$work/out-bsdtar"
  sync

  awk -v v="$variant" -v n="$files" -v b="$expected" -v z="$size" -v r="$t_routine" \
    -v u="$t_unzip" -v t="$t_bsdtar" 'BEGIN {
      printf "%s: %d files, %.0f MB (archive %.0f MB)\n", v, n, b / 1048576, z / 1048576
      printf "  Unzip routine %7.3f s  %6.0f MB/s\n", r, b / 1048576 / r
      printf "  unzip -q      %7.3f s  %6.0f MB/s\n", u, b / 1048576 / u
      printf "  bsdtar -xf    %7.3f s  %6.0f MB/s\n", t, b / 1048576 / t
      printf "  speed of the routine / bsdtar: %.2f (goal >= 1), / unzip: %.2f\n", t / r, u / r
    }'
done
