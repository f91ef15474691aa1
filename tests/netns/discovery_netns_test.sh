#!/usr/bin/env bash
# Two hosts on one machine: two network namespaces joined by a virtual cable. One runs a
# receiver (which announces itself), the other looks for devices; each must see the other
# within 4 s, and a send to the address found must arrive. Traffic stays inside the two
# namespaces. Needs root and `ip`; elsewhere the test is skipped (exit 77).
set -euo pipefail
cli=${1:?usage: discovery_netns_test.sh path/to/tarnquill-cli}
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null 2>&1; then
  echo "SKIP: needs root and the ip command to create network namespaces"
  exit 77
fi
tag=$$
a=tq-a-$tag; b=tq-b-$tag
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if ! ip netns add "$a" 2>/dev/null; then
  echo "SKIP: network namespaces cannot be created here"
  exit 77
fi
ip netns add "$b"
ip link add "tqa$tag" netns "$a" type veth peer name "tqb$tag" netns "$b"
ip -n "$a" addr add 10.77.0.1/24 dev "tqa$tag"
ip -n "$b" addr add 10.77.0.2/24 dev "tqb$tag"
for ns in "$a" "$b"; do ip -n "$ns" link set lo up; done
ip -n "$a" link set "tqa$tag" up
ip -n "$b" link set "tqb$tag" up
# The limited broadcast needs a route to leave the namespace.
ip -n "$a" route add default dev "tqa$tag"
ip -n "$b" route add default dev "tqb$tag"

head -c 3000000 /dev/urandom >"$work/photo.bin"
ip netns exec "$b" "$cli" receive --profile "$work/rb" --dir "$work/in" --accept all --once --json \
  >"$work/receive.log" 2>"$work/receive.err" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/receive.log" 2>/dev/null && break; sleep 0.1; done

# A looks for 4 s; it announces itself 3 s after it starts, and the receiver in B lists the
# devices it hears.
ip netns exec "$a" "$cli" discover --profile "$work/da" --seconds 4 --json >"$work/discover-a.log" 2>&1

grep -q '"event":"device".*"ip":"10.77.0.2"' "$work/discover-a.log" || {
  echo "FAIL: the device in namespace A did not see B"; cat "$work/discover-a.log"; exit 1; }
grep -q '"event":"device".*"ip":"10.77.0.1"' "$work/receive.log" || {
  echo "FAIL: the receiver in namespace B did not see A"; cat "$work/receive.log"; exit 1; }

address=$(grep '"event":"device"' "$work/discover-a.log" | grep -o '"ip":"10.77.0.2"' | head -1 | cut -d'"' -f4)
ip netns exec "$a" "$cli" send --profile "$work/sa" --json "$address" "$work/photo.bin" >"$work/send.log" 2>&1 || {
  echo "FAIL: sending to $address failed"; cat "$work/send.log"; exit 1; }
wait "${pids[0]}" || { echo "FAIL: the receiver did not finish"; cat "$work/receive.log"; exit 1; }
cmp "$work/photo.bin" "$work/in/photo.bin" || { echo "FAIL: the file arrived different"; exit 1; }
echo "PASS: each namespace saw the other and the file arrived intact"
