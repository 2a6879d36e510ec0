#!/usr/bin/env bash
# Shows that a released installer was built from this checkout's sources: takes iu.exe and
# Velmora.wgt out of it, builds iu.exe and the installer here (the installer around the release's
# own signed iu.exe and widget package, as release.sh embeds them), and requires
#   - the release's iu.exe without its signature to be the iu.exe built here, and
#   - the release's installer without its signature to be the installer built here,
# byte for byte. Signatures are not judged here: `osslsigncode verify` does that.
#
#   scripts/verify_release.sh [--build-dir DIR] INSTALLER
#
# The build goes to a temporary folder, or to DIR, which is kept for the next run. Needs the
# toolchain RELEASE.txt names, osslsigncode and wrestool (icoutils).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "verify_release: FAIL: $*" >&2; exit 1; }
usage() { echo "usage: $0 [--build-dir DIR] INSTALLER" >&2; exit 2; }

build=""
if [[ ${1:-} == --build-dir ]]; then
  (($# >= 2)) || usage
  build=$(realpath -m "$2")
  shift 2
fi
(($# == 1)) || usage
release=$(realpath "$1")
[[ -f $release ]] || fail "$1: no such file"
for tool in osslsigncode wrestool cmake ninja x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=${build:-$work/build}

# unsigned IN OUT: IN without its Authenticode signature (or as it is, when it has none).
unsigned() {
  rm -f "$work/signature"
  if osslsigncode extract-signature -in "$1" -out "$work/signature" >/dev/null 2>&1; then
    osslsigncode remove-signature -in "$1" -out "$2" >/dev/null || fail "cannot take the signature off $1"
  else
    echo "verify_release: note: $(basename "$1") carries no signature"
    cp "$1" "$2"
  fi
}

# same WHAT RELEASED BUILT: byte for byte, or a report of where they part.
status=0
same() {
  if cmp -s "$2" "$3"; then
    echo "verify_release: $1 is the one built from these sources ($(stat -c %s "$3") bytes)"
    return
  fi
  echo "verify_release: FAIL: $1 differs from the one built here ($(stat -c %s "$2") bytes against" \
    "$(stat -c %s "$3"); first differing offsets, released byte, built byte, octal):" >&2
  cmp -l "$2" "$3" 2>/dev/null | head -n 5 >&2 || true
  status=1
}

mkdir -p "$work/release"
for payload in IUFILE:iu.exe WGTFILE:Velmora.wgt; do
  wrestool -x --type=10 --name="${payload%%:*}" --raw "$release" >"$work/release/${payload#*:}" 2>/dev/null || true
  [[ -s $work/release/${payload#*:} ]] || fail "$1 holds no ${payload%%:*} resource: not our installer"
done
unsigned "$work/release/iu.exe" "$work/release/iu-unsigned.exe"
unsigned "$release" "$work/release/installer-unsigned.exe"

cd "$root"
commit=$(git rev-parse HEAD 2>/dev/null || echo "an unknown commit")
echo "verify_release: building from $root at $commit"
if git rev-parse HEAD >/dev/null 2>&1 && [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "verify_release: note: tracked files differ from $commit; this checks the working tree, not the commit"
fi
# Nothing is signed here (a build folder reused from release.sh is cleared of its key); the
# installer embeds the release's signed iu.exe and its widget package.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVELMORA_WGT="$work/release/Velmora.wgt" -DVELMORA_EMBED_IU_EXE="$work/release/iu.exe" \
  -DVELMORA_SIGN_PFX= -DVELMORA_SIGN_PASSWORD_FILE= -DVELMORA_SIGN_PKCS11_KEY= \
  -DVELMORA_SIGN_TIMESTAMP_URL= >"$work/configure.log" 2>&1 ||
  fail "configure failed: $(tail -n 20 "$work/configure.log")"
cmake --build "$build" --target iu VelmoraInstallTizen >"$work/build.log" 2>&1 ||
  fail "build failed: $(tail -n 20 "$work/build.log")"

same "iu.exe without its signature" "$work/release/iu-unsigned.exe" "$build/bridge/iu.exe"
same "the installer without its signature" "$work/release/installer-unsigned.exe" \
  "$build/app/VelmoraInstallTizen.exe"
((status == 0)) || exit 1
echo "verify_release: OK: $(basename "$release") was built from $commit"
