#!/usr/bin/env bash
# Builds a release into dist/: VelmoraInstallTizen.exe, the Linux package
# velmora-installer_VERSION_amd64.deb (velmora-install, the native iu and the same Velmora.wgt),
# SHA256SUMS and RELEASE.txt (the commit, the widget package and its build settings, the
# expected signers, the toolchains and how to check the release).
#
#   scripts/release.sh [--pfx FILE --password-file FILE] [--timestamp URL] [--wgt FILE]
#                      [--build-dir DIR] [--dist DIR] [--allow-local-changes]
#
#   --pfx, --password-file  the code-signing certificate (PKCS#12) and a file holding its
#                           password: iu.exe and the installer are signed. Without them, a key on a
#                           token set in DIR/win's cache is used (README, "Releasing"), or nothing
#                           is signed.
#   --timestamp URL         an RFC 3161 time-stamp server for both signatures
#   --wgt FILE              the widget package to embed and pack; without it, DIR/native builds
#                           one with the certificates set in its cache (README, "Releasing").
#                           Either way RELEASE.txt names DIR/native's widget settings, with which
#                           verify_release.sh builds the widget to compare.
#   --build-dir DIR         the build trees (default build/release)
#   --dist DIR              where the release goes (default dist)
#   --allow-local-changes   release from a working tree whose tracked files differ from the
#                           commit (a trial run: nobody can check such a release against a commit)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "release: $*" >&2; exit 1; }
usage() { { echo usage:; sed -n '7,8p' "$0" | cut -c2-; } >&2; exit 2; }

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

source "$root/scripts/release_native.sh"
cd "$root"
commit=$(git rev-parse HEAD) || fail "not a git checkout: a release names the commit it was built from"
source_state="commit $commit"
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  ((local_changes)) || fail "tracked files differ from commit $commit; commit them, or --allow-local-changes for a trial run"
  source_state="commit $commit WITH LOCAL CHANGES (a trial release: it cannot be checked against the commit)"
fi

# The native tree makes the widget package (unless one is given) and the Linux package, which
# carries the same widget package as the installer.
[[ -z $wgt || -f $wgt ]] || fail "$wgt: no such file"
configure_native_release "$root" "$build/native" -DVELMORA_PACKAGE_WGT="$wgt" >/dev/null
if [[ -z $wgt ]]; then
  cmake --build "$build/native" --target velmora_wgt
  wgt=$build/native/widget/Velmora.wgt
  widget_signers="the certificates in $build/native/CMakeCache.txt"
  if ! grep -q '^VELMORA_AUTHOR_P12:FILEPATH=.' "$build/native/CMakeCache.txt"; then
    echo "release: WARNING: the widget is signed with throwaway certificates, which a TV refuses" >&2
    widget_signers="throwaway certificates (a TV refuses it)"
  fi
else
  widget_signers="the certificates of the package given to release.sh (--wgt)"
fi
cmake --build "$build/native" --target velmora-install

# The signing options are set (or cleared) on every run, so that a build tree reused from an
# earlier run or from verify_release.sh keeps nothing of it.
cmake -S . -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVELMORA_WGT="$wgt" \
  -DVELMORA_SIGN_PFX="$pfx" -DVELMORA_SIGN_PASSWORD_FILE="$password_file" \
  -DVELMORA_SIGN_TIMESTAMP_URL="$timestamp" -DVELMORA_EMBED_IU_EXE= >/dev/null
cmake --build "$build/win" --target VelmoraInstallTizen
installer=$build/win/app/VelmoraInstallTizen.exe

rm -rf "$build/deb"
cpack -G DEB --config "$build/native/CPackConfig.cmake" -B "$build/deb" >"$build/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 20 "$build/cpack.log")"
debs=("$build"/deb/velmora-installer_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single package: $(ls "$build/deb")"
deb=${debs[0]}
deb_name=$(basename "$deb")

check() { python3 "$root/scripts/release_check.py" "$@"; }
code_signer=$(check exe-signer "$installer") || fail "cannot read the installer's signature"
signed="not signed"
[[ $code_signer == none ]] || signed="signed (Authenticode, SHA-256), and so is the iu.exe inside it"
wgt_signers=$(check wgt-signers "$wgt") || fail "the widget package's signatures do not verify"
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/native/CMakeCache.txt"; }
version() { dpkg-query -W -f='${Package} ${Version}' "$1" 2>/dev/null || echo "$1 (not from a Debian package)"; }

mkdir -p "$dist"
rm -f "$dist/VelmoraInstallTizen.exe" "$dist"/velmora-installer_*.deb "$dist/SHA256SUMS" "$dist/RELEASE.txt"
cp "$installer" "$dist/VelmoraInstallTizen.exe"
cp "$deb" "$dist/$deb_name"
(cd "$dist" && sha256sum VelmoraInstallTizen.exe "$deb_name" >SHA256SUMS)
{
  cat <<EOF
VelmoraInstallTizen.exe, $(stat -c %s "$installer") bytes, $signed.
$deb_name, $(stat -c %s "$deb") bytes: velmora-install for Linux (Debian 12, amd64)
with the native iu and the same widget package.

Built from $source_state
with the widget package Velmora.wgt $(stat -c %s "$wgt") bytes, SHA-256 $(sha256sum "$wgt" | cut -d' ' -f1),
signed with $widget_signers.
Toolchain: $(version g++-mingw-w64-x86-64-win32), $(version binutils-mingw-w64-x86-64),
$(version mingw-w64-x86-64-dev), $(version cmake), $(version osslsigncode),
$(version zlib1g) (python3 packs the installer's payloads with it);
for the Linux package $(version g++), $(version binutils), $(version libc6-dev), $(version dpkg-dev).

What verify_release.sh holds this release to (signers by SHA-256 fingerprint and subject):
  code signer: $code_signer
  widget author: $(sed -n 's/^author //p' <<<"$wgt_signers")
  widget distributor: $(sed -n 's/^distributor //p' <<<"$wgt_signers")
EOF
  for name in "${native_widget_settings[@]}"; do
    echo "  widget setting $name: $(setting "$name")"
  done
  cat <<EOF
  linux package: $deb_name

To check this release:
  sha256sum -c SHA256SUMS
then, in a checkout of the commit above with the same toolchains:
  scripts/verify_release.sh FOLDER_OF_THIS_RELEASE
It builds the widget from the commit with the settings above and requires every entry of the
release's Velmora.wgt but the two signature files to be the same, verifies both widget
signatures, rebuilds iu.exe and the installer, puts the release's own signatures onto them and
requires the release's bytes exactly, rebuilds the Linux package's programs and compares them,
and requires every signer to be the one named above.
EOF
} >"$dist/RELEASE.txt"
echo "release: $dist/VelmoraInstallTizen.exe ($(stat -c %s "$installer") bytes, $signed) and" \
  "$dist/$deb_name, built from $source_state"
