#!/usr/bin/env bash
# Meeting by match code across routers, in a lab of network namespaces made
# here and removed at the end. A public network holds harkwin-server and
# the TURN relay (coturn, from its Debian package, with the shared secret);
# each home is one computer behind a router of one kind, made with
# nftables:
#   fc   full cone: one mapping for every destination, open to anyone
#   ar   address-restricted: open to addresses the home has sent to
#   pr   port-restricted: plain masquerade
#   sym  symmetric: a new port for each destination
#   dbl  two routers, the provider's and the home's, both masquerade
# Each pair of homes meets by code and plays 500 frames; both recordings
# must be the same bytes and verify, and the path must be the one the
# routers allow: direct, or through the relay. Then two computers behind
# one router, and what goes wrong: a code typed wrong, an expired code, a
# server that does not answer, the relay down: one clear line, status 1.
# Every program here ends by itself. Needs root, ip netns, nftables and
# coturn; skipped (status 77) without.
#   tests/meet_lab.sh ONLINE_PEER HARKWIN_MATCH HARKWIN_SERVER DATA_DIR
# MEET_LAB_ALL=1 plays every pair of kinds, not only the representative
# ones; MEET_LAB_PAIRS="pr sym relayed" (one pair a line) plays those;
# MEET_LAB_KEEP=DIR keeps the logs of a failure there.
# MEET_LAB_RELAY=N measures instead of testing (for the benchmarks, never
# run by ctest): the round trip of a direct and of a relayed match, the
# bytes the relay carries for one match, then N relayed matches at once and
# the relay's processor time for them.
set -euo pipefail

peer=$(realpath "$1")
match=$(realpath "$2")
server=$(realpath "$3")
data=$(realpath "$4")
tag=hkm$$
work=$(mktemp -d)
namespaces=()
frames=500

