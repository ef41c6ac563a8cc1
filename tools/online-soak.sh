#!/usr/bin/env bash
# Long online matches between two processes on this computer, through the
# tests' UDP relay: 10,000 frames (6 min 40 s) at a 100 ms round trip with
# 10 ms of jitter and 5 % loss each way, then 3,000 frames at 150 ms. Each
# run must end with both sides agreeing on every frame, the two recordings
# byte for byte the same, both verifying, and the host's passing the sync
# test. Too long for every CI run; run it after a change to online play.
#   tools/online-soak.sh [BUILD_DIR]     (a build with tests, default build-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-test}")
peer=$build/online_peer
relay=$build/udp_relay
match=$build/harkwin-match
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
ln -s "$root/data" "$work/data"
cd "$work"

# soak FRAMES ONE_WAY_MS JITTER_MS LOSS_PERCENT
soak() {
  local frames=$1 delay=$2 jitter=$3 loss=$4 port=$((35000 + $$ % 500 * 2)) r h j
  echo "== $frames frames, $((2 * delay)) ms round trip, $jitter ms jitter, $loss % loss each way"
  rm -f host.hkr join.hkr
  "$relay" $((port + 1)) "$port" "$delay" "$jitter" "$loss" 20261216 $((frames / 25 + 120)) >relay.out &
  r=$!
  "$peer" --host "$port" --frames "$frames" --record host.hkr --line "300:playerSpeed 8" >host.out 2>host.err &
  h=$!
  until grep -q "waiting for the other player" host.err 2>/dev/null; do sleep 0.05; done
  "$peer" --join "127.0.0.1:$((port + 1))" --frames "$frames" --record join.hkr --pause 500:560 >join.out 2>join.err &
  j=$!
  wait "$h" || { cat host.err; exit 1; }
  wait "$j" || { cat join.err; exit 1; }
  kill -TERM "$r"
  wait "$r" || true
  echo "host: $(cat host.out)"
  echo "join: $(cat join.out)"
  echo "relay: $(cat relay.out)"
  cmp host.hkr join.hkr
  [ "$("$match" --verify host.hkr)" = "$frames frames verified" ]
  [ "$("$match" --verify join.hkr)" = "$frames frames verified" ]
  [ "$("$match" --synctest host.hkr)" = "$frames frames verified and run again from up to 10 frames back" ]
  echo "PASS: both sides agreed on all $frames frames; the recordings are the same, verify and run again alike"
}

soak 10000 50 10 5
soak 3000 75 10 5
