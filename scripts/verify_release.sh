#!/usr/bin/env bash
# Shows that a release folder made by release.sh holds what this checkout's commit builds, and
# nothing else:
#   - SHA256SUMS covers the installer and the Linux package, and they match it;
#   - Velmora.wgt (taken out of the installer and unpacked) has every entry but its two
#     signature files byte for byte as the widget built here with the settings RELEASE.txt
#     names, both its signatures verify, and their signers are the ones RELEASE.txt names;
#   - iu.exe (taken out of the installer and unpacked) and the installer are the ones built
#     here with the release's own Authenticode signatures put onto them, byte for byte, and both
#     are signed by the code signer RELEASE.txt names (or, if it names none, neither is signed);
#   - the Linux package holds exactly the programs built here (stripped as the package strips
#     them) and the installer's Velmora.wgt, and no maintainer scripts.
# Whether a signer is to be trusted is not judged here: the signers are printed, and compared
# with RELEASE.txt.
#
#   scripts/verify_release.sh [--build-dir DIR] RELEASE_FOLDER
#
# The build goes to a temporary folder, or to DIR (DIR/native and DIR/win), which is kept for
# the next run. Needs the toolchains RELEASE.txt names, osslsigncode, wrestool (icoutils),
# xmlsec1, dpkg-deb and openssl.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "verify_release: FAIL: $*" >&2; exit 1; }
usage() { echo "usage: $0 [--build-dir DIR] RELEASE_FOLDER" >&2; exit 2; }

