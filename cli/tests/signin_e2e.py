#!/usr/bin/env python3
"""velmora-install onto simulated TVs from 2023 on that install only a widget signed for them,
with the certificates made through the stand-ins for Samsung's sign-in and certificate service
(tools/samsungfake), in a network namespace of its own: the sign-in's redirect port 4794 and the
TV's 26101 are fixed, and nothing may leave loopback.

From an empty certificate folder to installed; a second TV with another DUID added, the author
certificate kept; each failure of the sign-in ends with its words and exit status and leaves the
folder byte for byte as it was; on a terminal the question is asked (yes, Ctrl-C), without one
it is not.

Usage: signin_e2e.py --cli EXE --tvsim TVSIM --iu IU --certs DIR --fake DIR [--only NAME...]
"""
import argparse
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Optional

from clitest import Failure, enter_namespace, run_checks, says_in_order, start_tv, tv_apps

APP_ID = "Kx7RmVq2Tz.Velmora"
RUN_BOUND_S = 120
QUESTION = "Sign in with your Samsung account to make this TV's certificate"
MADE = "This TV's certificates were made and saved in"
NEEDS = "installs only a widget signed for it"
NOT_FINISHED = "was not finished within 5 minutes"
WAITING = "Sign in with your Samsung account in the browser."


@dataclass
class Row:
    name: str
    status: int
    says: list                    # fragments the output holds, in order
    duid: str = "TVSIM2023DUID0001"
    folder: str = "empty"         # the certificate folder before: empty | first (the first row's pair)
    fail: list = field(default_factory=list)  # fake_samsung --fail ROUTE=STATUS
    browser: str = "post"         # FAKE_BROWSER_MODE
    wait_s: Optional[int] = None  # VELMORA_SIGNIN_WAIT_SECONDS
    args: list = field(default_factory=lambda: ["--sign-in"])
    terminal: Optional[tuple] = None  # on a pseudo-terminal: (text, bytes typed once the output shows it)
    port_taken: bool = False      # something of the test's own listens on 127.0.0.1:4794
    installed: bool = False
    absent: list = field(default_factory=list)  # fragments the output must not hold


ROWS = [
    Row("first-tv-from-an-empty-folder", 0, [NEEDS, WAITING,
                                             "Signed in.", MADE, "The widget is installed."], installed=True),
    Row("second-tv-author-kept", 0, [NEEDS, MADE, "(the author certificate is the one you had)",
                                     "The widget is installed."], duid="TVSIM2023DUID0002", folder="first",
        installed=True),
    Row("service-401", 15, [NEEDS, "did not accept the sign-in (HTTP 401, BadCredentialsException, code 301"],
        fail=["authors=401"]),
    Row("service-403", 15, [NEEDS, "refused (HTTP 403", "too many requests"], duid="TVSIM2023DUID0003",
        folder="first", fail=["distributors=403"]),
    # A callback with a state that is not ours is answered and ignored; the limit then ends the wait.
    Row("callback-of-another-state", 14, [NEEDS, NOT_FINISHED], folder="first", duid="TVSIM2023DUID0003",
        browser="other-state", wait_s=4),
    Row("no-callback-within-the-limit", 14, [NEEDS, NOT_FINISHED], browser="silent", wait_s=3),
    Row("port-4794-taken", 14, [NEEDS, "Another program already listens on 127.0.0.1:4794"], folder="first",
        duid="TVSIM2023DUID0003", port_taken=True),
    Row("not-a-terminal-no-question", 13, [NEEDS], args=[], absent=[QUESTION, "Sign in with your Samsung"]),
    Row("terminal-asks-yes", 0, [NEEDS, QUESTION, MADE, "The widget is installed."], args=[],
        terminal=(QUESTION, b"y\n"), installed=True),
    Row("terminal-asks-ctrl-c", 130, [NEEDS, QUESTION, "Installation stopped"], args=[], terminal=(QUESTION, b"\x03"),
        absent=[WAITING]),
    Row("ctrl-c-while-the-sign-in-waits", 130, [NEEDS, WAITING, "The Samsung account sign-in was stopped."],
        browser="silent", terminal=(WAITING, b"\x03")),
]


def snapshot(folder):
    """Every file of the folder with its bytes and mode; None when there is no folder."""
    if not os.path.isdir(folder):
        return None
    return {name: (open(os.path.join(folder, name), "rb").read(), os.stat(os.path.join(folder, name)).st_mode)
            for name in sorted(os.listdir(folder))}


def start_fake(work, fail):
    out = open(os.path.join(work, "fake.out"), "w+")
    fake = subprocess.Popen([sys.executable, os.path.join(ARGS.fake, "fake_samsung.py"), "--dir",
                             os.path.join(work, "fake")] + [a for f in fail for a in ("--fail", f)],
                            stdout=out, stderr=open(os.path.join(work, "fake.err"), "w"))
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        out.seek(0)
        line = out.readline()
        if line.startswith("fake_samsung: listening on "):
            return fake, line.split()[-1]
        if fake.poll() is not None:
            break
        time.sleep(0.1)
    fake.kill()
    raise Failure("fake_samsung did not start: " + open(os.path.join(work, "fake.err")).read())


