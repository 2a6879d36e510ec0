#!/usr/bin/env bash
# A signed release made with a throwaway certificate chain (a root, an intermediate and a
# code-signing leaf, all made here) and time-stamped by a time-stamp server of our own on
# loopback: both executables carry a valid SHA-256 Authenticode signature and time stamp, the
# installer embeds the signed iu.exe (packed), stays within the download limit (and reports its
# distance to the goal) and keeps its resources, the release carries the Linux package, nothing
# of the key reaches the build, RELEASE.txt names the signers, verify_release.sh accepts the
# release and refuses, with the reason, copies tampered as a hostile signer would (and
# re-summed): one byte changed in the installer, in the packed iu.exe inside, in the iu.exe
# packed into an installer built anew, or in the package's velmora-install; padding inside the
# installer's signature; an unsigned iu.exe inside; another widget package (another portal URL,
# signed by the same signers). The signed installer still installs under Wine.
#
#   bash tests/release/check_signed_release.sh SOURCE_DIR NATIVE_DIR E2E_OPTION...
#
# NATIVE_DIR is the native build (Velmora.wgt, wgtpack and its throwaway certificates).
# E2E_OPTIONs go to tests/e2e/install_e2e.py (--winprobe, --tvsim, --iu, --cli, --certs, --make-pki,
# --mismatched). Builds the release once more (release.sh), then relinks only the installer for
# each verify_release.sh run. Needs DISPLAY and WINEPREFIX (scripts/env.sh).
set -euo pipefail