cleanup() {
  for ns in "${namespaces[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${MEET_LAB_KEEP:-}" ] && cp -r "$work" "$MEET_LAB_KEEP"
  for f in "$work"/*.out "$work"/*.err "$work"/turn.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
  done
  exit 1
}

command -v nft >/dev/null && command -v turnserver >/dev/null || {
  echo "SKIP: needs nftables and coturn (tools/deps.sh --test)"
  exit 77
}
if ! ip netns add "$tag-pub" 2>/dev/null; then
  echo "SKIP: this machine allows no network namespaces here"
  exit 77
fi
namespaces+=("$tag-pub")
if ! ip netns exec "$tag-pub" nft add table ip probe 2>/dev/null; then
  echo "SKIP: nftables cannot be used here"
  exit 77
fi
ln -s "$data" "$work/data"
cd "$work"

# --- the public network: a bridge, the meeting server and the relay --------
# The routers share one public network (203.0.113.0/24, its gateway .1);
# the servers have addresses of their own network (198.51.100.1), as on
# the internet.
gateway=203.0.113.1
pub=198.51.100.1
ip -n "$tag-pub" link set lo up
ip -n "$tag-pub" link add br0 type bridge
ip -n "$tag-pub" addr add "$gateway/24" dev br0
ip -n "$tag-pub" link set br0 up
ip -n "$tag-pub" addr add "$pub/32" dev lo
# What the internet does with a home's private address: sends it nowhere,
# without an error to the sender (the relay takes an error for a broken
# allocation).
ip -n "$tag-pub" route add default dev br0
head -c 24 /dev/urandom | base64 >secret
echo 0 >clock

start_relay() {
  ip netns exec "$tag-pub" turnserver -n --listening-ip="$pub" --listening-port=3478 --relay-ip="$pub" \
    --use-auth-secret --static-auth-secret="$(cat secret)" --realm=harkwin.test --no-tls --no-dtls --no-cli \
    --db="$work/turndb" --log-file="$work/turn.log" --simple-log --no-stdout-log --pidfile="$work/turn.pid" \
    --min-port=49152 --max-port=65000 >/dev/null 2>&1 &
  relay=$!
  for ((i = 0; i < 200; i++)); do
    ip netns exec "$tag-pub" ss -Hlun "sport = :3478" | grep -q 3478 && return 0
    sleep 0.05
  done
  fail "the relay did not start"
}
start_relay
ip netns exec "$tag-pub" "$server" --listen "$pub:31751" --turn "$pub:3478" --turn-secret-file secret \
  --clock-offset-file clock 2>server.err &
for ((i = 0; i < 200; i++)); do
  grep -q "listening on" server.err 2>/dev/null && break
  sleep 0.05
done
grep -q "listening on" server.err || fail "the meeting server did not start"

# --- homes -----------------------------------------------------------------
next=10

# The router namespace $1's outside interface "out" at address $2/$3, its
# way out through $4, forwarding on; the address is kept for its rules.
route_outside() {
  local r=$1 address=$2 prefix=$3 via=$4
  ip -n "$r" addr add "$address/$prefix" dev out
  ip -n "$r" link set out up
  ip -n "$r" link set lo up
  ip -n "$r" route add default via "$via"
  ip netns exec "$r" sysctl -qw net.ipv4.ip_forward=1
  echo "$address" >"$work/$r.outside"
}

# A router namespace $1 on the public network at 203.0.113.$next, its
# outside interface "out"; prints nothing.
add_public_router() {
  local r=$1 n=$next
  next=$((next + 1))
  ip netns add "$r"
  namespaces+=("$r")
  ip -n "$tag-pub" link add "p$n" type veth peer name out netns "$r"
  ip -n "$tag-pub" link set "p$n" master br0 up
  route_outside "$r" "203.0.113.$n" 24 "$gateway"
}

# A computer namespace $1 behind router $2 on the subnet $3 (as 10.5.0):
# the router is .1, the computer .2 (or $4, on the router's bridge "lan"
# where it has one).
add_computer() {
  local h=$1 r=$2 net=$3 me=${4:-2}
  ip netns add "$h"
  namespaces+=("$h")
  ip -n "$r" link add "in$me" type veth peer name eth0 netns "$h"
  if ip -n "$r" link show lan >/dev/null 2>&1; then
    ip -n "$r" link set "in$me" master lan
  else
    ip -n "$r" addr add "$net.1/24" dev "in$me"
  fi
  ip -n "$r" link set "in$me" up
  ip -n "$h" addr add "$net.$me/24" dev eth0
  ip -n "$h" link set eth0 up
  ip -n "$h" link set lo up
  ip -n "$h" route add default via "$net.1"
}

# The router's kind of translation, on its interface "out". Every kind
# drops, without a trace, what comes in for the router itself and nobody
# inside asked for: kept, its connection-tracking entry would hold the
# port a computer inside is about to use, and the router would map that
# computer to another port.
nat() {
  local r=$1 kind=$2 inside=$3 outside
  outside=$(cat "$work/$r.outside")
  case "$kind" in
  fc)
    ip netns exec "$r" nft -f - <<EOF
table ip lab {
  chain input {
    type filter hook input priority 0;
    iifname "out" ct state new drop
  }
  chain prerouting {
    type nat hook prerouting priority -100;
    iifname "out" ip daddr $outside meta l4proto udp dnat to $inside
  }
  chain postrouting {
    type nat hook postrouting priority 100;
    oifname "out" snat to $outside
  }
}
EOF
    ;;
  ar)
    ip netns exec "$r" nft -f - <<EOF
table ip lab {
  chain input {
    type filter hook input priority 0;
    iifname "out" ct state new drop
  }
  set contacted {
    type ipv4_addr
    flags dynamic, timeout
    timeout 5m
  }
  chain forward {
    type filter hook forward priority 0;
    oifname "out" update @contacted { ip daddr }
  }
  chain prerouting {
    type nat hook prerouting priority -100;
    iifname "out" ip saddr @contacted meta l4proto udp dnat to $inside
  }
  chain postrouting {
    type nat hook postrouting priority 100;
    oifname "out" snat to $outside
  }
}
EOF
    ;;
  pr | sym)
    # Symmetric: a new port for each destination.
    local ports=""
    [ "$kind" = sym ] && ports=" fully-random"
    ip netns exec "$r" nft -f - <<EOF
table ip lab {
  chain input {
    type filter hook input priority 0;
    iifname "out" ct state new drop
  }
  chain postrouting {
    type nat hook postrouting priority 100;
    oifname "out" masquerade$ports
  }
}
EOF
    ;;
  esac
}

# A home of `kind` named $1 (its computer's namespace is $1): prints nothing.
homes=0
add_home() {
  local h=$1 kind=$2 n
  homes=$((homes + 1))
  n=$homes
  if [ "$kind" = dbl ]; then
    add_public_router "$h-isp"
    nat "$h-isp" pr ""
    # The home's router sits on the provider's shared network.
    ip netns add "$h-r"
    namespaces+=("$h-r")
    ip -n "$h-isp" link add in1 type veth peer name out netns "$h-r"
    ip -n "$h-isp" addr add "100.64.$n.1/24" dev in1
    ip -n "$h-isp" link set in1 up
    route_outside "$h-r" "100.64.$n.2" 24 "100.64.$n.1"
    add_computer "$h" "$h-r" "10.$n.0"
    nat "$h-r" pr ""
  else
    add_public_router "$h-r"
    add_computer "$h" "$h-r" "10.$n.0"
    nat "$h-r" "$kind" "10.$n.0.2"
  fi
}

# --- pairs -----------------------------------------------------------------

# Waits until the host (process $2) prints its match code in $1; prints it.
wait_for_code() {
  for ((i = 0; i < 400; i++)); do
    grep -q "^match code: " "$1" 2>/dev/null && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  sed -n 's/^match code: //p' "$1"
}

# Plays one match between homes of kinds $1 (hosting) and $2 (joining) and
# checks that it went $3 (direct or relayed).
play_pair() {
  local a=$1 b=$2 path=$3 name="$1-$2"
  add_home "$tag-$name-a" "$a"
  add_home "$tag-$name-b" "$b"
  ip netns exec "$tag-$name-a" "$peer" --host 31750 --server "$pub:31751" --frames "$frames" \
    --record "$name-host.hkr" >"$name-host.out" 2>"$name-host.err" &
  local host=$! code
  code=$(wait_for_code "$name-host.out" "$host")
  [ -n "$code" ] || fail "$name: the host got no match code"
  ip netns exec "$tag-$name-b" "$peer" --join-code "$code" --server "$pub:31751" --frames "$frames" \
    --record "$name-join.hkr" >"$name-join.out" 2>"$name-join.err" || fail "$name: the joining player did not play"
  wait "$host" || fail "$name: the host did not end well"
  grep -q "^frames $frames desync -1 " "$name-host.out" || fail "$name: the host did not play $frames frames"
  grep -q "^frames $frames desync -1 " "$name-join.out" || fail "$name: the joining player did not play $frames frames"
  cmp -s "$name-host.hkr" "$name-join.hkr" || fail "$name: the two recordings differ"
  "$match" --verify "$name-host.hkr" >/dev/null || fail "$name: the recording does not verify"
  for side in host join; do
    grep -q "connection to the other player: $path" "$name-$side.err" ||
      fail "$name: the $side did not go $path: $(grep 'connection to' "$name-$side.err" || echo none)"
  done
  echo "PASS: $a and $b met by code and played $frames frames, $path" \
    "(joining player: $(sed -n 's/^online_peer: first frame \(.*\) after start/\1/p' "$name-join.err") to the first frame)"
}

# --- the relay's load (MEET_LAB_RELAY=N) ------------------------------------

# The bytes the relay's address received and sent (IP packets, without
# the meeting server's), from counters made on the public side.
relay_bytes() {
  ip netns exec "$tag-pub" nft list table ip relaycount |
    sed -n 's/.*counter packets [0-9]* bytes \([0-9]*\).*/\1/p' | paste -sd' '
}

