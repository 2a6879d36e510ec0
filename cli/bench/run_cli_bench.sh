#!/usr/bin/env bash
# Prints what velmora-install spends around the tool: whole installations onto tvsim on
# 127.0.0.1:26101 (the TV installing at once) against eleven bare `iu version` runs, the same
# number of tool starts. In a network namespace of its own, from a scratch folder. Not a test.
# Usage: cli/bench/run_cli_bench.sh [BUILD_DIR] [RUNS]   (default build/native, 10)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/native}")
runs=${2:-10}
cmake --build "$build" --target velmora-install tvsim >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ns=(unshare -n)
[[ $(id -u) -eq 0 ]] || ns=(unshare -rn)
"${ns[@]}" bash -c '
  set -euo pipefail
  build=$1 work=$2 runs=$3
  ip link set lo up
  "$build/tools/tvsim/tvsim" --listen 127.0.0.1:26101 --state "$work/tv" --generation 2019 \
    --author-ca "$build/certs/author-ca.pem" --distributor-ca "$build/certs/distributor-ca.pem" \
    >"$work/tvsim.log" 2>&1 &
  tv=$!
  trap "kill $tv" EXIT
  sleep 0.5
  now() { date +%s.%N; }
  median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
  cd "$work"
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$build/cli/velmora-install" --lang en 127.0.0.1 >/dev/null
    echo "$(now) - $start" | bc
  done | median >"$work/install"
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    for ((k = 0; k < 11; k++)); do "$build/cli/iu" version >/dev/null; done
    echo "$(now) - $start" | bc
  done | median >"$work/bare"
  install=$(cat "$work/install") bare=$(cat "$work/bare")
  printf "whole installation (11 steps, series from the TV): median %.3f s of %d runs\n" "$install" "$runs"
  printf "eleven bare iu version runs:                        median %.3f s\n" "$bare"
  printf "ratio: %.1f\n" "$(echo "$install / $bare" | bc -l)"
' bench "$build" "$work" "$runs"
