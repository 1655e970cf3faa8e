#!/usr/bin/env bash
# The download engine against curl over loopback, from the same resource-server, back to back:
#  1. DownloadPatchSupportResume of a 1 GiB file (a frame loop at 60 frames a second) against one
#     curl; also the routine's peak heap and resident set above its start, measured after a 1 MiB
#     warm-up download in the same process (goal: the 1 MiB receive buffer plus a small constant).
#  2. NewDownloadManager with five 200 MiB files at once against five curl processes in parallel
#     (goal: at least 0.9) and, for reference, against one curl process running the five transfers
#     on its one thread (--parallel), as the manager does on the main thread.
# Ten runs each; prints the median throughputs and their ratios (goal: at least 0.9), and the frame
# pacing of both engine downloads (the longest gap from one frame's start to the next, and how many
# gaps were over 20 ms; goal: none).
#
# Environment: BUILD_DIR (default build-bench), RUNS (10), BIG_MIB (1024), PART_MIB (200),
# PARTS (5), FPS (60), WORK_DIR (a scratch folder inside BUILD_DIR; it needs about
# 2 * (BIG_MIB + PARTS * PART_MIB) MiB free).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=download-engine
# shellcheck source=bench/common.sh
. "$here/common.sh"
build=${BUILD_DIR:-$here/../build-bench}
runs=${RUNS:-10}
big_mib=${BIG_MIB:-1024}
part_mib=${PART_MIB:-200}
parts=${PARTS:-5}
fps=${FPS:-60}
tool=$build/bin/download_engine_tool
server=$build/bin/resource-server

bench_require "$tool" "$server"
command -v curl >/dev/null || { echo "download_engine: curl is missing" >&2; exit 1; }

bench_workdir

mkdir -p "$work/root" "$work/out"
# Random bytes, so nothing on the way can shrink them.
head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$work/root/big.bin"
head -c 1048576 /dev/urandom >"$work/root/warm.bin"
for i in $(seq 1 "$parts"); do
  head -c "$((part_mib * 1024 * 1024))" /dev/urandom >"$work/root/part$i.bin"
done
big_bytes=$(stat -c %s "$work/root/big.bin")
parts_bytes=$((parts * part_mib * 1024 * 1024))

bench_start_server "$work/root"
part_urls=()
for i in $(seq 1 "$parts"); do
  part_urls+=("$base/part$i.bin")
done

rate() { awk -v b="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f", b / (e - s) / 1e6 }'; }
fresh() { rm -rf "$work/out"; mkdir -p "$work/out"; sync; }
check() { # path bytes what
  [ "$(stat -c %s "$1")" = "$2" ] || { echo "download_engine: $3 short" >&2; exit 1; }
}

# One untimed pass puts the files in the page cache for both clients.
curl -s -o /dev/null "$base/big.bin"
curl -s -o /dev/null "$base/warm.bin"
for url in "${part_urls[@]}"; do curl -s -o /dev/null "$url"; done

resume_rates=()
resume_curl_rates=()
heap_peaks=()
rss_peaks=()
manager_rates=()
resume_longest=()
resume_late=()
manager_longest=()
manager_late=()
manager_curl_rates=()
single_curl_rates=()
single_curl_args=()
for i in $(seq 1 "$parts"); do
  single_curl_args+=(-o "$work/out/$i.bin" "${part_urls[$((i - 1))]}")
