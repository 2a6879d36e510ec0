#!/usr/bin/env bash
# Builds a release of the installer into dist/: VelmoraInstallTizen.exe, SHA256SUMS and
# RELEASE.txt (the commit, the widget package, the toolchain and how to check the release).
#
#   scripts/release.sh [--pfx FILE --password-file FILE] [--timestamp URL] [--wgt FILE]
#                      [--build-dir DIR] [--dist DIR] [--allow-local-changes]
#
#   --pfx, --password-file  the code-signing certificate (PKCS#12) and a file holding its
#                           password: iu.exe and the installer are signed. Without them, a key on a
#                           token set in DIR/win's cache is used (README, "Releasing"), or nothing
#                           is signed.
#   --timestamp URL         an RFC 3161 time-stamp server for both signatures
#   --wgt FILE              the widget package to embed; without it, DIR/native builds one with
#                           the certificates set in its cache (README, "Releasing")
#   --build-dir DIR         the build trees (default build/release)
#   --dist DIR              where the release goes (default dist)
#   --allow-local-changes   release from a working tree whose tracked files differ from the
#                           commit (a trial run: nobody can check such a release against a commit)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "release: $*" >&2; exit 1; }
usage() { { echo usage:; sed -n '5,6p' "$0" | cut -c2-; } >&2; exit 2; }

pfx="" password_file="" timestamp="" wgt="" build="$root/build/release" dist="$root/dist" local_changes=0
while (($#)); do
  case $1 in
    --pfx | --password-file | --timestamp | --wgt | --build-dir | --dist)
      (($# >= 2)) || usage
      case $1 in
        --pfx) pfx=$(realpath "$2") ;;
        --password-file) password_file=$(realpath "$2") ;;
        --timestamp) timestamp=$2 ;;
        --wgt) wgt=$(realpath "$2") ;;
        --build-dir) build=$(realpath -m "$2") ;;
        --dist) dist=$(realpath -m "$2") ;;
      esac
      shift 2
      ;;
    --allow-local-changes) local_changes=1; shift ;;
    *) usage ;;
  esac
done
[[ -z $pfx || -n $password_file ]] || fail "--pfx needs --password-file"
[[ -n $pfx || -z $password_file ]] || fail "--password-file needs --pfx"

cd "$root"
commit=$(git rev-parse HEAD) || fail "not a git checkout: a release names the commit it was built from"
source_state="commit $commit"
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  ((local_changes)) || fail "tracked files differ from commit $commit; commit them, or --allow-local-changes for a trial run"
  source_state="commit $commit WITH LOCAL CHANGES (a trial release: it cannot be checked against the commit)"
fi

if [[ -z $wgt ]]; then
  cmake -S . -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/native" --target velmora_wgt
  wgt=$build/native/widget/Velmora.wgt
  widget_signers="the certificates in $build/native/CMakeCache.txt"
  if ! grep -q '^VELMORA_AUTHOR_P12:FILEPATH=.' "$build/native/CMakeCache.txt"; then
    echo "release: WARNING: the widget is signed with throwaway certificates, which a TV refuses" >&2
    widget_signers="throwaway certificates (a TV refuses it)"
  fi
else
  [[ -f $wgt ]] || fail "$wgt: no such file"
  widget_signers="as given to release.sh (--wgt)"
fi

# The signing options are set (or cleared) on every run, so that a build tree reused from an
# earlier run or from verify_release.sh keeps nothing of it.
cmake -S . -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVELMORA_WGT="$wgt" \
  -DVELMORA_SIGN_PFX="$pfx" -DVELMORA_SIGN_PASSWORD_FILE="$password_file" \
  -DVELMORA_SIGN_TIMESTAMP_URL="$timestamp" -DVELMORA_EMBED_IU_EXE= >/dev/null
cmake --build "$build/win" --target VelmoraInstallTizen
installer=$build/win/app/VelmoraInstallTizen.exe

signed="not signed"
rm -f "$build/win/installer.sig"
if osslsigncode extract-signature -in "$installer" -out "$build/win/installer.sig" >/dev/null 2>&1; then
  signed="signed (Authenticode, SHA-256), and so is the iu.exe inside it"
fi
rm -f "$build/win/installer.sig"

version() { dpkg-query -W -f='${Package} ${Version}' "$1" 2>/dev/null || echo "$1 (not from a Debian package)"; }
mkdir -p "$dist"
rm -f "$dist/VelmoraInstallTizen.exe" "$dist/SHA256SUMS" "$dist/RELEASE.txt"
cp "$installer" "$dist/VelmoraInstallTizen.exe"
(cd "$dist" && sha256sum VelmoraInstallTizen.exe >SHA256SUMS)
cat >"$dist/RELEASE.txt" <<EOF
VelmoraInstallTizen.exe, $(stat -c %s "$installer") bytes, $signed.

Built from $source_state
with the widget package Velmora.wgt $(stat -c %s "$wgt") bytes, SHA-256 $(sha256sum "$wgt" | cut -d' ' -f1),
signed with $widget_signers.
Toolchain: $(version g++-mingw-w64-x86-64-posix), $(version binutils-mingw-w64-x86-64),
$(version mingw-w64-x86-64-dev), $(version cmake), $(version osslsigncode).

To check this release:
  sha256sum -c SHA256SUMS
  osslsigncode verify -in VelmoraInstallTizen.exe
then, in a checkout of the commit above with the same toolchain:
  scripts/verify_release.sh VelmoraInstallTizen.exe
It takes iu.exe and Velmora.wgt out of the installer, and shows that iu.exe without its
signature is the iu.exe built from the commit, and that the installer without its signature is
the installer built from the commit around that signed iu.exe and that widget package.
EOF
echo "release: $dist/VelmoraInstallTizen.exe ($(stat -c %s "$installer") bytes, $signed), built from $source_state"
