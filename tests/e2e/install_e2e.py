#!/usr/bin/env python3
"""The whole installation as a user meets it: the real installer under Wine on the test display,
driven by input events (xdotool), installing onto tvsim on 127.0.0.1:26101 from a working folder
with a Cyrillic name. One run per scenario; each must end in bounded time with the right status
text, the bar at 100 and no payload left behind.

The installer's command lines name port 26101 and the tool's server uses 26099, so the whole test
runs in a network namespace of its own (and so does the Wine server it starts): nothing else on
this machine can take those ports from it, and nothing leaves the namespace's loopback.

Usage: install_e2e.py --installer EXE --winprobe EXE --tvsim TVSIM --iu IU --cli VELMORA_INSTALL --certs DIR
                      --make-pki SCRIPT --mismatched EXE --artifacts DIR [--only NAME...]
Needs DISPLAY and WINEPREFIX (scripts/env.sh).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

from installer_window import (APP_ID, TEXTS, Failure, answer_first_boxes, choose_and_type, close_window, open_window,
                              press_install, run, wait_for_final_text)
from tv_signing import check_package, make_pki, store_pair, tv_for_pair
from tv_states import CAUSES, TV_STATES

RUN_BOUND_S = 150  # the longest a scenario may take from the click to the final text

def enter_namespace():
    """Re-runs this script in a fresh network namespace with only a loopback interface."""
    if os.environ.get("VELMORA_E2E_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    # Our Wine server must start inside the namespace: Wine's sockets are made by the server.
    subprocess.run(["wineserver", "-k"], capture_output=True)
    subprocess.run(["wineserver", "-w"], capture_output=True)
    unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
    env = dict(os.environ, VELMORA_E2E_NETNS="1")
    sys.exit(subprocess.run(unshare + [sys.executable] + sys.argv, env=env).returncode)


@dataclass
class Scenario:
    name: str
    tv: Optional[list]          # tvsim options, None: nothing listens on 26101
    series: int = 1
    address: str = "127.0.0.1"
    paste: Optional[str] = None  # pasted through the field's context menu instead of typed
    during: Optional[Callable] = None  # done once the status shows the installation running
    outcome: str = "done"        # done | failed | rejected | blocked (stopped before any step) | closed
    setup: Optional[Callable] = None  # arranges the folders first: setup(runner, work, program_dir)
    own_copy: bool = False       # the installer runs from a copy in a folder of its own
    lang: int = 0                # the language of the final texts
    logs: dict = field(default_factory=dict)  # step log -> text it must hold
    installed: bool = False
    cause: Optional[str] = None  # the failure's explanation expected in a message box (CAUSES)
    env: dict = field(default_factory=dict)     # for the installer and the tool it runs
    absent: dict = field(default_factory=dict)  # step log -> text it must not hold
    unmade: list = field(default_factory=list)  # logs of steps that must not have run
    after: Optional[Callable] = None  # checks what else the scenario left: after(runner, work)
    pair: Optional[str] = None   # the user's certificate folder holds this pair of the test PKI (tv_signing)
    package: Optional[str] = None  # "vendor": the TV got the vendor's package byte for byte; "signed": a copy
    sign_in: Optional[str] = None  # the answer to the box that offers the Samsung sign-in: yes | no
    by_hand: bool = False        # no browser starts: the address is taken from the window's box


SUCCESS_LOGS = {
    "step1.txt": "connected to 127.0.0.1:26101",
    "step2.txt": "127.0.0.1:26101",
    "step4.txt": "cmd_ret:",
    "step5.txt": "1 file(s) pushed. 0 file(s) skipped.",
    "step6.txt": f"app_id[{APP_ID}] install completed",
    "step7.txt": f"'{APP_ID}'",
}


def switch_to_english(window):
    window.click(window.find("ENG"))


def switch_to_series_jk(window):
    window.click(window.find("J,K"))


def plant_cmd(runner, work, program):
    """A cmd.exe beside the installer and one in the working folder, as Downloads may hold."""
    for folder in (work, program):
        shutil.copy(runner.args.winprobe, os.path.join(folder, "cmd.exe"))


def doLog_is_a_file(runner, work, program):
    with open(os.path.join(work, "doLog"), "w") as f:
        f.write("not a folder")


FOUND_TVS = [("10.77.0.2", "UE43TESTA"), ("10.77.0.3", "QE55TESTB")]


def two_tvs_elsewhere_on_the_network(runner, work, program):
    """A network of this test's own: a veth pair from this namespace (10.77.0.1/24) into a
    second one, where two simulated TVs serve their device information. The pair goes with the
    second namespace when its holder is killed after the scenario."""
    far = subprocess.Popen(["unshare", "-n", "sleep", "600"])
    runner.holders.append(far)
    time.sleep(0.2)
    inside = ["nsenter", "-t", str(far.pid), "-n"]
    for command in (["ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"],
                    ["ip", "addr", "add", "10.77.0.1/24", "dev", "v0"],
                    ["ip", "link", "set", "v1", "netns", str(far.pid)],
                    ["ip", "link", "set", "v0", "up"],
                    inside + ["ip", "link", "set", "lo", "up"],
                    inside + ["ip", "link", "set", "v1", "up"]) + tuple(
                        inside + ["ip", "addr", "add", address + "/24", "dev", "v1"] for address, _ in FOUND_TVS):
        subprocess.run(command, check=True, capture_output=True)
    for address, model in FOUND_TVS:
        log = open(os.path.join(runner.args.artifacts, f"e2e-found-tv-{address}.log"), "w")
        runner.holders.append(subprocess.Popen(
            inside + [runner.args.tvsim, "--listen", "127.0.0.1:0", "--info-listen", address + ":8001", "--model", model,
                      "--state", os.path.join(runner.root, "tv-" + address),
                      "--author-ca", os.path.join(runner.args.certs, "author-ca.pem"),
                      "--distributor-ca", os.path.join(runner.args.certs, "distributor-ca.pem")],
            stdout=log, stderr=subprocess.STDOUT))
    time.sleep(0.5)


USERS_FILES = {"iu.exe": b"a program of the user's, called iu.exe\r\n", "Velmora.wgt": b"a widget file the user kept\r\n"}


def users_files(runner, work, program):
    """Files of the user's named as the payloads, in the working folder (Downloads)."""
    for name, data in USERS_FILES.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)


