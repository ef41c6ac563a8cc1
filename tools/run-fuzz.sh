#!/usr/bin/env bash
# Builds the console's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes it for a bounded time, starting from
# the seeds in tests/fuzz_corpus/console (copied, so the repository stays as
# it is). A finding stops the run with a non-zero status and leaves its input
# in BUILD_DIR/fuzz-artifacts/.
#   tools/run-fuzz.sh [BUILD_DIR [SECONDS]]     defaults: build-fuzz, 60
set -euo pipefail
build="$(realpath -m "${1:-$(dirname "$0")/../build-fuzz}")"
seconds="${2:-60}"
cd "$(dirname "$0")/.."

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DHARKWIN_SANITIZE=ON -DHARKWIN_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_console

corpus="$build/fuzz-corpus/console"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
cp tests/fuzz_corpus/console/* "$corpus"/

UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz_console" \
  -max_total_time="$seconds" -max_len=1024 -timeout=30 \
  -dict="$PWD/tests/fuzz_corpus/console.dict" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$corpus"