# The relay's processor time so far, in clock ticks (user + system).
relay_ticks() {
  awk '{ print $14 + $15 }' "/proc/$relay/stat"
}

# The value of `name` on the last line of an online_peer's output $1.
reported() {
  tr ' ' '\n' <"$1" | sed -n "/^$2\$/{n;p}" | tail -n 1
}

measure_relay() {
  local n=$1 i code before after t0 t1 bytes
  ip netns exec "$tag-pub" nft -f - <<EOF
table ip relaycount {
  chain input {
    type filter hook input priority 0;
    ip daddr $pub udp dport != 31751 counter
  }
  chain output {
    type filter hook output priority 0;
    ip saddr $pub udp sport != 31751 counter
  }
}
EOF
  play_pair pr pr direct
  echo "round trip direct (ms): host $(reported pr-pr-host.out rtt), joining $(reported pr-pr-join.out rtt)"
  before=$(relay_bytes)
  play_pair pr sym relayed
  bytes=$(relay_bytes)
  echo "round trip relayed (ms): host $(reported pr-sym-host.out rtt), joining $(reported pr-sym-join.out rtt)"
  echo "one relayed match: relay bytes in, out before ($before) after ($bytes)," \
    "$(reported pr-sym-host.out seconds) s of play"

  for ((i = 1; i <= n; i++)); do
    add_home "$tag-l$i-a" pr
    add_home "$tag-l$i-b" sym
  done
  ip netns exec "$tag-pub" nft reset counters table ip relaycount >/dev/null
  before=$(relay_ticks)
  t0=$(date +%s%N)
  local hosts=() joins=()
  for ((i = 1; i <= n; i++)); do
    ip netns exec "$tag-l$i-a" "$peer" --host 31750 --server "$pub:31751" --frames "$frames" >"l$i-host.out" \
      2>"l$i-host.err" &
    hosts+=($!)
  done
  for ((i = 1; i <= n; i++)); do
    code=$(wait_for_code "l$i-host.out" "${hosts[i - 1]}")
    [ -n "$code" ] || fail "load $i: the host got no match code"
    ip netns exec "$tag-l$i-b" "$peer" --join-code "$code" --server "$pub:31751" --frames "$frames" \
      >"l$i-join.out" 2>"l$i-join.err" &
    joins+=($!)
  done
  # A machine with too little processor time for all of them may lose
  # some: counted, not a failure here.
  local played=0 alive
  for ((i = 1; i <= n; i++)); do
    wait "${joins[i - 1]}" || true
    grep -q "^frames $frames desync -1 " "l$i-join.out" && grep -q "connection to the other player: relayed" \
      "l$i-join.err" && played=$((played + 1))
  done
  t1=$(date +%s%N)
  after=$(relay_ticks)
  # A host whose player never came through waits on: it is ended here.
  for ((i = 0; i < 50; i++)); do
    alive=0
    for h in "${hosts[@]}"; do
      kill -0 "$h" 2>/dev/null && alive=1
    done
    ((alive)) || break
    sleep 0.2
  done
  kill "${hosts[@]}" 2>/dev/null || true
  wait "${hosts[@]}" 2>/dev/null || true
  echo "$n relayed matches at once, $played played $frames frames: $(((t1 - t0) / 1000000)) ms from the first" \
    "start to the last end, relay processor $((after - before)) ticks of 1/$(getconf CLK_TCK) s," \
    "relay bytes in, out ($(relay_bytes))"
  for ((i = 1; i <= n; i++)); do
    echo "  match $i: seconds $(reported "l$i-host.out" seconds), waited $(reported "l$i-host.out" waited)," \
      "round trip $(reported "l$i-host.out" rtt) and $(reported "l$i-join.out" rtt) ms"
  done
}
if [ -n "${MEET_LAB_RELAY:-}" ]; then
  measure_relay "$MEET_LAB_RELAY"
  exit 0
