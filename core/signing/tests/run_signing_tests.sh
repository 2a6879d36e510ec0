#!/usr/bin/env bash
# Runs the signing tests on throwaway keys made now, then verifies the packages they signed for
# a TV with xmlsec1 against the test roots, as a TV would (both signatures, from inside the
# unpacked package), and compares every other file with the vendor's package.
#
#   run_signing_tests.sh MAKE_MISMATCHED_P12 VENDOR_WGT [RUNNER...] TEST_PROGRAM [ARGS...]
# RUNNER is wine for the Windows build: paths then go to the program in Windows form. With
# VELMORA_TVSIM_CHECK naming signing_tvsim_check, the simulated TV checks the copies as well.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mismatched=$(realpath "$1") vendor=$(realpath "$2")
shift 2
for tool in openssl xmlsec1 unzip; do
  command -v $tool >/dev/null || { echo "run_signing_tests: $tool is not installed" >&2; exit 1; }
done

dir=$(mktemp -d)
[[ -n ${KEEP_SIGNING_FIXTURES:-} ]] || trap 'rm -rf "$dir"' EXIT
bash "$here/make_test_pki.sh" "$dir" "$mismatched"

native_path() { printf '%s' "$1"; }
if [[ $1 == *wine* ]]; then native_path() { winepath -w "$1" 2>/dev/null; }; fi
fixtures=$(native_path "$dir") package=$(native_path "$vendor")
[[ -n $fixtures && -n $package ]] || { echo "run_signing_tests: no Windows form of $dir or $vendor" >&2; exit 1; }
VELMORA_SIGNING_FIXTURES=$fixtures VELMORA_VENDOR_WGT=$package "$@"
[[ -f $dir/tv-signed.wgt ]] || { echo "FAIL: the tests signed no package (skipped?)" >&2; exit 1; }

verify() {  # PACKAGE AUTHOR_ROOT DISTRIBUTOR_ROOT
  local unpacked="$dir/unpacked-$(basename "$1")" vendor_unpacked="$dir/vendor"
  rm -rf "$unpacked" && mkdir "$unpacked" && (cd "$unpacked" && unzip -q "$1")
  [[ -d $vendor_unpacked ]] || { mkdir "$vendor_unpacked" && (cd "$vendor_unpacked" && unzip -q "$vendor"); }
  local out
  out=$(cd "$unpacked" && xmlsec1 --verify --trusted-pem "$2" author-signature.xml 2>&1) || true
  grep -qx OK <<<"$out" || { echo "FAIL: $1: the author signature does not verify against $2: $out" >&2; exit 1; }
  out=$(cd "$unpacked" && xmlsec1 --verify --trusted-pem "$3" signature1.xml 2>&1) || true
  grep -qx OK <<<"$out" || { echo "FAIL: $1: the distributor signature does not verify against $3: $out" >&2; exit 1; }
  grep -q 'URI="author-signature.xml"' "$unpacked/signature1.xml" ||
    { echo "FAIL: $1: the distributor signature does not cover the author's" >&2; exit 1; }
  diff -r -q -x author-signature.xml -x signature1.xml "$vendor_unpacked" "$unpacked" ||
    { echo "FAIL: $1: files other than the signatures differ from the vendor's" >&2; exit 1; }
  echo "verified with xmlsec1: $(basename "$1")"
}
verify "$dir/tv-signed.wgt" "$dir/author-root.pem" "$dir/distributor-root.pem"
verify "$dir/tv-signed-samsung.wgt" "$dir/samsung-author-root.pem" "$dir/partner-root.pem"
if [[ -n ${VELMORA_TVSIM_CHECK:-} ]]; then "$VELMORA_TVSIM_CHECK" "$dir"; fi
