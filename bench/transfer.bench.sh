#!/usr/bin/env bash
# Transfer throughput between two tarnquill-cli processes on loopback, with the baselines
# measured in the same run: raw TCP over loopback and one core's ChaCha20-Poly1305.
#   1. one 2 GiB file: MB/s and each side's peak RSS
#   2. 10,000 files of 4 KiB: files per second, first thousand against last thousand
# The received files go to a RAM folder when one has room, so the figures are the
# transfer's and not this machine's disk.
set -euo pipefail
build_dir=${1:-build}
cli=$(cd "$build_dir" && pwd)/src/tarnquill-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnquill-bench.XXXXXX")
ram=""
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt $((3 * 1024 * 1024)) ]; then
  ram=$(mktemp -d /dev/shm/tarnquill-bench.XXXXXX)
fi
receiver_pid=""
cleanup() {
  [ -n "$receiver_pid" ] && kill "$receiver_pid" 2>/dev/null || true
  rm -rf "$work" ${ram:+"$ram"}
}
trap cleanup EXIT
into=${ram:-$work}/in
port=$((20000 + RANDOM % 20000))

python3 - "$work" <<'PY' >"$work/tcp.txt"
import socket, sys, threading, time
size = 2 << 30
server = socket.socket(); server.bind(("127.0.0.1", 0)); server.listen(1)
def sink():
    conn, _ = server.accept(); buf = bytearray(1 << 20); view = memoryview(buf); got = 0
    while got < size:
        n = conn.recv_into(view)
        if not n: break
        got += n
    conn.close()
t = threading.Thread(target=sink); t.start()
client = socket.create_connection(server.getsockname()); block = b"\0" * (1 << 20)
start = time.monotonic()
for _ in range(size >> 20): client.sendall(block)
client.close(); t.join()
print("%.0f" % (size / (time.monotonic() - start) / 1e6))
PY
tcp=$(cat "$work/tcp.txt")
chacha=$(openssl speed -evp chacha20-poly1305 -seconds 3 2>/dev/null | awk '/^ChaCha20-Poly1305|^chacha20-poly1305/ {v=$NF} END {sub(/k$/, "", v); printf "%.0f", v * 1000 / 1e6}')
echo "baseline  raw TCP over loopback: ${tcp} MB/s; ChaCha20-Poly1305 on one core (16 KiB blocks): ${chacha} MB/s"

# Starts a receiver for one transfer, timestamps its events, and waits until it listens.
start_receiver() {
  rm -rf "$into"
  /usr/bin/time -v -o "$work/recv.time" "$cli" receive --profile "$work/r" --session-port "$port" --listen 127.0.0.1 --portal-port 0 --ws-port 0 \
    --dir "$into" --accept all --once --json \
    | python3 -u -c 'import sys, time
for line in sys.stdin: print("%.6f %s" % (time.monotonic(), line), end="", flush=True)' >"$work/recv.log" &
  receiver_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/recv.log" 2>/dev/null && return; sleep 0.1; done
  echo "bench: the receiver did not start"; exit 1
}
send() {
  /usr/bin/time -v -o "$work/send.time" "$cli" send --profile "$work/s" --session-port 0 --listen 127.0.0.1 --portal-port 0 --ws-port 0 \
    "127.0.0.1:$port" "$@" >/dev/null
  wait "$receiver_pid"; receiver_pid=""
}
rss() { awk -F': ' '/Maximum resident/ {printf "%.1f", $2 / 1024}' "$1"; }
# "user+system" CPU seconds of one side, from /usr/bin/time -v.
cpu() { awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.2f+%.2f", u, s}' "$1"; }
stamp() { grep "\"event\":\"$1\"" "$work/recv.log" | sed -n "${2}p" | cut -d' ' -f1; }

mkdir -p "$work/src"
head -c $((2 << 30)) /dev/urandom >"$work/src/big.bin"
# Let the new file reach the disk first: the sender then reads a settled file, not one the
# kernel is still writing back.
sync
# What the receive folder and the source allow on their own, in the same run.
mkdir -p "$into"
write_mbps=$(dd if=/dev/zero of="$into/probe" bs=256k count=8192 conv=fsync 2>&1 | awk '/copied/ {print $(NF-1), $NF}')
rm -f "$into/probe"
read_mbps=$(dd if="$work/src/big.bin" of=/dev/null bs=256k 2>&1 | awk '/copied/ {print $(NF-1), $NF}')
echo "baseline  writing 2 GiB into the receive folder: ${write_mbps}; reading the source file: ${read_mbps}"

# This machine's copies and page allocation vary a lot from one run to the next: the
# large file goes three times and the best and the median run are reported.
runs=()
for run in 1 2 3; do
  start_receiver
  send "$work/src/big.bin"
  first=$(stamp request 1); last=$(stamp completed 1)
  cmp -s "$work/src/big.bin" "$into/big.bin" || { echo "bench: the received file differs"; exit 1; }
  runs+=("$(python3 -c "print('%.0f' % ((2 << 30) / ($last - $first) / 1e6))")")
  send_rss=$(rss "$work/send.time"); recv_rss=$(rss "$work/recv.time")
  # Where each side's time went: the sender's core reads, seals and sends; the receiver's
  # system time is mostly the kernel finding fresh pages for the received file.
  echo "  run ${run}: ${runs[-1]} MB/s; CPU seconds (user+system) sender $(cpu "$work/send.time"), receiver $(cpu "$work/recv.time")"
  rm -f "$into/big.bin"
done
sorted=$(printf '%s\n' "${runs[@]}" | sort -n | tr '\n' ' ')
best=$(printf '%s\n' "${runs[@]}" | sort -n | tail -1)
median=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
goal=$(python3 -c "print('%.0f' % (0.4 * $chacha))")
echo "2 GiB file: best ${best} MB/s, median ${median} MB/s (runs: ${sorted% }) (goal >= ${goal} MB/s, 40% of ChaCha20-Poly1305);" \
  "peak RSS sender ${send_rss} MiB, receiver ${recv_rss} MiB (goal < 80 MiB)"
rm -f "$work/src/big.bin" "$into/big.bin"

mkdir -p "$work/small"
python3 - "$work/small" <<'PY'
import os, sys
for i in range(10000):
    with open(os.path.join(sys.argv[1], "f%05d.bin" % i), "wb") as f: f.write(os.urandom(4096))
PY
sync
start_receiver
send "$work/small"/*.bin
python3 - "$work/recv.log" <<'PY'
import json, sys
times = [float(line.split(" ", 1)[0]) for line in open(sys.argv[1]) if '"event":"file"' in line]
start = [float(line.split(" ", 1)[0]) for line in open(sys.argv[1]) if '"event":"accepted"' in line][0]
assert len(times) == 10000, len(times)
total = 10000 / (times[-1] - start)
first = 1000 / (times[999] - start)
last = 1000 / (times[-1] - times[-1001])
print("10,000 files of 4 KiB: %.0f files/s (goal >= 2,000); first thousand %.0f/s, last thousand %.0f/s" % (total, first, last))
PY
echo "peak RSS sender $(rss "$work/send.time") MiB, receiver $(rss "$work/recv.time") MiB"