def users_files_untouched(runner, work):
    for name, data in USERS_FILES.items():
        path = os.path.join(work, name)
        if not os.path.exists(path) or open(path, "rb").read() != data:
            raise Failure(f"the user's {name} was changed or deleted")


def second_tv(runner, work, program):
    """A second TV at 127.0.0.2, which the terminal installer is pointed at. It takes long to
    install, so that an installation onto it outlasts the window's start."""
    runner.holders.append(runner.start_tv_at("127.0.0.2", ["--install-duration", "40"],
                                             os.path.join(os.path.dirname(work), "tv2")))


def terminal(runner, folder, address):
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ, LANG="en_US.UTF-8", TMPDIR=folder)
    return subprocess.Popen([runner.args.cli, "--series", "M,N,Q,R,T", address], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def terminal_installing_elsewhere(runner, work, program):
    """velmora-install already installing onto the second TV when the window's button is pressed."""
    second_tv(runner, work, program)
    folder = os.path.join(os.path.dirname(work), "terminal")
    runner.terminal = terminal(runner, folder, "127.0.0.2")
    deadline = time.monotonic() + 30
    while not os.path.exists(os.path.join(folder, "velmora-logs", "step1.txt")):
        if time.monotonic() > deadline or runner.terminal.poll() is not None:
            raise Failure("the terminal installation did not start its steps")
        time.sleep(0.1)


def terminal_installed_its_tv(runner, work):
    out, _ = runner.terminal.communicate(timeout=120)
    if runner.terminal.returncode != 0:
        raise Failure(f"the terminal installation: exit status {runner.terminal.returncode}:\n{out}")
    if f"'{APP_ID}'" not in runner.tv_apps("127.0.0.2"):
        raise Failure("the terminal's TV lacks the widget")
    if f"'{APP_ID}'" in runner.tv_apps("127.0.0.1"):
        raise Failure("the window's TV got the widget")


def terminal_refused(window):
    """velmora-install started onto the second TV while the window installs: refused at once."""
    runner = RUNNER
    folder = os.path.join(runner.root, "terminal-during")
    done = terminal(runner, folder, "127.0.0.2")
    out, _ = done.communicate(timeout=30)
    if done.returncode != 12 or "Another installation is running on this PC" not in out:
        raise Failure(f"the terminal installation during the window's: exit status {done.returncode}:\n{out}")
    if os.path.exists(os.path.join(folder, "velmora-logs")):
        raise Failure("the refused terminal installation made its log folder")


def second_tv_untouched(runner, work):
    if f"'{APP_ID}'" in runner.tv_apps("127.0.0.2"):
        raise Failure("the refused terminal installation's TV got the widget")


def folder_named_like_a_log(runner, work, program):
    """A folder doLog\\step6.txt (with something in it): cmd.exe could not write that log."""
    os.makedirs(os.path.join(work, "doLog", "step6.txt", "inside"))


def old_log_held_open(runner, work, program):
    """An old step6.txt that reads as success, held open without delete sharing meanwhile."""
    os.makedirs(os.path.join(work, "doLog"))
    with open(os.path.join(work, "doLog", "step6.txt"), "w") as f:
        f.write(f"app_id[{APP_ID}] install completed\r\n")
    holder = subprocess.Popen(["wine", runner.args.winprobe, "hold", "doLog\\step6.txt", "60000"], cwd=work,
                              stdout=subprocess.PIPE, text=True)
    if holder.stdout.readline().strip() != "held":
        raise Failure("winprobe could not hold the old log")
    runner.holders.append(holder)


SAMSUNGFAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "samsungfake")
SAMSUNG_URL = "http://127.0.0.1:26180"  # the stand-ins' address in this namespace
SIGN_IN_QUESTION = ("Войти в учётную запись Samsung, чтобы получить сертификат для этого телевизора?",
                    "Sign in with your Samsung account to make this TV's certificate?")
