#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them all: frame
# work, new round, start-up to the first frame and peak memory on SDL's dummy
# drivers, SDL_Flip in a private X server (Xvfb, 24 bits), recorded matches
# (verify speed, checksum, CPU share on both drivers, file size), online
# matches through a lossy relay (bandwidth, network work, waiting), the
# meeting server with fake players (memory, answer times), the bots'
# thinking and tournaments, and the
# renderer choices in a window and full screen on 1920x1080 and 3840x2160 X
# screens. Prints tables of medians with their spread; the raw results are
# left in build-bench/results/*.json.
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
run bench_bots
run bench_server

# The renderer choices on desktop-sized screens, each a private Xvfb with a
# window manager for full screen, and with the window scaling that the
# installed harkwin command picks there (see WRAP_ScaleForScreen).
# Repetitions are interleaved at random, so a change in the machine's load
# spreads over all choices alike.
screens=()
for screen in 1920x1080:1 3840x2160:3; do
  x11_start_server "${screen%:*}"
  x11_start_wm
  screens+=("${screen%:*},$DISPLAY,$X11_SERVER_PID,${screen#*:}")
done
HARKWIN_BENCH_SCREENS="${screens[*]}" run bench_renderer_x11 --benchmark_enable_random_interleaving=true

python3 tools/bench_table.py "$results"/*.json
