#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them all: frame
# work, new round, start-up to the first frame and peak memory on SDL's dummy
# drivers, SDL_Flip in a private X server (Xvfb, 24 bits), and recorded
# matches (verify speed, checksum, CPU share on both drivers, file size) and
# online matches through a lossy relay (bandwidth, network work, waiting).
# Prints a table of medians with their spread; the raw results are left in
# build-bench/results/*.json.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHARKWIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)"

results=$PWD/build-bench/results
mkdir -p "$results"
run() {
  "build-bench/bench/$1" --benchmark_out="$results/$1.json" --benchmark_out_format=json
}

run bench_frame
run bench_process

# SDL_Flip on a real X server: a private Xvfb (24 bits), ended by its PID
# when this script exits.
source tests/x11_lib.sh
x11_start_server
run bench_flip_x11
run bench_match
run bench_online

python3 tools/bench_table.py "$results"/*.json
