#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up: the sign-in's redirect
# port is fixed, and nothing a test sends may leave this machine.
set -euo pipefail
if [[ ${VELMORA_IN_NAMESPACE:-} != 1 ]]; then
  unshare=(unshare -n)
  [[ $(id -u) -eq 0 ]] || unshare=(unshare -rn)
  VELMORA_IN_NAMESPACE=1 exec "${unshare[@]}" bash "$0" "$@"
fi
ip link set lo up
exec "$@"
