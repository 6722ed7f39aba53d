#!/usr/bin/env bash
# The update client's download speed against the curl program's, over loopback, on the same file in the
# same minute: a 100 MB installer served by Python's http.server, fetched alternately by qln_update_bench
# (to "ready to install", its SHA-256 check included, and until its last byte was in) and by curl (into a
# file). Prints every run, the medians and the ratios (ours / curl's time; at most 2 is the goal), and the
# peak memory growth of ours.
# Usage: bench/update-vs-curl.sh [build folder] [runs]
set -euo pipefail
build="${1:-build}"
runs="${2:-5}"
bench="$(cd "$build" && pwd)/bench/qln_update_bench"
work="$(mktemp -d)"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

head -c 100000000 /dev/urandom > "$work/setup.exe"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work" >/dev/null 2>&1 &
server=$!
url="http://127.0.0.1:$port/setup.exe"
until curl -sfo /dev/null -r 0-0 "$url"; do sleep 0.1; done

ours=() transfers=() theirs=() memory=()
for ((i = 0; i < runs; i++)); do
    read -r seconds transfer grownKiB < <(cd "$work" && "$bench" download "$url" setup.exe)
    ours+=("$seconds"); transfers+=("$transfer"); memory+=("$grownKiB")
    start=$(date +%s.%N)
    curl -sf -o "$work/curl.out" "$url"
    theirs+=("$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.4f", a - b }')")
    rm -f "$work/curl.out"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "ours (s):  ${ours[*]}"
echo "ours, transfer only (s):  ${transfers[*]}"
echo "curl (s):  ${theirs[*]}"
echo "peak memory growth of ours (KiB): ${memory[*]}"
m_ours=$(median "${ours[@]}"); m_curl=$(median "${theirs[@]}")
m_transfer=$(median "${transfers[@]}")
echo "median ours $m_ours s, curl $m_curl s, ratio $(awk -v a="$m_ours" -v b="$m_curl" 'BEGIN { printf "%.2f", a / b }')"
echo "transfer only: median $m_transfer s, ratio $(awk -v a="$m_transfer" -v b="$m_curl" 'BEGIN { printf "%.2f", a / b }')"