# The download we aim for, and the most it may ever be (the TV's own certificates brought
# cryptography into the installer).
goal_bytes=524288
max_bytes=589824
fail() { echo "check_signed_release: FAIL: $*" >&2; exit 1; }
(($# >= 2)) || { echo "usage: $0 SOURCE_DIR NATIVE_DIR E2E_OPTION..." >&2; exit 2; }
src=$1 native=$2
shift 2

work=$(mktemp -d)
tsa_pid=""
trap '[[ -z $tsa_pid ]] || kill "$tsa_pid"; rm -rf "$work"' EXIT
cd "$work"
# A copy: the native tree may rebuild its package meanwhile.
wgt=$work/Velmora.wgt
cp "$native/widget/Velmora.wgt" "$wgt"
# The time-stamp request must go to our server, never through a proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

# --- the throwaway chain, and the PKCS#12 file a publisher would hold --------------------
# Keys as large as commercial chains use, so that the size check counts a realistic signature.
cert() { # cert NAME BITS SUBJECT ISSUER EXTENSIONS
  openssl req -new -newkey "rsa:$2" -nodes -keyout "$1.key" -subj "/CN=$3" -out "$1.csr" 2>/dev/null
  printf '%b' "$5" >"$1.ext"
  if [[ $4 == self ]]; then
    openssl x509 -req -in "$1.csr" -signkey "$1.key" -days 2 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4.key" -CAcreateserial -days 2 \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
}
ca='basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n'
cert root 4096 "Velmora Test Root" self "$ca"
cert inter 4096 "Velmora Test Code Signing CA" root "${ca/TRUE/TRUE,pathlen:0}"
cert leaf 3072 "Velmora Test Publisher" inter \
  'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
cert tsa 2048 "Velmora Test Time Stamps" root \
  'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n'
password="pw-$(openssl rand -hex 12)"
printf '%s' "$password" >password.txt
cat inter.pem root.pem >chain.pem
openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile chain.pem -passout file:password.txt \
  -out publisher.pfx
rm leaf.key inter.key root.key

# --- an RFC 3161 time-stamp server on loopback: openssl ts answers each request ------------
printf '%s\n' '[tsa]' 'default_tsa = this' '[this]' "serial = $work/tsa.serial" 'signer_digest = sha256' \
  'default_policy = 1.2.3.4.1' 'digests = sha256' 'ess_cert_id_alg = sha256' >tsa.cnf
echo 01 >tsa.serial
python3 -c '
import http.server, subprocess, sys
class Stamp(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", "/dev/stdin",
                                "-inkey", "tsa.key", "-signer", "tsa.pem", "-out", "/dev/stdout"],
                               input=query, capture_output=True, check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Stamp)
print(server.server_address[1], flush=True)
server.serve_forever()' >tsa.port &
tsa_pid=$!
for _ in $(seq 50); do [[ -s tsa.port ]] && break; sleep 0.1; done
[[ -s tsa.port ]] || fail "the time-stamp server did not start"

# --- the release ---------------------------------------------------------------------------
build=$work/build
dist=$work/dist
started=$SECONDS
bash "$src/scripts/release.sh" --pfx publisher.pfx --password-file password.txt --wgt "$wgt" \
  --timestamp "http://127.0.0.1:$(cat tsa.port)/" \
  --build-dir "$build" --dist "$dist" --allow-local-changes >release.log 2>&1 ||
  fail "release.sh failed: $(tail -n 30 release.log)"
echo "check_signed_release: release.sh took $((SECONDS - started)) s"
installer=$dist/VelmoraInstallTizen.exe

grep -qF "$password" release.log && fail "the certificate's password is in release.sh's output"
leaked=$(grep -rlF "$password" "$build" || true)
[[ -z $leaked ]] || fail "the certificate's password is in the build tree: $leaked"
pfx_sum=$(sha256sum <publisher.pfx | cut -d' ' -f1)
while IFS= read -r -d '' f; do
  [[ $(sha256sum <"$f" | cut -d' ' -f1) != "$pfx_sum" ]] || fail "the build tree holds a copy of the certificate: $f"
done < <(find "$build" -type f -size "$(stat -c %s publisher.pfx)c" -print0)

# --- signatures, the embedded iu.exe, size and resources -----------------------------------
wrestool -x --type=10 --name=IUFILE --raw "$installer" >embedded-iu.packed
python3 "$src/resources/payload.py" unpack embedded-iu.packed embedded-iu.exe || fail "the installer's IUFILE does not unpack"
signature_bytes() { osslsigncode extract-signature -in "$1" -out "$work/$2.p7" >/dev/null && stat -c %s "$work/$2.p7"; }
for exe in "$installer" embedded-iu.exe; do
  osslsigncode verify -CAfile root.pem -TSA-CAfile root.pem -in "$exe" >verify.log 2>&1 ||
    fail "$(basename "$exe"): no valid signature from the test chain: $(tail -n 20 verify.log)"
  grep -q '^Signature verification: ok' verify.log || fail "$(basename "$exe"): signature not verified"
  grep -q 'Timestamp Server Signature verification: ok' verify.log || fail "$(basename "$exe"): no valid time stamp"
  grep -qi 'digest algorithm *: *SHA256' verify.log || fail "$(basename "$exe"): signature digest is not SHA-256"
done
cmp -s embedded-iu.exe "$build/win/resources/payload/iu.exe" || fail "the installer does not embed the signed iu.exe"
python3 "$src/tests/check_exe_resources.py" "$installer" embedded-iu.exe "$wgt" ||
  fail "the signed installer's resources are wrong"
size=$(stat -c %s "$installer")
echo "check_signed_release: signed installer $size bytes (goal $goal_bytes: $((goal_bytes - size)) to spare;" \
  "limit $max_bytes: $((max_bytes - size)) to spare);" \
  "signatures: installer $(signature_bytes "$installer" installer) bytes," \
  "iu.exe $(signature_bytes embedded-iu.exe iu) bytes; iu.exe $(stat -c %s embedded-iu.exe) bytes," \
  "packed to $(stat -c %s embedded-iu.packed)"
((size <= max_bytes)) || fail "the signed installer is $size bytes, over $max_bytes by $((size - max_bytes))"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the installer"
grep -q "$(git -C "$src" rev-parse HEAD)" "$dist/RELEASE.txt" || fail "RELEASE.txt does not name the commit"

# --- the Linux package and RELEASE.txt -----------------------------------------------------
debs=("$dist"/velmora-installer_*_amd64.deb)
[[ -f ${debs[0]} ]] || fail "the release holds no Linux package: $(ls "$dist")"
deb=${debs[0]} deb_name=$(basename "${debs[0]}")
grep -q "  $deb_name\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not cover $deb_name"
cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/velmora-installer/Velmora.wgt) "$wgt" ||
  fail "$deb_name does not carry the installer's Velmora.wgt"