SIGN_IN_BY_HAND = ("Откройте этот адрес в браузере, чтобы войти:", "Open this address in your browser to sign in:")
SIGN_IN_WAITING = ("Войдите в учётную запись Samsung в браузере.", "Sign in with your Samsung account in the browser.")
SIGN_IN_ENV = {"VELMORA_SAMSUNG_SIGNIN_URL": SAMSUNG_URL, "VELMORA_SAMSUNG_CERT_URL": SAMSUNG_URL,
               "VELMORA_BROWSER": "Z:" + os.path.abspath(os.path.join(SAMSUNGFAKE, "fake_browser.py")).replace("/", "\\")}


def tv_signed_for(scenario):
    """tvsim options of a 2023 TV that trusts the CAs of the scenario's Samsung stand-ins."""
    samsung = f"{{root}}/{scenario}/samsung"
    return ["--generation", "2023", "--duid", "TVSIM2023WIN0001", "--author-ca", samsung + "/author-root.pem",
            "--distributor-ca", samsung + "/partner-root.pem"]


def samsung_stand_ins(runner, work, program):
    """Samsung's account page and certificate service on loopback, their throwaway CAs beside
    the working folder, where the scenario's TV finds them."""
    log = os.path.join(runner.args.artifacts, f"e2e-{os.path.basename(os.path.dirname(work))}-samsung.log")
    fake = subprocess.Popen([sys.executable, os.path.join(SAMSUNGFAKE, "fake_samsung.py"), "--dir",
                             os.path.join(os.path.dirname(work), "samsung"), "--port", SAMSUNG_URL.rsplit(":", 1)[1]],
                            stdout=open(log, "w"), stderr=subprocess.STDOUT)
    runner.holders.append(fake)
    deadline = time.monotonic() + 60
    while "listening on" not in open(log).read():
        if time.monotonic() > deadline or fake.poll() is not None:
            raise Failure("fake_samsung did not start: " + open(log).read())
        time.sleep(0.1)


