#!/usr/bin/env bash
# Makes the signing tests' throwaway keys, certificates and PKCS#12 files in DIR:
#   author.p12, distributor.p12        a pair made here (AES and legacy 3DES encryption), the
#                                      distributor listing the DUID DUIDTEST0001
#   samsung-author.p12,                a pair to the shape of Samsung's: author from a "Samsung
#   samsung-distributor.p12            VD Author CA", distributor CN=TizenSDK from a "VD DEVELOPER
#                                      Partner CA Class" with the DUIDs in subjectAltName; the
#                                      file also holds an older CA of the same name, first
#   no-duid.p12                        a distributor certificate listing no DUID
#   mismatched.p12                     a key that belongs to none of its certificates
#   no-issuer.p12                      a certificate without its CA
#   NAME.pem, NAME.der                 every certificate (the roots for xmlsec1)
# Every file has the password in password.txt.
#
#   make_test_pki.sh DIR MAKE_MISMATCHED_P12
set -euo pipefail
dir=$1 mismatched=$2
cd "$dir"
pass=test-pass
printf '%s\n' "$pass" >password.txt

# Wine's PKCS#12 import corrupts a key one of whose CRT numbers is a byte short (1 in about 85):
# the signature made under Wine would not verify. Windows reads them well; the tests keep to
# keys Wine reads, as the installer's own keys do (core/signin/NewKey_win.cpp).
crt_numbers_full() {
  openssl rsa -in "$1" -traditional -outform DER 2>/dev/null | openssl asn1parse -inform DER |
    awk '/INTEGER/ { n++; if (n >= 5 && n <= 9 && match($0, / l= *[0-9]+/)) { split(substr($0, RSTART, RLENGTH), f, "=");
                                                                         if (f[2] + 0 < 128) short = 1 } }
         END { exit short }'
}
key() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null
  crt_numbers_full "$1.key" || key "$1"
}

root() {  # NAME SUBJECT
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 60 -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}

issue() {  # NAME SUBJECT ISSUER EXTENSIONS
  key "$1"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
  printf '%b\n' "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}

p12() {  # OUT KEY CERT CA... (legacy when LEGACY=1)
  local out=$1 k=$2 c=$3
  shift 3
  cat "$@" >"$out.cas" </dev/null
  openssl pkcs12 -export ${LEGACY:+-legacy} -inkey "$k.key" -in "$c.pem" ${1:+-certfile "$out.cas"} \
    -passout "pass:$pass" -out "$out"
}

ca='basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign'
leaf='basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature'
duids='subjectAltName=URI:URN:tizen:packageid=,URI:URN:tizen:deviceid=DUIDTEST0001,URI:URN:tizen:deviceid=SECONDTV0002'

root author-root "/CN=Velmora Test Author Root"
issue author-ca "/CN=Velmora Test Author CA" author-root "$ca"
issue author "/CN=Velmora Test Author" author-ca "$leaf"
root distributor-root "/CN=Velmora Test Distributor Root"
issue distributor-ca "/CN=Velmora Test Distributor CA" distributor-root "$ca"
issue distributor "/CN=Velmora Test Distributor" distributor-ca "$leaf\nsubjectAltName=URI:URN:tizen:deviceid=DUIDTEST0001"
issue no-duid "/CN=Velmora Test Distributor Without DUID" distributor-ca "$leaf"

root samsung-author-root "/O=Tizen Association/OU=Tizen Association/CN=Tizen Developers Root Class"
issue samsung-author-ca "/C=KR/O=Samsung Electronics Co., Ltd./OU=VD/CN=Samsung VD Author CA" samsung-author-root "$ca"
issue samsung-author "/CN=velmora-user@example.com" samsung-author-ca "$leaf"
partner='/C=KR/ST=South Korea/L=Suwon/O=Samsung Electronics Co., Ltd./OU=VD/CN=VD DEVELOPER Partner CA Class'
root partner-root-old "/C=KR/O=Samsung Electronics Co., Ltd./OU=VD/CN=VD DEVELOPER Partner Root Class"
issue partner-ca-old "$partner" partner-root-old "$ca"
root partner-root "/C=KR/O=Samsung Electronics Co., Ltd./OU=VD/CN=VD DEVELOPER Partner Root Class"
issue partner-ca "$partner" partner-root "$ca"
issue samsung-distributor "/CN=TizenSDK/emailAddress=velmora-user@example.com" partner-ca "$leaf\n$duids"
key stranger

p12 author.p12 author author author-ca.pem
LEGACY=1 p12 distributor.p12 distributor distributor distributor-ca.pem
p12 samsung-author.p12 samsung-author samsung-author samsung-author-ca.pem
LEGACY=1 p12 samsung-distributor.p12 samsung-distributor samsung-distributor partner-ca-old.pem partner-ca.pem
p12 no-duid.p12 no-duid no-duid distributor-ca.pem
p12 no-issuer.p12 author author
"$mismatched" mismatched.p12 "$pass" stranger.key author.pem author-ca.pem