leaf_id=$(openssl x509 -in leaf.pem -noout -fingerprint -sha256 -subject -nameopt RFC2253 |
  sed -n 's/^sha256 Fingerprint=//p; s/^subject=//p' | paste -sd' ')
for line in "code signer: $leaf_id" "linux package: $deb_name" \
  "widget setting VELMORA_PORTAL_URL: $(sed -n 's/^VELMORA_PORTAL_URL:STRING=//p' "$native/CMakeCache.txt")"; do
  grep -qxF "  $line" "$dist/RELEASE.txt" || fail "RELEASE.txt does not say \"$line\": $(cat "$dist/RELEASE.txt")"
done

# --- verify_release.sh: the release, then copies a hostile signer made ---------------------
# It reuses the release's build trees: only the staged iu.exe and the installer's link redo.
verify() { bash "$src/scripts/verify_release.sh" --build-dir "$build" "$1" >"$work/verify-release.log" 2>&1; }
started=$SECONDS
verify "$dist" || fail "verify_release.sh refuses the release: $(tail -n 20 verify-release.log)"
echo "check_signed_release: verify_release.sh took $((SECONDS - started)) s"
grep -q "code signer $leaf_id" verify-release.log || fail "verify_release.sh does not print the code signer"
grep -q "widget author signature verified; signer .*CN=Velmora throwaway author" verify-release.log ||
  fail "verify_release.sh does not print the widget's author"

text_middle() { # text_middle EXE [OBJDUMP]: file offset of the middle of its code
  local size offset
  read -r size offset < <("${2:-x86_64-w64-mingw32-objdump}" -h "$1" | awk '$2 == ".text" { print $3, $6 }')
  echo $((16#$offset + 16#$size / 2))
}
flip() { # flip FILE OFFSET: one byte changed
  python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); byte = f.read(1)[0]; f.seek(int(sys.argv[2])); f.write(bytes([byte ^ 0x5A]))' "$1" "$2"
}
iu_at=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().find(open(sys.argv[2], "rb").read()))' \
  "$installer" embedded-iu.packed)
((iu_at > 0)) || fail "the packed iu.exe not found in the installer's bytes"

