#!/usr/bin/env bash
# Prints what a TV that installs only a widget signed for it costs: whole velmora-install
# installations onto a 2023 tvsim (capability, getduid, the package signed for its DUID with a
# pair of the user's) against the same onto a 2019 one (the vendor's package), taken in turns
# so that the machine's load falls on both alike, in a network namespace of its own. Not a test.
# Usage: cli/bench/run_signed_install_bench.sh [BUILD_DIR] [RUNS]   (default build/native, 10)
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
  ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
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
  cd "$work"
  for ((i = 0; i < runs; i++)); do
    install 127.0.0.1 >>"$work/2019"
    install 127.0.0.2 >>"$work/2023"
  done
  old=$(median <"$work/2019") new=$(median <"$work/2023")
  grep -q "sha256" "$work/tvsim-2023.log"
  printf "installation onto a 2019 TV (the vendor'"'"'s package): median %.3f s of %d runs\n" "$old" "$runs"
  printf "installation onto a 2023 TV (signed for its DUID): median %.3f s of %d runs\n" "$new" "$runs"
  printf "ratio 2023 / 2019: %.2f\n" "$(echo "$new / $old" | bc -l)"
' bench "$build" "$work" "$runs"