done
for run in $(seq 1 "$runs"); do
  fresh
  start=$(now)
  report=$("$tool" resume "$base/big.bin" "$work/out" big.bin "$fps" "$base/warm.bin")
  end=$(now)
  check "$work/out/big.bin" "$big_bytes" "resume run $run"
  resume_rates+=("$(rate "$big_bytes" "$start" "$end")")
  heap_peaks+=("$(echo "$report" | awk '{ print $4 }')")
  rss_peaks+=("$(echo "$report" | awk '{ print $5 }')")
  resume_longest+=("$(echo "$report" | awk '{ print $6 }')")
  resume_late+=("$(echo "$report" | awk '{ print $7 }')")

  fresh
  start=$(now)
  curl -s -o "$work/out/big.bin" "$base/big.bin"
  end=$(now)
  check "$work/out/big.bin" "$big_bytes" "curl run $run"
  resume_curl_rates+=("$(rate "$big_bytes" "$start" "$end")")

  fresh
  start=$(now)
  report=$("$tool" manager "$work/out" "${part_urls[@]}" --fps "$fps")
  end=$(now)
  for i in $(seq 0 $((parts - 1))); do
    check "$work/out/$i.bin" "$((part_mib * 1024 * 1024))" "manager run $run file $i"
  done
  manager_rates+=("$(rate "$parts_bytes" "$start" "$end")")
  manager_longest+=("$(echo "$report" | awk '{ print $4 }')")
  manager_late+=("$(echo "$report" | awk '{ print $5 }')")

  fresh
  start=$(now)
  pids=()
  for i in $(seq 1 "$parts"); do
    curl -s -o "$work/out/$i.bin" "${part_urls[$((i - 1))]}" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(now)
  for i in $(seq 1 "$parts"); do
    check "$work/out/$i.bin" "$((part_mib * 1024 * 1024))" "parallel curl run $run file $i"
  done
  manager_curl_rates+=("$(rate "$parts_bytes" "$start" "$end")")

  fresh
  start=$(now)
  curl -s --parallel --parallel-max "$parts" "${single_curl_args[@]}" 2>/dev/null
  end=$(now)
  for i in $(seq 1 "$parts"); do
    check "$work/out/$i.bin" "$((part_mib * 1024 * 1024))" "curl --parallel run $run file $i"
  done
  single_curl_rates+=("$(rate "$parts_bytes" "$start" "$end")")

  echo "run $run: resume ${resume_rates[-1]} MB/s (heap +${heap_peaks[-1]} B," \
    "RSS +${rss_peaks[-1]} B, longest frame gap ${resume_longest[-1]} ms," \
    "${resume_late[-1]} over 20 ms), curl ${resume_curl_rates[-1]} MB/s;" \
    "manager ${manager_rates[-1]} MB/s (longest frame gap ${manager_longest[-1]} ms," \
    "${manager_late[-1]} over 20 ms), $parts curls ${manager_curl_rates[-1]} MB/s," \
    "one curl --parallel ${single_curl_rates[-1]} MB/s"
done
rm -rf "$work/out"

resume_median=$(printf '%s\n' "${resume_rates[@]}" | median)
resume_curl_median=$(printf '%s\n' "${resume_curl_rates[@]}" | median)
heap_max=$(printf '%s\n' "${heap_peaks[@]}" | sort -g | tail -1)
rss_median=$(printf '%s\n' "${rss_peaks[@]}" | median)
manager_median=$(printf '%s\n' "${manager_rates[@]}" | median)
manager_curl_median=$(printf '%s\n' "${manager_curl_rates[@]}" | median)
single_curl_median=$(printf '%s\n' "${single_curl_rates[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "files: $big_bytes bytes; $parts x $((part_mib * 1024 * 1024)) bytes; $runs runs each"
echo "DownloadPatchSupportResume median: $resume_median MB/s; curl median: $resume_curl_median MB/s"
echo "ratio resume/curl: $(ratio "$resume_median" "$resume_curl_median") (goal >= 0.9)"
echo "  resume frames: $(frame_summary "${resume_longest[@]}" "|" "${resume_late[@]}")"
echo "resume peak heap above start (max of runs): $heap_max bytes; peak RSS above start" \
  "(median): $rss_median bytes (goal: 1048576 receive buffer + a small constant)"
echo "NewDownloadManager median: $manager_median MB/s; $parts parallel curls median:" \
  "$manager_curl_median MB/s"
echo "ratio manager/parallel curl: $(ratio "$manager_median" "$manager_curl_median") (goal >= 0.9)"
echo "  manager frames: $(frame_summary "${manager_longest[@]}" "|" "${manager_late[@]}")"
echo "one curl process with --parallel median: $single_curl_median MB/s; ratio manager/it:" \
  "$(ratio "$manager_median" "$single_curl_median")"
