"""What the command-line installer's tests share: a network namespace of their own, tvsim, and a
run of velmora-install with its output."""
import os
import shutil
import socket
import subprocess
import sys
import time


def enter_namespace(marker):
    """Re-runs the calling script in a fresh network namespace with only a loopback interface:
    the installer's steps name the fixed TV port 26101, and nothing may leave the namespace."""
    if os.environ.get(marker) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    env = dict(os.environ, **{marker: "1"})
    sys.exit(subprocess.run(unshare + [sys.executable] + sys.argv, env=env).returncode)


class Failure(Exception):
    pass


def start_tv(tvsim, certs, state, options, log_path, prefix=()):
    """tvsim with the build's trust anchors; returns once it prints that it listens."""
    log = open(log_path, "w")
    args = list(prefix) + [tvsim, "--state", state, "--author-ca", os.path.join(certs, "author-ca.pem"),
                           "--distributor-ca", os.path.join(certs, "distributor-ca.pem")] + options
    tv = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        if "listening on" in open(log_path, errors="replace").read():
            return tv
        if tv.poll() is not None:
            break
        time.sleep(0.05)
    tv.kill()
    raise Failure("tvsim did not start: " + open(log_path, errors="replace").read())


def port_open(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def tv_apps(iu, server_port, address="127.0.0.1"):
    env = dict(os.environ, IU_SERVER_PORT=str(server_port))
    try:
        subprocess.run([iu, "connect", address + ":26101"], env=env, capture_output=True, timeout=30)
        return subprocess.run([iu, "shell", "0", "applist"], env=env, capture_output=True, text=True,
                              timeout=30).stdout
    finally:
        subprocess.run([iu, "kill-server"], env=env, capture_output=True, timeout=30)


def says_in_order(out, fragments):
    """Fails unless every fragment stands in out, each after the one before."""
    at = 0
    for fragment in fragments:
        found = out.find(fragment, at)
        if found < 0:
            raise Failure(f"no {fragment!r} (in order) in:\n{out}")
        at = found + len(fragment)


def run_checks(checks, only, root):
    """Runs the (name, check) pairs named in only (all without it), each printing PASS with the
    seconds check returns or FAIL with why; removes root after. Returns the exit status."""
    failed = 0
    try:
        for name, check in checks:
            if only and name not in only:
                continue
            try:
                print(f"PASS {name} ({check():.1f} s)", flush=True)
            except (Failure, subprocess.TimeoutExpired, OSError) as e:
                print(f"FAIL {name}: {e}", flush=True)
                failed += 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0
