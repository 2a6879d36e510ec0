#!/usr/bin/env bash
# A signed release made with a throwaway certificate chain (a root, an intermediate and a
# code-signing leaf, all made here) and time-stamped by a time-stamp server of our own on
# loopback: both executables carry a valid SHA-256 Authenticode signature and time stamp, the
# installer embeds the signed iu.exe, stays within the download limit and keeps
# its resources, nothing of the key reaches the build, verify_release.sh accepts the release and
# refuses copies with one byte changed, and the signed installer still installs under Wine.
#
#   bash tests/release/check_signed_release.sh SOURCE_DIR WGT E2E_OPTION...
#
# E2E_OPTIONs go to tests/e2e/install_e2e.py (--winprobe, --tvsim, --iu, --certs). Builds iu.exe
# and the installer once more (release.sh), then relinks only the installer for each
# verify_release.sh run. Needs DISPLAY and WINEPREFIX (scripts/env.sh).
set -euo pipefail

max_bytes=524288
fail() { echo "check_signed_release: FAIL: $*" >&2; exit 1; }
(($# >= 2)) || { echo "usage: $0 SOURCE_DIR WGT E2E_OPTION..." >&2; exit 2; }
src=$1 wgt=$2
shift 2

work=$(mktemp -d)
tsa_pid=""
trap '[[ -z $tsa_pid ]] || kill "$tsa_pid"; rm -rf "$work"' EXIT
cd "$work"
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
wrestool -x --type=10 --name=IUFILE --raw "$installer" >embedded-iu.exe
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
echo "check_signed_release: signed installer $size bytes ($((max_bytes - size)) to spare);" \
  "signatures: installer $(signature_bytes "$installer" installer) bytes," \
  "iu.exe $(signature_bytes embedded-iu.exe iu) bytes"
((size <= max_bytes)) || fail "the signed installer is $size bytes, over $max_bytes by $((size - max_bytes))"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the installer"
grep -q "$(git -C "$src" rev-parse HEAD)" "$dist/RELEASE.txt" || fail "RELEASE.txt does not name the commit"

# --- verify_release.sh: the release, then copies with one byte changed ---------------------
# It reuses the release's build tree: only the staged iu.exe and the installer's link redo.
verify() { bash "$src/scripts/verify_release.sh" --build-dir "$build/win" "$1" >"$work/verify-release.log" 2>&1; }
started=$SECONDS
verify "$installer" || fail "verify_release.sh refuses the release: $(tail -n 20 verify-release.log)"
echo "check_signed_release: verify_release.sh took $((SECONDS - started)) s"

text_middle() { # text_middle EXE: file offset of the middle of its code
  local size offset
  read -r size offset < <(x86_64-w64-mingw32-objdump -h "$1" | awk '$2 == ".text" { print $3, $6 }')
  echo $((16#$offset + 16#$size / 2))
}
iu_at=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().find(open(sys.argv[2], "rb").read()))' \
  "$installer" embedded-iu.exe)
((iu_at > 0)) || fail "embedded iu.exe not found in the installer's bytes"
# case name | offset of the changed byte | what verify_release.sh must name
cases=(
  "installer code|$(text_middle "$installer")|the installer without its signature differs"
  "embedded iu.exe code|$((iu_at + $(text_middle embedded-iu.exe)))|iu.exe without its signature differs"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name offset expected <<<"$case"
  cp "$installer" tampered.exe
  python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); byte = f.read(1)[0]; f.seek(int(sys.argv[2])); f.write(bytes([byte ^ 0x5A]))' \
    tampered.exe "$offset"
  (($(cmp -l "$installer" tampered.exe | wc -l) == 1)) || fail "$name: the copy differs in more than one byte"
  verify tampered.exe && fail "$name: verify_release.sh accepts a copy with one byte changed"
  grep -q "$expected" verify-release.log || fail "$name: verify_release.sh does not say \"$expected\": $(tail -n 10 verify-release.log)"
  echo "check_signed_release: $name changed at offset $offset: refused"
done

# --- the signed installer still starts and installs ----------------------------------------
python3 "$src/tests/e2e/install_e2e.py" --installer "$installer" "$@" --artifacts "$work/artifacts" \
  --only 2016-series-JK || fail "the signed installer does not install"
echo "check_signed_release: signed release checked"
