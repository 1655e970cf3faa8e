#!/usr/bin/env bash
# Downloads a 1 GiB file over loopback to disk with the engine's HTTP client (a frame loop at
# 60 frames a second) and with the curl command-line tool, from the same resource-server, back to
# back, ten runs each, and prints both median throughputs and their ratio (goal: at least 0.9).
#
# Environment: BUILD_DIR (default build-bench), RUNS (10), SIZE_MIB (1024), FPS (60),
# WORK_DIR (a scratch folder inside BUILD_DIR; it needs twice the file size free).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
runs=${RUNS:-10}
size_mib=${SIZE_MIB:-1024}
fps=${FPS:-60}
tool=$build/bin/http_download_tool
server=$build/bin/resource-server

for program in "$tool" "$server"; do
  if [ ! -x "$program" ]; then
    echo "http_download: $program is missing; build with ./run bench (GC_BENCHMARKS=ON)" >&2
    exit 1
  fi
done
command -v curl >/dev/null || { echo "http_download: curl is missing" >&2; exit 1; }

work=$(mktemp -d "${WORK_DIR:-$build}/http-download.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
# Random bytes, so nothing on the way can shrink them.
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/root/big.bin"
bytes=$(stat -c %s "$work/root/big.bin")

"$server" --root "$work/root" --port 0 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
url=""
for _ in $(seq 1 200); do
  line=$(grep -m1 -o 'listening on http://127.0.0.1:[0-9]*' "$work/server.out" || true)
  if [ -n "$line" ]; then
    url="${line#listening on }/big.bin"
    break
  fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "http_download: resource-server did not start" >&2
  cat "$work/server.err" >&2
  exit 1
fi

now() { date +%s.%N; }
rate() { awk -v b="$bytes" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", b / (e - s) / 1e6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One untimed pass puts the file in the page cache for both clients.
curl -s -o /dev/null "$url"

engine_rates=()
curl_rates=()
frame_rates=()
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

  rm -f "$out"
  sync
  start=$(now)
  curl -s -o "$out" "$url"
  end=$(now)
  [ "$(stat -c %s "$out")" = "$bytes" ] || { echo "http_download: curl run $i short" >&2; exit 1; }
  curl_rates+=("$(rate "$start" "$end")")
  echo "run $i: engine ${engine_rates[-1]} MB/s (${frame_rates[-1]} fps), curl ${curl_rates[-1]} MB/s"
done
rm -f "$out"

engine_median=$(printf '%s\n' "${engine_rates[@]}" | median)
curl_median=$(printf '%s\n' "${curl_rates[@]}" | median)
fps_median=$(printf '%s\n' "${frame_rates[@]}" | median)
ratio=$(awk -v a="$engine_median" -v b="$curl_median" 'BEGIN { printf "%.3f", a / b }')
echo "file: $bytes bytes, $runs runs each"
echo "engine HTTP client median: $engine_median MB/s at $fps_median frames/s"
echo "curl median: $curl_median MB/s"
echo "ratio engine/curl: $ratio (goal >= 0.9)"