# Each tampering writes the copy's installer or package; the copy is re-summed, as its maker would.
installer_byte() { flip copy/VelmoraInstallTizen.exe "$(text_middle "$installer")"; }
packed_iu_byte() { flip copy/VelmoraInstallTizen.exe $((iu_at + $(stat -c %s embedded-iu.packed) / 2)); }
signature_padding() { # 64 zero bytes more inside the certificate table, which still verifies
  python3 -c 'import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", d, 0x3C)[0]
entry = pe + 24 + (112 if struct.unpack_from("<H", d, pe + 24)[0] == 0x20B else 96) + 4 * 8
at, size = struct.unpack_from("<II", d, entry)
length = struct.unpack_from("<I", d, at)[0]
struct.pack_into("<I", d, at, length + 64)
struct.pack_into("<I", d, entry + 4, size + 64)
d[at + length:at + length] = bytes(64)
open(sys.argv[1], "wb").write(d)' copy/VelmoraInstallTizen.exe
  osslsigncode verify -CAfile root.pem -TSA-CAfile root.pem -in copy/VelmoraInstallTizen.exe >/dev/null 2>&1 ||
    fail "the padded installer no longer verifies: the case shows nothing"
}
# An installer that a hostile signer builds from this commit with the release's key.
rebuilt() { # rebuilt WGT IU_EXE: the installer around them, signed with the release's key
  cmake -S "$src" -B "$build/win" -DVELMORA_WGT="$1" -DVELMORA_EMBED_IU_EXE="$2" -DVELMORA_SIGN_PFX="$work/publisher.pfx" \
    -DVELMORA_SIGN_PASSWORD_FILE="$work/password.txt" -DVELMORA_SIGN_TIMESTAMP_URL= >/dev/null &&
    cmake --build "$build/win" --target VelmoraInstallTizen >/dev/null && cp "$build/win/app/VelmoraInstallTizen.exe" copy/
}
unsigned_iu() { rebuilt "$wgt" "$build/win/bridge/iu.exe"; }
iu_byte() { # in the signed iu.exe's code, packed into the installer anew
  cp embedded-iu.exe tampered-iu.exe && flip tampered-iu.exe "$(text_middle embedded-iu.exe)" &&
    rebuilt "$wgt" "$work/tampered-iu.exe"
}
other_widget() {
  local certs=$native/certs
  cache() { sed -n "s/^$1:STRING=//p" "$native/CMakeCache.txt"; }
  "$native/tools/wgtpack/wgtpack" --src "$src/widget" --portal-url "https://portal.other.example/tv/" \
    --widget-host "$(cache VELMORA_WIDGET_HOST)" --author-href "$(cache VELMORA_AUTHOR_HREF)" \
    --author-email "$(cache VELMORA_AUTHOR_EMAIL)" --mtime "$(cache VELMORA_WGT_MTIME)" \
    --author "$certs/author.p12" --author-pass "file:$certs/throwaway-password.txt" \
    --distributor "$certs/distributor.p12" --distributor-pass "file:$certs/throwaway-password.txt" -o other.wgt &&
    rebuilt "$work/other.wgt" "$work/embedded-iu.exe"
}
package_byte() { # in /usr/bin/velmora-install, its md5sums made anew
  rm -rf unpacked && dpkg-deb -R "copy/$deb_name" unpacked &&
    flip unpacked/usr/bin/velmora-install "$(text_middle unpacked/usr/bin/velmora-install objdump)" &&
    (cd unpacked && find usr -type f -exec md5sum {} + >DEBIAN/md5sums) &&
    dpkg-deb --root-owner-group -b unpacked "copy/$deb_name" >/dev/null
}
# case | what verify_release.sh must say
cases=(
  "installer_byte|the installer with its signature differs"
  "iu_byte|iu.exe with its signature differs"
  "packed_iu_byte|the installer's IUFILE does not unpack"
  "signature_padding|the installer with its signature differs"
  "unsigned_iu|iu.exe is not signed, in a release signed by $leaf_id"
  "other_widget|Velmora.wgt differs from the one built here in main.js"
  "package_byte|$deb_name's /usr/bin/velmora-install differs"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name expected <<<"$case"
  rm -rf copy && cp -r "$dist" copy
  "$name" || fail "$name: the tampered copy could not be made"
  (cd copy && sha256sum VelmoraInstallTizen.exe "$deb_name" >SHA256SUMS)
  verify copy && fail "$name: verify_release.sh accepts the tampered copy"
  grep -qF "$expected" verify-release.log ||
    fail "$name: verify_release.sh does not say \"$expected\": $(tail -n 10 verify-release.log)"
  echo "check_signed_release: $name: refused ($(grep -m1 FAIL verify-release.log | cut -c1-160))"
done

# --- the signed installer still starts and installs ----------------------------------------
python3 "$src/tests/e2e/install_e2e.py" --installer "$installer" "$@" --artifacts "$work/artifacts" \
  --only 2016-series-JK || fail "the signed installer does not install"
echo "check_signed_release: signed release checked"
