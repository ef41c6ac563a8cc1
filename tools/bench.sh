#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them all: frame
# work, new round, start-up to the first frame and peak memory on SDL's dummy
# drivers, and SDL_Flip in a private X server (Xvfb, 24 bits). Prints a table
# of medians with their spread; the raw results are left in
# build-bench/results/*.json.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHARKWIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)"

results=$PWD/build-bench/results
mkdir -p "$results"
run() {
  local name=$1
  shift
  "build-bench/bench/$name" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"
}

run bench_frame
run bench_process

# SDL_Flip on a real X server: a private Xvfb on a display number nobody
# uses, ended by its PID.
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
for ((n = 200 + $$ % 300; n < 540; n++)); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  while kill -0 "$xvfb_pid" 2>/dev/null && ! xdpyinfo -display ":$n" >/dev/null 2>&1; do
    sleep 0.05
  done
  kill -0 "$xvfb_pid" 2>/dev/null && break
  xvfb_pid=""
done
[ -n "$xvfb_pid" ] || { echo "no X display free for Xvfb" >&2; exit 1; }
DISPLAY=":$n" run bench_flip_x11

python3 tools/bench_table.py "$results"/*.json
