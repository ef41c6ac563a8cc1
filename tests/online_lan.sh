#!/usr/bin/env bash
# Finding a match on the local network: two network namespaces joined by a
# virtual Ethernet link, made here and removed at the end, a host in one and
# a player in the other who joins without naming an address; then a player
# alone on its network, whom no match answers. Every program here ends by
# itself. Needs root (for the namespaces); skipped (status 77) without.
#   tests/online_lan.sh ONLINE_PEER DATA_DIR
set -euo pipefail

peer=$(realpath "$1")
data=$(realpath "$2")
a=hkw-a-$$
b=hkw-b-$$
port=$((34000 + $$ % 1000))
work=$(mktemp -d)

cleanup() {
  ip netns pids "$a" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  ip netns pids "$b" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err; do
    [ -f "$f" ] && { echo "--- $f"; cat "$f"; }
  done
  exit 1
}

if ! ip netns add "$a" 2>/dev/null; then
  echo "SKIP: this machine allows no network namespaces here"
  exit 77
fi
ip netns add "$b"
ip link add "va$$" type veth peer name "vb$$"
ip link set "va$$" netns "$a"
ip link set "vb$$" netns "$b"
ip -n "$a" addr add 10.77.0.1/24 broadcast 10.77.0.255 dev "va$$"
ip -n "$b" addr add 10.77.0.2/24 broadcast 10.77.0.255 dev "vb$$"
for ns in "$a" "$b"; do
  ip -n "$ns" link set lo up
done
ip -n "$a" link set "va$$" up
ip -n "$b" link set "vb$$" up
ln -s "$data" "$work/data"
cd "$work"

ip netns exec "$a" "$peer" --host "$port" --frames 200 --record host.hkr >host.out 2>host.err &
host=$!
for ((i = 0; i < 200; i++)); do
  grep -q "waiting for the other player" host.err 2>/dev/null && break
  sleep 0.05
done
ip netns exec "$b" "$peer" --join-lan "$port" --frames 200 --record join.hkr >join.out 2>join.err ||
  fail "the player on the other side of the link did not play"
wait "$host" || fail "the host did not end well"
grep -q "connecting to 10.77.0.1, port $port" join.err || fail "the player did not find the host's address"
grep -q "^frames 200 desync -1 " host.out || fail "the host did not play 200 frames"
cmp -s host.hkr join.hkr || fail "the two recordings differ"
echo "PASS: a player found the match on the local network and played it"

status=0
ip netns exec "$b" "$peer" --join-lan "$port" --frames 200 >alone.out 2>alone.err || status=$?
[ "$status" = 1 ] || fail "a player with no match in reach ended with status $status"
grep -q "No match answered on the local network (port $port)." alone.err ||
  fail "a player with no match in reach was not told so"
echo "PASS: a player with no match in reach is told so"
