#!/usr/bin/env bash
# Prints the time to sign the widget for one TV with a pair to the shape of Samsung's (2048-bit
# author and distributor keys), natively and, when the Windows tree is built, under Wine.
#
#   bash core/signing/bench/run_sign_bench.sh    (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
native=$root/build/native win=$root/build/win
cmake --build "$native" --target sign_bench make_mismatched_p12 velmora_wgt >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
bash "$root/core/signing/tests/make_test_pki.sh" "$dir" "$native/core/signing/tests/make_mismatched_p12"
mkdir "$dir/folder"
cp "$dir/samsung-author.p12" "$dir/folder/author.p12"
cp "$dir/samsung-distributor.p12" "$dir/folder/distributor.p12"
cp "$dir/password.txt" "$dir/folder/password.txt"

echo "== native ($(uname -m), OpenSSL)"
"$native/core/signing/sign_bench" "$dir/folder" DUIDTEST0001 "$native/widget/Velmora.wgt"
if [[ -d $win ]]; then
  ninja -C "$win" sign_bench >/dev/null
  source "$root/scripts/env.sh"
  velmora_prepare_wine
  echo "== under Wine ($(wine --version 2>/dev/null), CryptoAPI)"
  wine "$win/core/signing/sign_bench.exe" "$(winepath -w "$dir/folder")" DUIDTEST0001 \
    "$(winepath -w "$native/widget/Velmora.wgt")"
fi