fi

# The pairs, with the path the standards allow them: a full cone is open to
# anyone; address-restricted lets in any port of an address it sent to, a
# symmetric router's new port included; port-restricted and symmetric, or
# two symmetric, have no direct path. A double NAT of two masquerades acts
# as one port-restricted router.
pairs=(
  "pr pr direct"
  "fc sym direct"
  "ar sym direct"
  "pr sym relayed"
  "sym sym relayed"
  "dbl ar direct"
  "dbl sym relayed"
)
if [ -n "${MEET_LAB_PAIRS:-}" ]; then
  mapfile -t pairs <<<"$MEET_LAB_PAIRS"
elif [ "${MEET_LAB_ALL:-}" = 1 ]; then
  pairs+=("fc fc direct" "fc ar direct" "fc pr direct" "fc dbl direct" "ar ar direct" "ar pr direct"
    "pr dbl direct" "dbl dbl direct")
fi
for p in "${pairs[@]}"; do
  # shellcheck disable=SC2086
  play_pair $p
done

# --- two computers behind one router ----------------------------------------
add_public_router "$tag-same-r"
homes=$((homes + 1))
ip -n "$tag-same-r" link add lan type bridge
ip -n "$tag-same-r" addr add "10.$homes.0.1/24" dev lan
ip -n "$tag-same-r" link set lan up
for me in 2 3; do
  add_computer "$tag-same-$me" "$tag-same-r" "10.$homes.0" "$me"
