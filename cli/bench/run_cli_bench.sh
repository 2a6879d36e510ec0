#!/usr/bin/env bash
# Prints what velmora-install spends, in a network namespace of its own, from a scratch folder.
# Not a test.
#  1. Around the tool: whole installations onto a 2019 tvsim on 127.0.0.1:26101 (the TV
#     installing at once) against eleven bare `iu version` runs, the same number of tool starts.
#  2. For a TV that installs only a widget signed for it: installations onto a 2023 tvsim on
#     127.0.0.2 (capability, getduid, the package signed for its DUID with a pair of the user's)
#     against the same onto the 2019 one (the vendor's package), taken in turns so that the
#     machine's load falls on both alike.
# Usage: cli/bench/run_cli_bench.sh [BUILD_DIR] [RUNS]   (default build/native, 10)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath "${1:-build/native}")
runs=${2:-10}
cmake --build "$build" --target velmora-install tvsim make_mismatched_p12 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pki"
bash "$root/core/signing/tests/make_test_pki.sh" "$work/pki" "$build/core/signing/tests/make_mismatched_p12"
mkdir -m 700 "$work/certs"
cp "$work/pki/author.p12" "$work/pki/distributor.p12" "$work/pki/password.txt" "$work/certs/"
ns=(unshare -n)
[[ $(id -u) -eq 0 ]] || ns=(unshare -rn)
"${ns[@]}" bash -c '
  set -euo pipefail
  build=$1 work=$2 runs=$3
  ip link set lo up
  tv() {  # ADDRESS GENERATION
    "$build/tools/tvsim/tvsim" --listen "$1:26101" --state "$work/tv-$2" --generation "$2" --duid DUIDTEST0001 \
      --author-ca "$build/certs/author-ca.pem" --distributor-ca "$build/certs/distributor-ca.pem" \
      --author-ca "$work/pki/author-root.pem" --distributor-ca "$work/pki/distributor-root.pem" \
      >"$work/tvsim-$2.log" 2>&1 &
  }
  tv 127.0.0.1 2019
  tv 127.0.0.2 2023
  pids=$(jobs -p | tr "\n" " ")
  trap "kill $pids" EXIT
  sleep 0.5
  now() { date +%s.%N; }
  median() { sort -n | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
  install() {  # ADDRESS
    local start
    start=$(now)
    VELMORA_CERT_DIR="$work/certs" "$build/cli/velmora-install" --lang en "$1" >/dev/null
    echo "$(now) - $start" | bc
  }
  bare() {
    local start
    start=$(now)
    for ((k = 0; k < 11; k++)); do "$build/cli/iu" version >/dev/null; done
    echo "$(now) - $start" | bc
  }
  cd "$work"
  for ((i = 0; i < runs; i++)); do
    install 127.0.0.1 >>"$work/2019"
    bare >>"$work/bare"
    install 127.0.0.2 >>"$work/2023"
  done
  old=$(median <"$work/2019") bare=$(median <"$work/bare") new=$(median <"$work/2023")
  grep -q "sha256" "$work/tvsim-2023.log"
  printf "installation onto a 2019 TV (the vendor'"'"'s package): median %.3f s of %d runs\n" "$old" "$runs"
  printf "eleven bare iu version runs:                      median %.3f s\n" "$bare"
  printf "ratio installation / bare runs: %.2f\n" "$(echo "$old / $bare" | bc -l)"
  printf "installation onto a 2023 TV (signed for its DUID): median %.3f s\n" "$new"
  printf "ratio 2023 / 2019: %.2f\n" "$(echo "$new / $old" | bc -l)"
' bench "$build" "$work" "$runs"