build=""
if [[ ${1:-} == --build-dir ]]; then
  (($# >= 2)) || usage
  build=$(realpath -m "$2")
  shift 2
fi
(($# == 1)) || usage
release=$(realpath "$1")
[[ -d $release ]] || fail "$1: not a folder (give the folder that holds RELEASE.txt)"
for tool in osslsigncode wrestool xmlsec1 dpkg-deb openssl cmake ninja g++ x86_64-w64-mingw32-g++-win32; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh installs it)"
done
source "$root/scripts/release_native.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=${build:-$work/build}
check() { python3 "$root/scripts/release_check.py" "$@"; }
say() { echo "verify_release: $*"; }

# --- RELEASE.txt and SHA256SUMS -------------------------------------------------------------
notes=$release/RELEASE.txt
[[ -f $notes ]] || fail "$release holds no RELEASE.txt"
named() { # named KEY: the value of "  KEY: value" in RELEASE.txt, exactly one such line
  local values
  values=$(sed -n "s/^  $1: //p" "$notes")
  [[ -n $values && $(wc -l <<<"$values") -eq 1 ]] || fail "RELEASE.txt names no single \"$1\""
  printf '%s\n' "$values"
}
deb_name=$(named "linux package")
[[ $deb_name =~ ^velmora-installer_[A-Za-z0-9.+~-]+_amd64\.deb$ ]] || fail "RELEASE.txt: odd package name $deb_name"
installer=$release/VelmoraInstallTizen.exe
deb=$release/$deb_name
for f in "$installer" "$deb" "$release/SHA256SUMS"; do
  [[ -f $f ]] || fail "the release lacks $(basename "$f")"
done
[[ $(awk '{ print $2 }' "$release/SHA256SUMS" | sort | tr '\n' ' ') == "$(printf '%s\n' VelmoraInstallTizen.exe "$deb_name" | sort | tr '\n' ' ')" ]] ||
  fail "SHA256SUMS does not list exactly the installer and $deb_name"
(cd "$release" && sha256sum --quiet --strict -c SHA256SUMS) >/dev/null 2>&1 || fail "SHA256SUMS does not match the files"
say "SHA256SUMS matches VelmoraInstallTizen.exe and $deb_name"

cd "$root"
commit=$(git rev-parse HEAD 2>/dev/null) || fail "$root is not a git checkout"
released_commit=$(sed -n 's/^Built from commit \([0-9a-f]\{40\}\).*/\1/p' "$notes")
[[ -n $released_commit ]] || fail "RELEASE.txt names no commit"
[[ $released_commit == "$commit" ]] || fail "the release was built from $released_commit; this checkout is $commit (git checkout $released_commit)"
grep -q "^Built from commit $commit WITH LOCAL CHANGES" "$notes" &&
  say "note: RELEASE.txt says the release was built from a working tree with local changes"
[[ -z $(git status --porcelain --untracked-files=no) ]] ||
  say "note: tracked files differ from $commit; this checks the working tree, not the commit"
say "building from $root at $commit"

# --- what the installer carries -------------------------------------------------------------
mkdir -p "$work/release"
for payload in IUFILE:iu.exe WGTFILE:Velmora.wgt; do
  resource=${payload%%:*} file=$work/release/${payload#*:}
  wrestool -x --type=10 --name="$resource" --raw "$installer" >"$file.packed" 2>/dev/null || true
  [[ -s $file.packed ]] || fail "the installer holds no $resource resource: not our installer"
  python3 "$root/resources/payload.py" unpack "$file.packed" "$file" 2>"$work/unpack.log" ||
    fail "the installer's $resource does not unpack: $(sed 's/^payload.py: [^:]*: //' "$work/unpack.log")"
done
released_wgt=$work/release/Velmora.wgt released_iu=$work/release/iu.exe

# --- the widget package ---------------------------------------------------------------------
settings=()
for name in "${native_widget_settings[@]}"; do
  value=$(named "widget setting $name")
  settings+=("-D$name=$value")
  say "widget setting $name: $value"
done
# Throwaway signers here: the signature files are the only entries that may differ.
configure_native_release "$root" "$build/native" "${settings[@]}" -DVELMORA_PACKAGE_WGT= \
  -DVELMORA_AUTHOR_P12= -DVELMORA_AUTHOR_P12_PASSWORD_FILE= -DVELMORA_AUTHOR_CA_PEM= \
  -DVELMORA_DISTRIBUTOR_P12= -DVELMORA_DISTRIBUTOR_P12_PASSWORD_FILE= -DVELMORA_DISTRIBUTOR_CA_PEM= \
  >"$work/native-configure.log" 2>&1 || fail "native configure failed: $(tail -n 20 "$work/native-configure.log")"
cmake --build "$build/native" --target velmora_wgt velmora-install >"$work/native-build.log" 2>&1 ||
  fail "native build failed: $(tail -n 20 "$work/native-build.log")"
check same-wgt "$released_wgt" "$build/native/widget/Velmora.wgt" >"$work/same-wgt.log" 2>&1 ||
  fail "$(sed 's/^FAIL: //' "$work/same-wgt.log")"
say "$(cat "$work/same-wgt.log")"
wgt_signers=$(check wgt-signers "$released_wgt" 2>"$work/wgt-signers.log") ||
  fail "$(sed 's/^FAIL: //' "$work/wgt-signers.log")"
for role in author distributor; do
  signer=$(sed -n "s/^$role //p" <<<"$wgt_signers")
  say "widget $role signature verified; signer $signer"
  [[ $signer == "$(named "widget $role")" ]] ||
    fail "the widget's $role signer is $signer; RELEASE.txt names $(named "widget $role")"
done

# --- iu.exe and the installer ---------------------------------------------------------------
expected_signer=$(named "code signer")
for exe in installer:"$installer" iu.exe:"$released_iu"; do
  signer=$(check exe-signer "${exe#*:}") || fail "cannot read the signature of ${exe%%:*}"
  if [[ $signer == none && $expected_signer != none ]]; then
    fail "${exe%%:*} is not signed, in a release signed by $expected_signer"
  fi
  [[ $signer == "$expected_signer" ]] || fail "${exe%%:*} is signed by $signer; RELEASE.txt names $expected_signer"
  say "${exe%%:*}: code signer $signer"
done
# Nothing is signed here (a build folder reused from release.sh is cleared of its key); the
# installer embeds the release's iu.exe, once that is shown to be the one built here.
cmake -S "$root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DVELMORA_WGT="$released_wgt" -DVELMORA_EMBED_IU_EXE="$released_iu" \
  -DVELMORA_SIGN_PFX= -DVELMORA_SIGN_PASSWORD_FILE= -DVELMORA_SIGN_PKCS11_KEY= \
  -DVELMORA_SIGN_TIMESTAMP_URL= >"$work/win-configure.log" 2>&1 ||
  fail "configure failed: $(tail -n 20 "$work/win-configure.log")"
cmake --build "$build/win" --target iu VelmoraInstallTizen >"$work/win-build.log" 2>&1 ||
  fail "build failed: $(tail -n 20 "$work/win-build.log")"

# signed_as RELEASED BUILT OUT: BUILT with RELEASED's signature put onto it (or BUILT as it is,
# when RELEASED has none). The signature is read as PKCS#7 and written anew, so bytes hidden
# around it in RELEASED do not carry over.
signed_as() {
  rm -f "$work/signature.pem" "$3"
  if osslsigncode extract-signature -pem -in "$1" -out "$work/signature.pem" >/dev/null 2>&1; then
    # It judges the chain on the way, against this machine's roots: its verdict is not ours.
    osslsigncode attach-signature -sigin "$work/signature.pem" -in "$2" -out "$3" >/dev/null 2>&1 || true
    [[ -s $3 ]] || fail "cannot put the signature of $(basename "$1") onto the one built here"
  else
    cp "$2" "$3"
  fi
}
status=0
same() { # same WHAT RELEASED BUILT: byte for byte, or a report of where they part
  if cmp -s "$2" "$3"; then
    say "$1 is the one built from these sources ($(stat -c %s "$3") bytes)"
    return
  fi
  echo "verify_release: FAIL: $1 differs from the one built here ($(stat -c %s "$2") bytes against" \
    "$(stat -c %s "$3"); first differing offsets, released byte, built byte, octal):" >&2
  cmp -l "$2" "$3" 2>/dev/null | head -n 5 >&2 || true
  status=1
}
signed_as "$released_iu" "$build/win/bridge/iu.exe" "$work/iu-signed-here.exe"
same "iu.exe with its signature" "$released_iu" "$work/iu-signed-here.exe"
signed_as "$installer" "$build/win/app/VelmoraInstallTizen.exe" "$work/installer-signed-here.exe"
same "the installer with its signature" "$installer" "$work/installer-signed-here.exe"

# --- the Linux package ----------------------------------------------------------------------
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ') ||
  fail "$deb_name is not a Debian package"
[[ $control == "control md5sums " ]] || fail "$deb_name: its control part holds $control(maintainer scripts or more)"
dpkg-deb -x "$deb" "$work/deb" || fail "$deb_name cannot be unpacked"
rm -rf "$work/installed"
cmake --install "$build/native" --prefix "$work/installed/usr" --strip >"$work/install.log" 2>&1 ||
  fail "cannot install the programs built here: $(tail -n 5 "$work/install.log")"
cp "$released_wgt" "$work/installed/usr/share/velmora-installer/Velmora.wgt"
listing() { (cd "$1" && find . -type f -printf '%P %m\n' | sort); }
[[ $(listing "$work/deb") == "$(listing "$work/installed")" ]] ||
  fail "$deb_name holds other files than the package built here: $(diff <(listing "$work/deb") <(listing "$work/installed") | head -n 10 | tr '\n' ' ')"
while read -r path _; do
  same "$deb_name's /$path" "$work/deb/$path" "$work/installed/$path"
done < <(listing "$work/deb")

((status == 0)) || exit 1
say "OK: the release in $release was built from $commit"
