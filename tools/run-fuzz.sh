#!/usr/bin/env bash
# Builds one libFuzzer target, fuzz_TARGET, with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes it for a bounded time, starting from
# the seeds in tests/fuzz_corpus/TARGET (copied, so the repository stays as it
# is) with the dictionary tests/fuzz_corpus/TARGET.dict. A finding stops the
# run with a non-zero status and leaves its input in BUILD_DIR/fuzz-artifacts/.
#   tools/run-fuzz.sh [TARGET [BUILD_DIR [SECONDS]]]
#     TARGET: console, launcher, recording, packet or server; defaults: console, build-fuzz, 60
set -euo pipefail
target="${1:-console}"
build="$(realpath -m "${2:-$(dirname "$0")/../build-fuzz}")"
seconds="${3:-60}"
cd "$(dirname "$0")/.."

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DHARKWIN_SANITIZE=ON -DHARKWIN_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "fuzz_$target"

corpus="$build/fuzz-corpus/$target"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
cp tests/fuzz_corpus/"$target"/* "$corpus"/

UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz_$target" \
  -max_total_time="$seconds" -max_len=1024 -timeout=30 \
  -dict="$PWD/tests/fuzz_corpus/$target.dict" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$corpus"