def certificates_stored(runner, work):
    stored = sorted(os.listdir(os.path.join(os.path.dirname(work), "certificates")))
    if stored != ["author.p12", "distributor.p12", "password.txt"]:
        raise Failure(f"the certificate folder holds {stored}")


def nothing_stored(runner, work):
    folder = os.path.join(os.path.dirname(work), "certificates")
    if os.path.exists(folder) and os.listdir(folder):
        raise Failure(f"the certificate folder holds {os.listdir(folder)}")


SCENARIOS = [
    Scenario("2016-series-JK", ["--generation", "2016"], series=0, logs=SUCCESS_LOGS, installed=True,
             package="vendor"),
    # The TV's answer moves the choice; a 2019 set gets the vendor's package whatever the user's folder holds.
    Scenario("2019-series-JK-moved-by-the-tv", ["--generation", "2019"], series=0, logs=SUCCESS_LOGS, installed=True,
             pair="", package="vendor"),
    Scenario("2023-signed-for-this-tv", tv_for_pair("2023", "DUIDTEST0001", ""), pair="", package="signed",
             logs={**SUCCESS_LOGS, "duid.txt": "DUIDTEST0001"}, installed=True),
    Scenario("2025-signed-with-a-samsung-shaped-pair", tv_for_pair("2025", "SECONDTV0002", "samsung-"),
             pair="samsung-", package="signed", logs={**SUCCESS_LOGS, "capability.txt": "platform_version:9.0"},
             installed=True),
    Scenario("2023-pair-for-another-tv", tv_for_pair("2023", "OTHERTV00003", ""), pair="", outcome="failed",
             cause="tv_signature", unmade=["step4.txt", "step5.txt"], sign_in="no"),
    Scenario("2023-pair-for-another-tv-english", tv_for_pair("2023", "OTHERTV00003", ""), pair="", outcome="failed",
             lang=1, during=switch_to_english, cause="tv_signature", sign_in="no"),
    Scenario("2019-series-MNQRT-second-click", ["--generation", "2019"], series=1, logs=SUCCESS_LOGS,
             installed=True, during=press_install),
    Scenario("package-rejected-language-switch", ["--generation", "2019", "--fault", "install:-11"],
             outcome="failed", lang=1, during=switch_to_english, cause="author",
             logs={"step6.txt": "install failed[118, -11]"}),
    Scenario("developer-mode-not-in-effect", ["--developer-mode", "not-restarted", "--info-port", "8001"],
             outcome="failed", cause="not_in_effect"),
    Scenario("tv-refuses-and-says-nothing", ["--host-pc", "192.0.2.7", "--info-port", "8001", "--info-status", "404"],
             outcome="failed", cause="no_connection"),
    Scenario("tv-locked", ["--locked"], outcome="failed", cause="locked"),
    Scenario("tv-forgets-the-widget", ["--fault", "forget-install"], outcome="failed", cause="not_kept"),
    Scenario("hostile-address-pasted", ["--generation", "2019"], paste="1.2.3.4 & echo x> pwned.txt",
             outcome="rejected"),
    Scenario("planted-cmd-exe", ["--generation", "2019"], logs=SUCCESS_LOGS, installed=True, setup=plant_cmd,
             own_copy=True),
    Scenario("series-switched-mid-run", ["--generation", "2019"], logs=SUCCESS_LOGS, installed=True,
             during=switch_to_series_jk),
    Scenario("doLog-is-a-file", ["--generation", "2019"], outcome="blocked", cause="log_folder", setup=doLog_is_a_file),
    Scenario("old-log-held-open", ["--generation", "2019"], outcome="blocked", cause="old_log",
             setup=old_log_held_open),
    Scenario("tv-moved-two-found", None, address="10.77.0.9", outcome="failed", lang=1, during=switch_to_english,
             cause="found_two", setup=two_tvs_elsewhere_on_the_network),
    Scenario("tv-drops-the-first-handshake", ["--generation", "2019", "--fault", "drop-handshakes=1"],
             logs=SUCCESS_LOGS, installed=True),
    Scenario("tv-asks-for-a-key", ["--generation", "2019", "--fault", "auth"], outcome="failed", cause="auth",
             logs={"step1.txt": "asks for an authentication key"}),
    # A TV that asks for a key ({root}: this run's folder): the first run waits while its user
    # allows this PC, the second (run after the first) goes straight through; a user who never
    # answers ends the run within the tool's wait, shortened here.
    Scenario("tv-asks-to-allow-this-pc-first-run",
             ["--generation", "2019", "--auth", "known-keys={root}/tv-keys", "--auth-confirm-after", "3"],
             logs={**SUCCESS_LOGS, "step1.txt": "the TV may be asking on its screen to allow this PC"}, installed=True),
    Scenario("tv-knows-this-pc-second-run",
             ["--generation", "2019", "--auth", "known-keys={root}/tv-keys", "--auth-confirm-after", "3"],
             logs=SUCCESS_LOGS, absent={"step1.txt": "allow this PC"}, installed=True),
    Scenario("tv-asks-and-nobody-allows",
             ["--generation", "2019", "--auth", "known-keys={root}/other-keys", "--auth-confirm-after", "never"],
             outcome="failed", cause="key_not_allowed", env={"IU_ALLOW_WAIT": "5"},
             logs={"step1.txt": "did not accept this PC's key within 5 s"}),
    Scenario("folder-named-like-a-step-log", ["--generation", "2019"], outcome="blocked", cause="old_log",
             setup=folder_named_like_a_log),
    Scenario("users-files-in-the-working-folder", ["--generation", "2019"], outcome="blocked", cause="not_ours",
             setup=users_files, after=users_files_untouched),
    Scenario("another-installation-in-a-terminal", ["--generation", "2019"], outcome="blocked", cause="another",
             setup=terminal_installing_elsewhere, after=terminal_installed_its_tv),
    Scenario("a-terminal-installation-during-this-one", ["--generation", "2019", "--install-duration", "6"],
             logs=SUCCESS_LOGS, installed=True, setup=second_tv, during=terminal_refused, after=second_tv_untouched),
    Scenario("closed-while-the-tv-installs", ["--generation", "2019", "--install-duration", "15"], outcome="closed"),
    # A 2023 TV and no certificates for it: the box offers the sign-in. Yes: the stand-ins make
    # them and the installation runs again; No: the cause's box, nothing stored.
    Scenario("sign-in-yes", tv_signed_for("sign-in-yes"), sign_in="yes", setup=samsung_stand_ins, logs=SUCCESS_LOGS,
             installed=True, env=SIGN_IN_ENV, after=certificates_stored),
    Scenario("sign-in-no", tv_signed_for("sign-in-no"), sign_in="no", setup=samsung_stand_ins, outcome="failed",
             cause="needs_signature", env=SIGN_IN_ENV, after=nothing_stored),
    # No browser starts: the window's box gives the address, which the user opens by hand.
    Scenario("sign-in-browser-does-not-open", tv_signed_for("sign-in-browser-does-not-open"), sign_in="yes",
             by_hand=True, setup=samsung_stand_ins, logs=SUCCESS_LOGS, installed=True,
             env={**SIGN_IN_ENV, "VELMORA_BROWSER": "Z:\\nonexistent\\browser.exe"}, after=certificates_stored),
    # Closed while the sign-in waits for a browser that never comes back.
    Scenario("closed-while-signing-in", tv_signed_for("closed-while-signing-in"), sign_in="yes",
             setup=samsung_stand_ins, outcome="closed", env={**SIGN_IN_ENV, "FAKE_BROWSER_MODE": "silent"},
             after=nothing_stored),
]
# The failures of the TV states velmora-install meets too, each with the cause it names there.
SCENARIOS += [Scenario(t.name, t.tv, series=t.series, outcome="failed", cause=t.cause, logs=t.logs)
              for t in TV_STATES if t.cause]


