# Shared pieces of the benchmark scripts. Source it after setting `name` (the script's name in
# messages) and `build` (the benchmark build folder).

now() { date +%s.%N; }

# The median of the numbers on standard input, with 3 decimals.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f\n", v[(NR + 1) / 2];
                                      else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The frame figures of several runs: the longest gap of all (ms) and the most gaps over 20 ms in
# one run. Arguments: the longest gap of each run, a "|", the late-gap count of each run.
frame_summary() {
  local longest=() late=()
  while [ "$#" -gt 0 ] && [ "$1" != "|" ]; do longest+=("$1"); shift; done
  shift
  late=("$@")
  printf 'longest frame gap %s ms, at most %s gaps over 20 ms in a run (goal: none over 20 ms)\n' \
    "$(printf '%s\n' "${longest[@]}" | sort -g | tail -1)" \
    "$(printf '%s\n' "${late[@]}" | sort -g | tail -1)"
}

# Fails unless every named program exists.
bench_require() {
  local program
  for program in "$@"; do
    if [ ! -x "$program" ]; then
      echo "$name: $program is missing; build with ./run bench (GC_BENCHMARKS=ON)" >&2
      exit 1
    fi
  done
}

# Makes the scratch folder `work` (in WORK_DIR, else the build folder), removed at exit together
# with the server that `bench_start_server` started.
bench_workdir() {
  work=$(mktemp -d "${WORK_DIR:-$build}/$name.XXXXXX")
  server_pid=""
  trap bench_cleanup EXIT
}
bench_cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# Starts SERVER (default: the build's resource-server) on ROOT and a free port; sets `base` to
# its address once it accepts connections.
bench_start_server() {
  local root=$1 line
  local server=${SERVER:-$build/bin/resource-server}
  "$server" --root "$root" --port 0 >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  base=""
  for _ in $(seq 1 200); do
    line=$(grep -m1 -o 'listening on http://127.0.0.1:[0-9]*' "$work/server.out" || true)
    if [ -n "$line" ]; then
      base="${line#listening on }"
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$name: resource-server did not start" >&2
  cat "$work/server.err" >&2
  exit 1
}
