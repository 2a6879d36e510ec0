#!/usr/bin/env python3
"""velmora-install --find on a network the test makes itself: in a namespace of its own, a veth
pair whose far end (10.77.0.2 to 10.77.0.4/24) lies in a second namespace, where three tvsims
serve the device-information service on port 8001. The sweep from 10.77.0.1 must list exactly
those three TVs with their models, in both languages, and end within its bound; with them gone
it must say that no TV answered. The third TV's model and name carry terminal escape
sequences, line breaks, C1 and bidirectional controls and bytes that are not UTF-8: they must
reach the terminal as '?', one line per TV. A VPN's tunnel (tun0, 10.99.0.1/24) is up
beside the veth: the sweep asks the veth's network alone.

Usage: find_test.py --cli EXE --tvsim TVSIM --certs DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from clitest import Failure, enter_namespace, start_tv

SWEEP_BOUND_S = 3.0
# Start-up and printing around the sweep; the sweep itself ends at its deadline.
MARGIN_S = 2.0

# Clears the screen, retitles the terminal, forges a line of its own, C1 CSI, a right-to-left
# override, a stray byte; the Cyrillic letter at the end is printable and stays.
HOSTILE_MODEL = b"EVIL\x1b[2J\x1b]0;pwned\x07\n10.77.0.9  FAKE\r\xc2\x9b31m\xe2\x80\xaeabc\xffX\xd0\x96"
HOSTILE_SHOWN = "EVIL?[2J?]0;pwned??10.77.0.9  FAKE??31m?abc?X\u0416"

TVS = [  # address, model, tvsim options
    ("10.77.0.2", "UE43TESTA", ["--host-pc", "10.77.0.1"]),
    ("10.77.0.3", "QE55TESTB", ["--developer-mode", "off"]),
    ("10.77.0.4", HOSTILE_MODEL, ["--developer-mode", "off"]),
]


def sh(*args, prefix=()):
    subprocess.run(list(prefix) + list(args), check=True, capture_output=True)


def find(cli, lang, work):
    env = dict(os.environ, LANG=lang)
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    started = time.monotonic()
    run = subprocess.run([cli, "--find"], env=env, cwd=work, capture_output=True, text=True, errors="replace",
                         timeout=30)
    took = time.monotonic() - started
    if took > SWEEP_BOUND_S + MARGIN_S:
        raise Failure(f"--find took {took:.1f} s")
    return run, took


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cli", "--tvsim", "--certs"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    enter_namespace("VELMORA_CLI_FIND_NETNS")
    root = tempfile.mkdtemp(prefix="velmora-cli-find-")
    # The far namespace lives as long as this process holding it.
    far = subprocess.Popen(["unshare", "-n", "sleep", "600"])
    tvs = []
    try:
        time.sleep(0.2)
        inside = ("nsenter", "-t", str(far.pid), "-n")
        sh("ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1")
        sh("ip", "addr", "add", "10.77.0.1/24", "dev", "v0")
        sh("ip", "link", "set", "v1", "netns", str(far.pid))
        sh("ip", "link", "set", "v0", "up")
        sh("ip", "tuntap", "add", "mode", "tun", "name", "tun0")
        sh("ip", "addr", "add", "10.99.0.1/24", "dev", "tun0")
        sh("ip", "link", "set", "tun0", "up")
        for address, _, _ in TVS:
            sh("ip", "addr", "add", address + "/24", "dev", "v1", prefix=inside)
        sh("ip", "link", "set", "v1", "up", prefix=inside)
        sh("ip", "link", "set", "lo", "up", prefix=inside)
        for address, model, options in TVS:
            tvs.append(start_tv(args.tvsim, args.certs, os.path.join(root, address), [
                "--listen", "127.0.0.1:0", "--info-listen", address + ":8001", "--model", model] + options,
                                os.path.join(root, address + ".log"), prefix=inside))
        failed = 0
        for lang, heading, on, off, ours in (
                ("en_US.UTF-8", "asking 253 addresses on this PC's networks...\nTVs found: 3", "developer mode on, Host PC IP 10.77.0.1", "developer mode off",
                 "(this PC)"),
                ("ru_RU.UTF-8", "Телевизоров найдено: 3", "режим разработчика включён, Host PC IP 10.77.0.1",
                 "режим разработчика выключен", "(этот компьютер)")):
            try:
                run, took = find(args.cli, lang, root)
                out = run.stdout
                lines = [l for l in out.splitlines() if re.match(r"\d+\.\d+\.\d+\.\d+ ", l)]
                expected = [f'10.77.0.2  UE43TESTA  "[TV] UE43TESTA"  {on} {ours}',
                            f'10.77.0.3  QE55TESTB  "[TV] QE55TESTB"  {off}',
                            f'10.77.0.4  {HOSTILE_SHOWN}  "[TV] {HOSTILE_SHOWN}"  {off}']
                controls = [c for c in out if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F]
                if run.returncode != 0 or heading not in out or lines != expected or controls:
                    raise Failure(f"exit status {run.returncode}:\n{out}{run.stderr}")
                print(f"PASS find {lang} ({took:.2f} s)", flush=True)
            except Failure as e:
                print(f"FAIL find {lang}: {e}", flush=True)
                failed += 1
        for tv in tvs:
            tv.terminate()
            tv.wait()
        tvs = []
        try:
            run, took = find(args.cli, "en_US.UTF-8", root)
            if run.returncode != 4 or "No TV answered within 3 s" not in run.stdout:
                raise Failure(f"exit status {run.returncode}:\n{run.stdout}{run.stderr}")
            print(f"PASS find none ({took:.2f} s)", flush=True)
        except Failure as e:
            print(f"FAIL find none: {e}", flush=True)
            failed += 1
        return 1 if failed else 0
    finally:
        for tv in tvs:
            tv.terminate()
            tv.wait()
        far.kill()
        far.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
