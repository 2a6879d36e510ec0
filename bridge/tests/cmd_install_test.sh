#!/usr/bin/env bash
# iu.exe under Wine installs the signed sample onto tvsim through cmd.exe command lines shaped
# like the installer's, with redirection into log files; each log file can be deleted right
# after its command ends (the background server holds no handle on it), and so can iu.exe
# after the last kill-server. It runs from a folder whose name is outside the ANSI code page,
# as a Cyrillic user's Downloads folder is on an English Windows, and a failed step's log holds
# the tool's reason although only standard output is redirected: also that a TV refused the key.
# A TV that asks for a key gets one made through CryptoAPI: first after its user allowed this
# PC, then straight through; the TV was sent what openssl computes from the key file, and the
# Linux build signs with the same file.
# Usage: cmd_install_test.sh IU_EXE TVSIM SAMPLE_DIR CMAKE NATIVE_IU
set -euo pipefail
iu_exe=$1 tvsim=$2 sample=$3 cmake=$4 native_iu=$5
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# An English system: its ANSI code page (1252) has no Cyrillic letters.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

top=$(mktemp -d)
work="$top/Мои загрузки"
mkdir "$work"
tv_pid= auth_pid= asks_pid=
cleanup() {
  [[ -f $work/iu.exe ]] && (cd "$work" && timeout 20 wine cmd.exe /c "iu.exe kill-server" >/dev/null 2>&1 || true)
  "$native_iu" kill-server >/dev/null 2>&1 || true
  for pid in $tv_pid $auth_pid $asks_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$top"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp "$iu_exe" "$work/iu.exe"
(cd "$sample/wgt" && "$cmake" -E tar cf "$work/Velmora.wgt" --format=zip .)
# Trust the sample's issuing CAs, checked at a time inside their validity.
python3 - "$sample/wgt" "$work" <<'PY'
import re, sys, textwrap
src, out = sys.argv[1], sys.argv[2]
for name, role in (("author-signature.xml", "author"), ("signature1.xml", "distributor")):
    certs = re.findall(r"<X509Certificate>(.*?)</X509Certificate>", open(f"{src}/{name}").read(), re.S)
    body = "".join(certs[1].split())
    open(f"{out}/{role}-ca.pem", "w").write(
        "-----BEGIN CERTIFICATE-----\n" + "\n".join(textwrap.wrap(body, 64)) + "\n-----END CERTIFICATE-----\n")
PY
# Starts tvsim with the arguments given, named NAME; sets tv_port to the port it listens on.
start_tvsim() {
  local name=$1
  shift
  "$tvsim" --listen 127.0.0.1:0 --state "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  started_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$work/$name.out" 2>/dev/null && break
    sleep 0.05
  done
  tv_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name.out")
  [[ -n $tv_port ]] || fail "tvsim did not start: $(cat "$work/$name.err")"
}
start_tvsim tv --generation 2019 --author-ca "$work/author-ca.pem" --distributor-ca "$work/distributor-ca.pem" \
  --verify-time 2018-06-01T00:00:00
tv_pid=$started_pid port=$tv_port
start_tvsim auth-tv --fault auth
auth_pid=$started_pid auth_port=$tv_port
start_tvsim asks-tv --auth "known-keys=$top/keys" --auth-confirm-after 1
asks_pid=$started_pid asks_port=$tv_port
IU_SERVER_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export IU_SERVER_PORT
# This test's own key, not the Wine user's; the same file for the Linux build.
key=$top/iu.key
export IU_KEY_FILE="Z:${key//\//\\}"

id=N75lVtaOnD.TestApp
d=/home/owner/share/tmp/sdk_tools/tmp
cd "$work"
mkdir doLog
run() { timeout 60 wine cmd.exe /c "$1" >/dev/null 2>&1 || true; }
# Deletes a log through Windows, as the installer's next run would, right after the command.
check_deletable() {
  local log=$1
  timeout 20 wine cmd.exe /c "del doLog\\$log" >/dev/null 2>&1 || true
  [[ ! -e doLog/$log ]] || fail "doLog/$log is still held open after its command ended"
}
expect() { grep -qF -- "$2" "doLog/$1" || fail "doLog/$1 lacks '$2': $(cat "doLog/$1")"; }
expect_exact() { [[ $(cat "doLog/$1") == "$2" ]] || fail "doLog/$1 is not '$2': $(cat "doLog/$1")"; }

# The reason of a failure goes to stdout too when that is a file of its own, and only once when
# stderr goes to the same file.
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
IU_TRACE=trace.txt run "iu.exe kill-server > doLog\\none.txt"
expect_exact none.txt "info: server not running"
# Told by the server's mark, without a connect to its closed port.
grep -q "no server runs on port $IU_SERVER_PORT" trace.txt || fail "kill-server tried the port: $(cat trace.txt)"
run "iu.exe connect 127.0.0.1:$closed > doLog\\failed.txt"
expect failed.txt "connecting to 127.0.0.1:$closed ..."
expect failed.txt "error: failed to connect to remote target '127.0.0.1': "
run "iu.exe connect 127.0.0.1:$auth_port > doLog\\auth.txt"
expect auth.txt "error: failed to connect to 127.0.0.1:$auth_port: the TV asks for an authentication key (AUTH) and refused this PC's key"
run "iu.exe shell 0 applist > doLog\\both.txt 2>&1"
[[ $(grep -c "error: target not found" doLog/both.txt) == 1 ]] || fail "doLog/both.txt: $(cat doLog/both.txt)"

run "iu.exe kill-server"
run "iu.exe connect 127.0.0.1:$asks_port > doLog\\asked.txt"
expect asked.txt "the TV may be asking on its screen to allow this PC"
expect asked.txt "connected to 127.0.0.1:$asks_port"
openssl rsa -inform MSBLOB -in "$key" -check -noout >/dev/null || fail "the key file is no private key blob"
expected=$(python3 "$here/tv_key_line.py" "$key" "$(sed -n 's/.* \([^ ]*@[^ ]*\)$/\1/p' "$top/keys")")
[[ $(cat "$top/keys") == "$expected" ]] || fail "the TV was sent '$(cat "$top/keys")', not '$expected'"
run "iu.exe kill-server"
run "iu.exe connect 127.0.0.1:$asks_port > doLog\\again.txt"
expect again.txt "connected to 127.0.0.1:$asks_port"
! grep -q "allow this PC" doLog/again.txt || fail "the TV was asked again: $(cat doLog/again.txt)"
run "iu.exe kill-server"
out=$(IU_KEY_FILE=$key "$native_iu" connect "127.0.0.1:$asks_port" 2>&1) || fail "the Linux build with that key: $out"
[[ $out != *"allow this PC"* && $(wc -l <"$top/keys") == 1 ]] || fail "the Linux build's key was not the TV's: $out"
"$native_iu" kill-server >/dev/null
run "iu.exe connect 127.0.0.1:$port > doLog\\step1.txt"
expect step1.txt "connected to 127.0.0.1:$port"
cp doLog/step1.txt step1.kept
check_deletable step1.txt
run "iu.exe devices > doLog\\step2.txt"
expect step2.txt "device"
run "iu.exe shell 0 getappinstallpath > doLog\\step3.txt"
run "iu.exe shell 0 vd_appuninstall $id; echo cmd_ret:\$?; > doLog\\step4.txt"
expect step4.txt "cmd_ret:0"
run "iu.exe shell 0 mkdir $d"
run "iu.exe push Velmora.wgt $d/Velmora.wgt > doLog\\step5.txt"
expect step5.txt "1 file(s) pushed. 0 file(s) skipped."
run "iu.exe shell 0 vd_appinstall $id $d/Velmora.wgt; echo cmd_ret:\$?; > doLog\\step6.txt"
expect step6.txt "app_id[$id] install completed"
expect step6.txt "cmd_ret:0"
run "iu.exe shell 0 rmfile $d/Velmora.wgt"
# A file name outside the ANSI code page, given on the command line.
cp Velmora.wgt "Виджет.wgt"
run "iu.exe push Виджет.wgt $d/copy.wgt > doLog\\named.txt"
expect named.txt "Виджет.wgt   "
cmp -s Velmora.wgt "tv/fs$d/copy.wgt" || fail "the Cyrillic-named file did not arrive whole"
[[ ! -e tv/fs$d/Velmora.wgt ]] || fail "rmfile left the package on the TV"
run "iu.exe shell 0 applist > doLog\\step7.txt"
expect step7.txt "'$id'"
check_deletable step7.txt
run "iu.exe kill-server"
timeout 20 wine cmd.exe /c "del iu.exe" >/dev/null 2>&1 || true
[[ ! -e iu.exe ]] || fail "iu.exe cannot be deleted after kill-server"
echo "iu.exe installed $id through cmd.exe from '$work'; logs and iu.exe deletable right after use"
