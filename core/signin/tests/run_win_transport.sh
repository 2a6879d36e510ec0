#!/usr/bin/env bash
# Runs the Windows sign-in test under Wine against the stand-in service, in a network
# namespace of its own (in_namespace.sh): the plain and the TLS service, an access token they
# accept and a CSR made by openssl, all handed over in the environment.
#
#   run_win_transport.sh EMULATOR TEST_EXE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fake=$here/../../../tools/samsungfake/fake_samsung.py
[[ ${VELMORA_IN_NAMESPACE:-} == 1 ]] || exec bash "$here/in_namespace.sh" bash "$0" "$@"
emulator=$1 test_exe=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_fake() {  # name, options...: sets the address in $address
  local name=$1
  shift
  python3 "$fake" --dir "$work/$name" --token "winhttp-test-token:4242" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 600); do
    address=$(sed -n 's/^fake_samsung: listening on //p' "$work/$name.out")
    [[ -n $address ]] && return 0
    sleep 0.1
  done
  echo "fake_samsung ($name) did not start: $(cat "$work/$name.err")" >&2
  exit 1
}
start_fake plain
export SIGNIN_FAKE_URL=$address
start_fake tls --tls
export SIGNIN_TLS_URL=$address
openssl req -new -newkey rsa:2048 -nodes -keyout "$work/key.pem" -subj /CN=tester@example.com \
  -out "$work/author.csr" 2>/dev/null
export SIGNIN_CSR_PEM=$(cat "$work/author.csr") SIGNIN_TOKEN=winhttp-test-token SIGNIN_USER=4242
# The whole run: both services at the plain stand-in, the browser stand-in, a fresh folder (as
# Windows paths on Wine's Z: drive).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export VELMORA_SAMSUNG_SIGNIN_URL=$SIGNIN_FAKE_URL VELMORA_SAMSUNG_CERT_URL=$SIGNIN_FAKE_URL
export VELMORA_BROWSER=$(windows_path "$(cd "$here/../../../tools/samsungfake" && pwd)/fake_browser.py")
export VELMORA_CERT_DIR=$(windows_path "$work/certificates")
$emulator "$test_exe"