class Runner:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="velmora-e2e-")
        # The tool's key for TVs that ask for one, this run's for both builds (never the user's).
        self.key = os.path.join(self.root, "iu.key")
        self.holders = []
        self.terminal = None  # a velmora-install a scenario started
        self.pki_folder = None
        os.makedirs(args.artifacts, exist_ok=True)

    def pki(self):
        """The test PKI, made for the first scenario that needs it."""
        if not self.pki_folder:
            self.pki_folder = os.path.join(self.root, "pki")
            make_pki(self.pki_folder, self.args.make_pki, self.args.mismatched)
        return self.pki_folder

    def start_tv(self, scenario, state):
        return self.start_tv_at("127.0.0.1", scenario.tv, state, scenario.name)

    def start_tv_at(self, address, options, state, name="second"):
        log = open(os.path.join(self.args.artifacts, f"e2e-{name}-{address}-tvsim.log"), "w")
        tv = subprocess.Popen([self.args.tvsim, "--listen", address + ":26101", "--state", state,
                               "--author-ca", os.path.join(self.args.certs, "author-ca.pem"),
                               "--distributor-ca", os.path.join(self.args.certs, "distributor-ca.pem")]
                              + [o.replace("{root}", self.root).replace("{pki}", self.pki()) for o in options],
                              stdout=log, stderr=subprocess.STDOUT)
        for _ in range(100):
            if "listening on" in open(log.name).read():
                return tv
            time.sleep(0.05)
        raise Failure("tvsim did not start: " + open(log.name).read())

    def tv_apps(self, address="127.0.0.1"):
        env = dict(os.environ, IU_SERVER_PORT="26150", IU_KEY_FILE=self.key)
        try:
            run([self.args.iu, "connect", address + ":26101"], env=env)
            return run([self.args.iu, "shell", "0", "applist"], env=env).stdout
        finally:
            run([self.args.iu, "kill-server"], env=env)

    def scenario(self, s):
        work = os.path.join(self.root, s.name, "Загрузки пользователя")
        os.makedirs(work)
        installer_path = self.args.installer
        if s.own_copy:
            program = os.path.join(self.root, s.name, "program")
            os.makedirs(program)
            installer_path = shutil.copy(self.args.installer, program)
        if s.setup:
            s.setup(self, work, os.path.dirname(installer_path))
        # The user's certificate folder: this scenario's own, empty unless it holds a pair.
        certificates = os.path.join(self.root, s.name, "certificates")
        if s.pair is not None:
            store_pair(self.pki(), s.pair, certificates)
        tv = self.start_tv(s, os.path.join(self.root, s.name, "tv")) if s.tv else None
        try:
            # The tool's wire trace of every step, kept beside the screenshots for a failure's
            # post-mortem (a Windows path: iu.exe and its server open it).
            trace = os.path.join(self.args.artifacts, f"e2e-{s.name}-iu-trace.txt")
            if os.path.exists(trace):
                os.remove(trace)
            env = dict(os.environ, IU_TRACE="Z:" + trace.replace("/", "\\"),
                       IU_KEY_FILE="Z:" + self.key.replace("/", "\\"),
                       VELMORA_CERT_DIR="Z:" + certificates.replace("/", "\\"), **s.env)
            installer, window = open_window(installer_path, self.args.winprobe, work, env)
            try:
                took = self.drive(s, work, window, installer)
                if s.after:
                    s.after(self, work)
                return took
            except Failure:
                # What the user would have: the step logs, for the report.
                if os.path.isdir(os.path.join(work, "doLog")):
                    shutil.copytree(os.path.join(work, "doLog"),
                                    os.path.join(self.args.artifacts, f"e2e-{s.name}-doLog"), dirs_exist_ok=True)
                raise
            finally:
                close_window(installer, window)
        finally:
            for holder in self.holders:
                holder.kill()
                holder.wait()
            self.holders.clear()
            if tv:
                tv.terminate()
                tv.wait()

    def drive(self, s, work, window, installer):
        if s.paste:
            run(["wine", self.args.winprobe, "clip", s.paste])
            window.click(window.edit(), button=3)
            run(["xdotool", "key", "p"])  # the context menu's Paste
            time.sleep(0.5)
            if window.edit()["text"] != s.paste:
                raise Failure(f"the paste did not reach the field: {window.edit()['text']!r}")
        else:
            choose_and_type(window, s.series, s.address)
        window.shoot(os.path.join(self.args.artifacts, f"e2e-{s.name}-before.png"))
        press_install(window)
        during = self.answer_sign_in(s, window) if s.sign_in else s.during

        if s.outcome == "rejected":
            boxes = answer_first_boxes(window)
            if boxes != [TEXTS["bad_ip"][s.lang]]:
                raise Failure(f"expected the bad-address box, saw {boxes}")
            time.sleep(1)
            left = os.listdir(work)
            if left:
                raise Failure(f"a rejected address left files: {left}")
            return

        if s.outcome == "blocked":
            return self.expect_blocked(s, work, window)
        if s.outcome == "closed":
            return self.expect_closed_cleanly(s, work, window, installer)

        status, took = wait_for_final_text(window, s.lang, RUN_BOUND_S, during)
        window.shoot(os.path.join(self.args.artifacts, f"e2e-{s.name}-after.png"))
        expected = TEXTS[s.outcome][s.lang]
        if status != expected:
            raise Failure(f"status after {took:.0f} s is {status!r}, expected {expected!r}; boxes: {window.boxes()}")
        time.sleep(0.5)
        boxes = window.boxes()
        window.answer_boxes()
        if s.cause:
            if len(boxes) != 1 or CAUSES[s.cause][s.lang] not in boxes[0]:
                raise Failure(f"expected one box saying {CAUSES[s.cause][s.lang]!r}, saw {boxes}")
        elif s.outcome == "done" and boxes:
            raise Failure(f"a successful run showed {boxes}")
        if window.progress() != 100:
            raise Failure(f"the bar stands at {window.progress()}")
        time.sleep(1)  # the tool's last process lets go of iu.exe
        for payload in ("iu.exe", "Velmora.wgt"):
            if os.path.exists(os.path.join(work, payload)):
                raise Failure(f"{payload} was left in the working folder")
        for log, text in s.logs.items():
            path = os.path.join(work, "doLog", log)
            content = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else "<missing>"
            if text not in content:
                raise Failure(f"doLog/{log} lacks {text!r}: {content!r}")
        for log, text in s.absent.items():
            content = open(os.path.join(work, "doLog", log), encoding="utf-8", errors="replace").read()
            if text in content:
                raise Failure(f"doLog/{log} holds {text!r}: {content!r}")
        for log in s.unmade:
            if os.path.exists(os.path.join(work, "doLog", log)):
                raise Failure(f"doLog/{log} was written")
        if s.package:
            wrong = check_package(s.package, os.path.join(self.args.artifacts, f"e2e-{s.name}-127.0.0.1-tvsim.log"),
                                  os.path.join(os.path.dirname(self.args.cli), "Velmora.wgt"))
            if wrong:
                raise Failure(wrong)
        if s.installed:
            missing = [f"step{i}.txt" for i in range(1, 8) if not os.path.exists(os.path.join(work, "doLog", f"step{i}.txt"))]
            if missing:
                raise Failure(f"step logs missing: {missing}")
            apps = self.tv_apps()
            if f"'{APP_ID}'" not in apps:
                raise Failure(f"the widget is not in the TV's app list: {apps!r}")
        planted = [d for d, _, files in os.walk(os.path.dirname(work)) if "planted-cmd-ran.txt" in files]
        if planted:
            raise Failure(f"a planted cmd.exe ran in {planted}")
        return took

    def answer_sign_in(self, s, window):
        """The first run stops for the TV's own certificates: one box, the cause and the question.
        Does the scenario's during while the run goes; returns it if it is still to do."""
        boxes = []
        during = s.during
        started = time.monotonic()
        while not boxes and time.monotonic() - started < RUN_BOUND_S:
            if during and (window.status() or "").startswith(TEXTS["installing"][0]):
                during(window)
                during = None
            boxes = window.boxes()
            time.sleep(0.3)
        if len(boxes) != 1 or CAUSES["needs_signature"][s.lang] not in boxes[0] or \
                SIGN_IN_QUESTION[s.lang] not in boxes[0]:
            raise Failure(f"expected the box offering the sign-in, saw {boxes}")
        window.answer_boxes(s.sign_in)
        if s.by_hand:
            self.open_address_by_hand(s, window)
        return during

    def open_address_by_hand(self, s, window):
        """The box that says the browser did not open: its last line is the address, which the
        browser stand-in then opens as the user would."""
        boxes = []
        started = time.monotonic()
        while not boxes and time.monotonic() - started < 30:
            boxes = window.boxes()
            time.sleep(0.3)
        if len(boxes) != 1 or SIGN_IN_BY_HAND[s.lang] not in boxes[0]:
            raise Failure(f"expected the box with the address to open, saw {boxes}")
        url = boxes[0].strip().splitlines()[-1]
        window.answer_boxes()
        subprocess.run([sys.executable, os.path.join(SAMSUNGFAKE, "fake_browser.py"), url], check=True, timeout=60)

    def expect_blocked(self, s, work, window):
        """A log that cannot be written stops the run before anything is staged or run."""
        before = window.status()
        boxes = answer_first_boxes(window)
        if len(boxes) != 1 or CAUSES[s.cause][s.lang] not in boxes[0]:
            raise Failure(f"expected one box saying {CAUSES[s.cause][s.lang]!r}, saw {boxes}")
        if window.status() in (TEXTS["done"][s.lang], TEXTS["installing"][s.lang]) or window.status() != before:
            raise Failure(f"the status changed to {window.status()!r}")
        planted = s.setup is users_files
        if window.progress() != 0 or (os.path.exists(os.path.join(work, "iu.exe")) and not planted):
            raise Failure("the run went on: the bar moved or the tool was staged")
        return None

    def expect_closed_cleanly(self, s, work, window, installer):
        """Closed while the TV installs (the bar moved within the install step) or while the
        sign-in waits for the browser (the status says so): the process ends within seconds,
        showing nothing, with no server of ours left and no payload."""
        started = time.monotonic()
        if s.sign_in:
            while SIGN_IN_WAITING[s.lang] not in [c["text"] for c in window.controls()]:
                if time.monotonic() - started > 60:
                    raise Failure(f"the status never said to sign in: {window.status()!r}")
                time.sleep(0.3)
            window.shoot(os.path.join(self.args.artifacts, f"e2e-{s.name}-signing-in.png"))
        else:
            moving = None
            while time.monotonic() - started < 60 and moving is None:
                position = window.progress()
                if 60 < position < 72:
                    moving = position
                time.sleep(0.3)
            if moving is None:
                raise Failure(f"the bar never moved within the TV's install step (at {window.progress()})")
        run(["xdotool", "key", "--window", window.xid, "alt+F4"])
        closed = time.monotonic()
        try:
            installer.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure(f"the installer still runs 15 s after its window was closed; boxes: {window.boxes()}")
        took = time.monotonic() - closed
        time.sleep(1)
        listening = run(["ss", "-Hltn", "sport = :26099"]).stdout.strip()
        if listening:
            raise Failure(f"a server still listens on 26099: {listening}")
        for payload in ("iu.exe", "Velmora.wgt"):
            if os.path.exists(os.path.join(work, payload)):
                raise Failure(f"{payload} was left in the working folder")
        return took


def main():
    parser = argparse.ArgumentParser()
    names = ("installer", "winprobe", "tvsim", "iu", "cli", "certs", "make_pki", "mismatched", "artifacts")
    for name in names:
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    for name in names:
        setattr(args, name, os.path.abspath(getattr(args, name)))
    enter_namespace()
    global RUNNER
    runner = RUNNER = Runner(args)
    passed = failed = 0
    try:
        for s in SCENARIOS:
            if args.only and s.name not in args.only:
                continue
            try:
                took = runner.scenario(s)
                print(f"PASS {s.name}" + (f" ({took:.1f} s)" if took else ""), flush=True)
                passed += 1
            except (Failure, subprocess.TimeoutExpired) as e:
                print(f"FAIL {s.name}: {e}", flush=True)
                failed += 1
    finally:
        subprocess.run(["wineserver", "-k"], capture_output=True)
        shutil.rmtree(runner.root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