done
nat "$tag-same-r" pr ""
ip netns exec "$tag-same-2" "$peer" --host 31750 --server "$pub:31751" --frames 100 >same-host.out 2>same-host.err &
samehost=$!
code=$(wait_for_code same-host.out "$samehost")
ip netns exec "$tag-same-3" "$peer" --join-code "$code" --server "$pub:31751" --frames 100 >same-join.out \
  2>same-join.err || fail "two players behind one router did not play"
wait "$samehost" || fail "the host behind the same router did not end well"
grep -q "connection to the other player: direct" same-join.err || fail "two players behind one router did not go direct"
echo "PASS: two players behind one router met by code and went direct"

# --- what goes wrong --------------------------------------------------------
add_home "$tag-err" pr

# Runs harkwin-match in the home with `args`; it must end with status 1
# and say `line` in one line.
expect_failure() {
  local what=$1 line=$2
  shift 2
  local status=0
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ip netns exec "$tag-err" "$match" "$@" -nosound >err.out 2>err.err ||
    status=$?
  [ "$status" = 1 ] || fail "$what: status $status"
  grep -qF "$line" err.err || fail "$what: not told \"$line\""
  echo "PASS: $what: one line, status 1"
}

expect_failure "a code typed wrong" "harkwin-match: Cannot meet: no match waits under that code" \
  --join 2222+2222 --server "$pub"
expect_failure "a code with a letter no code has" "harkwin-match: \"7KQM+4TXO\" is not a match code" \
  --join 7KQM+4TXO --server "$pub"
expect_failure "a meeting server that does not answer" \
  "harkwin-match: The meeting server at 198.51.100.99, port 31751 does not answer." --join 2222+2222 \
  --server 198.51.100.99

# A code not joined for ten minutes (the server's clock moved on): the
# joining player is told, and so is the host.
ip netns exec "$tag-err" "$peer" --host 31750 --server "$pub:31751" --frames 100 >expiry-host.out \
  2>expiry-host.err &
exphost=$!
code=$(wait_for_code expiry-host.out "$exphost")
[ -n "$code" ] || fail "the host of the expiring match got no code"
echo 601 >clock
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HARKWIN_SERVER="$pub" expect_failure "an expired code" \
  "harkwin-match: Cannot meet: no match waits under that code" --join "$code"
status=0
wait "$exphost" || status=$?
[ "$status" = 1 ] || fail "the host of an expired code ended with status $status"
grep -q "The match code expired: nobody joined in time." expiry-host.err || fail "the host of an expired code was not told"
echo "PASS: the host of an expired code is told, status 1"
echo 0 >clock

kill "$relay"
wait "$relay" 2>/dev/null || true
expect_failure "the relay down" "harkwin-match: The relay at $pub:3478 does not answer" --host --server "$pub"
