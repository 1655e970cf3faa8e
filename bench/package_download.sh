#!/usr/bin/env bash
# Downloads a package of 2,000 bundle files of 64 KiB, 16 at once, from resource-server over
# loopback with the package manager (a real-time frame loop at 60 frames a second; every file
# written to a temporary file, hashed as it arrives and moved into the cache once its size and
# SHA-256 match the signed manifest), with aria2c -j16 and with a bare loop over libcurl's multi
# interface, back to back, RUNS runs each; prints the median times and the ratios, and the package
# manager's frame pacing during the download (the longest gap from one frame's start to the next,
# and how many gaps were over 20 ms).
# Goal: the package manager faster than aria2c and at least 0.7 of the bare loop's speed; no frame
# gap over 20 ms.
#
# Environment: BUILD_DIR (default build-bench), RUNS (10), FILES (2000), SIZE (65536),
# AT_ONCE (16), WORK_DIR (a scratch folder, by default inside BUILD_DIR), SERVER (the server
# program, by default BUILD_DIR/bin/resource-server).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=package-download
# shellcheck source=bench/common.sh
. "$here/common.sh"
build=${BUILD_DIR:-$here/../build-bench}
runs=${RUNS:-10}
files=${FILES:-2000}
size=${SIZE:-65536}
at_once=${AT_ONCE:-16}
tool=$build/bin/package_download_tool
bare=$build/bin/bare_multi_tool
server=${SERVER:-$build/bin/resource-server}

bench_require "$tool" "$bare" "$server"
command -v aria2c >/dev/null || { echo "package_download: aria2c is missing" >&2; exit 1; }

bench_workdir

"$tool" make "$work/root/PC" "$files" "$size"
key=$(cat "$work/root/PC/key.pub")

bench_start_server "$work/root"
host="$base/PC"
sed "s|^|$host/|" "$work/root/PC/files.txt" >"$work/list.txt"
bytes=$(awk -v n="$files" -v s="$size" 'BEGIN { printf "%d", n * s }')

elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
check() { # folder, label, run
  local count total
  count=$(find "$1" -type f -name '*.bundle' | wc -l)
  total=$(find "$1" -type f -name '*.bundle' -printf '%s\n' | awk '{ t += $1 } END { printf "%d", t }')
  if [ "$count" != "$files" ] || [ "$total" != "$bytes" ]; then
    echo "package_download: $2 run $3 got $count files, $total bytes" >&2
    exit 1
  fi
}

# One untimed pass puts the files in the page cache of the server side.
mkdir -p "$work/warm"
"$bare" "$work/list.txt" "$work/warm" "$at_once" >/dev/null
rm -rf "$work/warm"

engine_times=()
phase_times=()
gap_longest=()
gap_late=()
aria_times=()
bare_times=()
for i in $(seq 1 "$runs"); do
  rm -rf "$work/engine" "$work/aria" "$work/bare"
  mkdir -p "$work/aria" "$work/bare"
  sync

  start=$(now)
  report=$("$tool" download "$host" "$work/engine" "$key" "$at_once" 60)
  end=$(now)
  phase_times+=("$(echo "$report" | awk '{ printf "%.3f", $3 }')")
  gap_longest+=("$(echo "$report" | awk '{ print $5 }')")
  gap_late+=("$(echo "$report" | awk '{ print $6 }')")
  check "$work/engine/Bundles" engine "$i"
  engine_times+=("$(elapsed "$start" "$end")")

  start=$(now)
  aria2c -j"$at_once" --auto-save-interval=0 -q -d "$work/aria" -i "$work/list.txt"
  end=$(now)
  check "$work/aria" aria2c "$i"
  aria_times+=("$(elapsed "$start" "$end")")

  start=$(now)
  "$bare" "$work/list.txt" "$work/bare" "$at_once" >/dev/null
  end=$(now)
  check "$work/bare" "bare loop" "$i"
  bare_times+=("$(elapsed "$start" "$end")")
  echo "run $i: package manager ${engine_times[-1]} s (longest frame gap ${gap_longest[-1]} ms," \
    "${gap_late[-1]} over 20 ms), aria2c ${aria_times[-1]} s, bare multi loop ${bare_times[-1]} s"
done

engine_median=$(printf '%s\n' "${engine_times[@]}" | median)
phase_median=$(printf '%s\n' "${phase_times[@]}" | median)
aria_median=$(printf '%s\n' "${aria_times[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
rate() { awk -v n="$files" -v t="$1" 'BEGIN { printf "%.0f", n / t }'; }
echo "package: $files files of $size bytes, $at_once at once, $runs runs each (whole processes)"
echo "package manager median: $engine_median s ($(rate "$engine_median") files/s, verified)"
echo "  of which the download:  $phase_median s (from the downloader's start to its end)"
echo "  frames during the download: $(frame_summary "${gap_longest[@]}" "|" "${gap_late[@]}")"
echo "aria2c median:          $aria_median s ($(rate "$aria_median") files/s)"
echo "bare multi loop median: $bare_median s ($(rate "$bare_median") files/s)"
awk -v e="$engine_median" -v a="$aria_median" -v b="$bare_median" 'BEGIN {
  printf "speed package manager / aria2c: %.2f (goal > 1)\n", a / e
  printf "speed package manager / bare loop: %.2f (goal >= 0.7)\n", b / e
}'