def run_on_terminal(args, env, cwd, when, typed):
    """The installer on a pseudo-terminal; typed goes in once the output shows when."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execve(args[0], args, env)
        finally:
            os._exit(127)
    out, sent = b"", False
    deadline = time.monotonic() + RUN_BOUND_S
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        if not sent and when.encode() in out:
            time.sleep(0.2)
            os.write(fd, typed)
            sent = True
    else:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out.decode("utf-8", errors="replace")


def distributor_duids(folder):
    """The DUIDs the stored distributor certificate lists."""
    password = open(os.path.join(folder, "password.txt")).readline().strip()
    pem = subprocess.run(["openssl", "pkcs12", "-in", os.path.join(folder, "distributor.p12"), "-nokeys", "-clcerts",
                          "-passin", "pass:" + password], capture_output=True, text=True, check=True).stdout
    text = subprocess.run(["openssl", "x509", "-noout", "-ext", "subjectAltName"], input=pem, capture_output=True,
                          text=True, check=True).stdout
    return sorted(part.split("deviceid=")[1] for part in text.replace(",", "\n").split() if "deviceid=" in part)


def check_row(row, root):
    work = os.path.join(root, row.name)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    certificates = os.path.join(work, "certificates")
    if row.folder == "first":
        shutil.copytree(os.path.join(root, ROWS[0].name, "certificates"), certificates)
    else:
        os.makedirs(certificates, mode=0o700)
    before = snapshot(certificates)
    fake, url = start_fake(work, row.fail)
    # The TV trusts this row's stand-in's CAs and, for a folder from the first row, that row's.
    anchors = []
    for fake_dir in [os.path.join(work, "fake")] + [os.path.join(root, ROWS[0].name, "fake")] * (row.folder == "first"):
        anchors += ["--author-ca", os.path.join(fake_dir, "author-root.pem"),
                    "--distributor-ca", os.path.join(fake_dir, "partner-root.pem")]
    tv = start_tv(ARGS.tvsim, ARGS.certs, os.path.join(work, "tv"),
                  ["--listen", "127.0.0.1:26101", "--generation", "2023", "--duid", row.duid] + anchors,
                  os.path.join(work, "tvsim.log"))
    holder = None
    try:
        if row.port_taken:
            holder = socket.socket()
            # An earlier row's connections may linger in TIME_WAIT there; a live listener is what counts.
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("127.0.0.1", 4794))
            holder.listen()
        env = dict(os.environ, LANG="en_US.UTF-8", TMPDIR=tmp, VELMORA_CERT_DIR=certificates,
                   VELMORA_SAMSUNG_SIGNIN_URL=url, VELMORA_SAMSUNG_CERT_URL=url,
                   VELMORA_BROWSER=os.path.join(ARGS.fake, "fake_browser.py"), FAKE_BROWSER_MODE=row.browser,
                   FAKE_BROWSER_LOG=os.path.join(work, "browser.log"))
        for name in ("LC_ALL", "LC_MESSAGES", "VELMORA_SIGNIN_WAIT_SECONDS"):
            env.pop(name, None)
        if row.wait_s:
            env["VELMORA_SIGNIN_WAIT_SECONDS"] = str(row.wait_s)
        args = [ARGS.cli] + row.args + ["127.0.0.1"]
        started = time.monotonic()
        if row.terminal is None:
            run = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=RUN_BOUND_S)
            status, out = run.returncode, run.stdout + run.stderr
        else:
            status, out = run_on_terminal(args, env, work, *row.terminal)
        took = time.monotonic() - started
        if status != row.status:
            raise Failure(f"exit status {status}, wanted {row.status}:\n{out}")
        says_in_order(out, row.says)
        for fragment in row.absent:
            if fragment in out:
                raise Failure(f"{fragment!r} in:\n{out}")
        if row.installed:
            if f"'{APP_ID}'" not in tv_apps(ARGS.iu, 26150):
                raise Failure("the TV's app list lacks the widget")
            if row.duid not in distributor_duids(certificates):
                raise Failure(f"the distributor certificate lacks {row.duid}: {distributor_duids(certificates)}")
            if row.folder == "first":
                kept = open(os.path.join(root, ROWS[0].name, "certificates", "author.p12"), "rb").read()
                if open(os.path.join(certificates, "author.p12"), "rb").read() != kept:
                    raise Failure("author.p12 was replaced: a TV with the widget would refuse the next update")
                if distributor_duids(certificates) != sorted([ROWS[0].duid, row.duid]):
                    raise Failure(f"the TVs listed: {distributor_duids(certificates)}")
        elif snapshot(certificates) != before:
            raise Failure(f"the certificate folder changed: {sorted(before or {})} -> "
                          f"{sorted(snapshot(certificates) or {})}")
        if row.browser == "other-state" and "other-state " not in open(os.path.join(work, "browser.log")).read():
            raise Failure("the callback with another state was not answered")
        return took
    finally:
        if holder:
            holder.close()
        for process in (tv, fake):
            process.terminate()
            process.wait()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--cli", "--tvsim", "--iu", "--certs", "--fake"):
        parser.add_argument(name, required=True)
    parser.add_argument("--only", nargs="*")
    ARGS = parser.parse_args()
    for name in ("cli", "tvsim", "iu", "certs", "fake"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    enter_namespace("VELMORA_SIGNIN_E2E_NETNS")
    root = tempfile.mkdtemp(prefix="velmora-signin-e2e-")
    os.environ["IU_KEY_FILE"] = os.path.join(root, "iu.key")
    return run_checks([(row.name, lambda row=row: check_row(row, root)) for row in ROWS], ARGS.only, root)

if __name__ == "__main__":
    sys.exit(main())
