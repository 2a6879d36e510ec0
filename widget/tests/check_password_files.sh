#!/usr/bin/env bash
# The widget's signing passwords stay in their files: a native tree configured with an author
# and a distributor PKCS#12 of the test's own (random passwords), built up to Velmora.wgt and
# its package tests run in it, must hold neither password in any file of the build tree (build
# files, cache, CTest files, test logs) nor in the build's output, and no process may show one
# on its command line or in its environment meanwhile. A password still given the old way, as a
# cache string, stops the configuration and leaves the cache.
#
#   bash widget/tests/check_password_files.sh SOURCE_DIR
set -euo pipefail

fail() { echo "check_password_files: FAIL: $*" >&2; exit 1; }
(($# == 1)) || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
src=$(realpath "$1")
work=$(mktemp -d)
sampler=""
trap '[[ -z $sampler ]] || kill "$sampler" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Key sizes as the platform's certificates have them (and the package's tests require).
declare -A password bits=([author]=2048 [distributor]=1024)
for role in author distributor; do
  password[$role]="pw-$role-$(openssl rand -hex 12)"
  printf '%s\n' "${password[$role]}" >"$role.pass"
  cmake -DOPENSSL="$(command -v openssl)" -DOUT_DIR="$work" -DROLE=$role -DBITS="${bits[$role]}" \
    -DPASSWORD_FILE="$work/$role.pass" -P "$src/widget/make_throwaway_certs.cmake" >/dev/null
done

# Every process's command line and environment, sampled until the build and its tests end.
# It reads the passwords from their files, so that its own command line holds none.
cat >sampler.py <<'PY'
import os, sys, time
secrets = [open(path, "rb").read().strip() for path in sys.argv[1:]]
seen = set()
while True:
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        for what in ("cmdline", "environ"):
            try:
                with open(f"/proc/{pid}/{what}", "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(s in data for s in secrets) and (pid, what) not in seen:
                seen.add((pid, what))
                shown = data.replace(bytes(1), b" ")[:300]
                print(f"process {pid} {what}: {shown!r}", flush=True)
    time.sleep(0.01)
PY
python3 sampler.py author.pass distributor.pass >sampler.log 2>&1 &
sampler=$!

configure=(cmake -S "$src" -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
for role in author distributor; do
  ROLE=${role^^}
  configure+=("-DVELMORA_${ROLE}_P12=$work/$role.p12" "-DVELMORA_${ROLE}_P12_PASSWORD_FILE=$work/$role.pass"
    "-DVELMORA_${ROLE}_CA_PEM=$work/$role-ca.pem")
done
"${configure[@]}" >output.log 2>&1 || fail "configure: $(tail -n 20 output.log)"
cmake --build build --target velmora_wgt >>output.log 2>&1 || fail "build: $(tail -n 20 output.log)"
ctest --test-dir build -R '^widget_package_' --output-on-failure >>output.log 2>&1 ||
  fail "the package's tests: $(tail -n 30 output.log)"
grep -q 'widget_package_layout_and_signatures .*Passed' output.log ||
  fail "the signature tests did not run with the given signers: $(tail -n 20 output.log)"
kill "$sampler" 2>/dev/null || fail "the process sampler did not run: $(cat sampler.log)"
wait "$sampler" 2>/dev/null || true
sampler=""

for role in author distributor; do
  leaked=$(grep -rlF "${password[$role]}" build output.log || true)
  [[ -z $leaked ]] || fail "the $role password is in: $leaked"
done
[[ ! -s sampler.log ]] || fail "a password was visible in the process list: $(head -n 5 sampler.log)"
echo "check_password_files: neither password in $(find build -type f | wc -l) files of the build tree," \
  "the build's output or any process's command line or environment"

# The old way: a password as a cache string is refused and dropped from the cache.
"${configure[@]}" -DVELMORA_AUTHOR_P12_PASSWORD="${password[author]}" >old-way.log 2>&1 &&
  fail "a password given as a cache string was taken"
grep -q "VELMORA_AUTHOR_P12_PASSWORD_FILE" old-way.log || fail "the refusal does not name the file variable: $(tail -n 10 old-way.log)"
leaked=$(grep -rlF "${password[author]}" build || true)
[[ -z $leaked ]] || fail "the refused password stays in: $leaked"
echo "check_password_files: a password given as a cache string refused and not kept"
