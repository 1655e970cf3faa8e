#!/usr/bin/env bash
# Downloads a 1 GiB file over loopback to disk with the engine's HTTP client (a frame loop at
# 60 frames a second) and with the curl command-line tool, from the same resource-server, back to
# back, ten runs each, and prints both median throughputs and their ratio (goal: at least 0.9),
# and the engine's frame pacing (the longest gap from one frame's start to the next, and how many
# gaps were over 20 ms; goal: none).
#
# Environment: BUILD_DIR (default build-bench), RUNS (10), SIZE_MIB (1024), FPS (60),
# WORK_DIR (a scratch folder inside BUILD_DIR; it needs twice the file size free).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=http-download
# shellcheck source=bench/common.sh
. "$here/common.sh"
build=${BUILD_DIR:-$here/../build-bench}
runs=${RUNS:-10}
size_mib=${SIZE_MIB:-1024}
fps=${FPS:-60}
tool=$build/bin/http_download_tool
server=$build/bin/resource-server

bench_require "$tool" "$server"
command -v curl >/dev/null || { echo "http_download: curl is missing" >&2; exit 1; }

bench_workdir

mkdir -p "$work/root"
# Random bytes, so nothing on the way can shrink them.
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/big.bin"
bytes=$(stat -c %s "$work/root/big.bin")

bench_start_server "$work/root"
url="$base/big.bin"

rate() { awk -v b="$bytes" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", b / (e - s) / 1e6 }'; }

# One untimed pass puts the file in the page cache for both clients.
curl -s -o /dev/null "$url"

engine_rates=()
curl_rates=()
frame_rates=()
gap_longest=()
gap_late=()
out="$work/out.bin"
for i in $(seq 1 "$runs"); do
  rm -f "$out"
  sync
  start=$(now)
  report=$("$tool" "$url" "$out" "$fps")
  end=$(now)
  [ "$(stat -c %s "$out")" = "$bytes" ] || { echo "http_download: engine run $i short" >&2; exit 1; }
  engine_rates+=("$(rate "$start" "$end")")
  frame_rates+=("$(echo "$report" | awk '{ print $5 }')")
  gap_longest+=("$(echo "$report" | awk '{ print $6 }')")
  gap_late+=("$(echo "$report" | awk '{ print $7 }')")

  rm -f "$out"
  sync
  start=$(now)
  curl -s -o "$out" "$url"
  end=$(now)
  [ "$(stat -c %s "$out")" = "$bytes" ] || { echo "http_download: curl run $i short" >&2; exit 1; }
  curl_rates+=("$(rate "$start" "$end")")
  echo "run $i: engine ${engine_rates[-1]} MB/s (${frame_rates[-1]} fps, longest frame gap" \
    "${gap_longest[-1]} ms, ${gap_late[-1]} over 20 ms), curl ${curl_rates[-1]} MB/s"
done
rm -f "$out"

engine_median=$(printf '%s\n' "${engine_rates[@]}" | median)
curl_median=$(printf '%s\n' "${curl_rates[@]}" | median)
fps_median=$(printf '%s\n' "${frame_rates[@]}" | median)
ratio=$(awk -v a="$engine_median" -v b="$curl_median" 'BEGIN { printf "%.3f", a / b }')
echo "file: $bytes bytes, $runs runs each"
echo "engine HTTP client median: $engine_median MB/s at $fps_median frames/s"
echo "  frames: $(frame_summary "${gap_longest[@]}" "|" "${gap_late[@]}")"
echo "curl median: $curl_median MB/s"
echo "ratio engine/curl: $ratio (goal >= 0.9)"
