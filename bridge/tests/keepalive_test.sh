#!/usr/bin/env bash
# A TV that vanishes while a shell command waits on it in silence (a 2016 set says nothing while
# it installs, so a shell has no stall rule): TCP keep-alive ends the command long before its
# limit, and the next command dials the TV once more and reports it gone. Runs itself again in a
# network namespace of its own, where a blackhole route makes the TV at 127.0.0.2 vanish.
# Usage: keepalive_test.sh IU TVSIM
set -euo pipefail
command -v ip >/dev/null || { echo "FAIL: needs ip (Debian package iproute2)" >&2; exit 1; }
if [[ ${VELMORA_KEEPALIVE_NETNS:-} != 1 ]]; then
  if [[ $(id -u) == 0 ]]; then unshare=(unshare -n); else unshare=(unshare -rn); fi
  VELMORA_KEEPALIVE_NETNS=1 exec "${unshare[@]}" bash "$0" "$@"
fi
iu=$1 tvsim=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
ip link set lo up
work=$(mktemp -d)
tv_pid=
cleanup() {
  "$iu" kill-server >/dev/null 2>&1 || true
  [[ -n $tv_pid ]] && kill "$tv_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export IU_SERVER_PORT=26099 IU_COMMAND_LIMIT=120
tv=127.0.0.2:26101

# A TV that takes the command and then says nothing.
"$tvsim" --listen "$tv" --state "$work/tv" --fault stall >"$work/tvsim.out" 2>&1 &
tv_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/tvsim.out" && break
  sleep 0.05
done
"$iu" connect "$tv" | grep -q "connected to $tv" || fail "no connection to tvsim"

"$iu" shell 0 applist >"$work/out.txt" 2>"$work/err.txt" &
shell_pid=$!
sleep 1
ip route add blackhole 127.0.0.2/32 table local
vanished=$(date +%s%N)
status=0
wait "$shell_pid" || status=$?
ms=$((($(date +%s%N) - vanished) / 1000000))
echo "the shell ended $ms ms after the TV vanished, with status $status: $(cat "$work/err.txt")"
[[ $status == 1 ]] || fail "the shell ended with status $status"
grep -q "^error: shell: device $tv: " "$work/err.txt" || fail "no device error: $(cat "$work/err.txt")"
((ms < 60000)) || fail "keep-alive took $ms ms; the command's limit is 120 s"

# The link ended, not the TV's protocol: the next command dials it again, and finds it gone.
status=0
"$iu" shell 0 applist >/dev/null 2>"$work/err.txt" || status=$?
[[ $status == 1 && $(cat "$work/err.txt") == "error: target not found" ]] ||
  fail "after the TV vanished: status $status, $(cat "$work/err.txt")"
echo "then: $(cat "$work/err.txt")"
