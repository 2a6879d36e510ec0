#!/usr/bin/env python3
"""velmora-install end to end against tvsim on 127.0.0.1:26101, in a network namespace of its
own: every TV generation without --series, the widget signed for a 2023 or 2025 TV with the
user's certificates, every failure tvsim plays with its explanation and exit status, a hostile
address, the log folder's checks, a missing tool, and Ctrl-C mid-install.

Usage: cli_e2e.py --cli EXE --tvsim TVSIM --iu IU --certs DIR --make-pki SCRIPT --mismatched EXE [--only NAME...]
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional

from clitest import Failure, enter_namespace, port_open, run_checks, says_in_order, start_tv, tv_apps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from tv_states import CAUSES, TV_STATES  # noqa: E402  (shared with the window's end-to-end test)
from tv_signing import check_package, make_pki, store_pair, tv_for_pair  # noqa: E402

APP_ID = "Kx7RmVq2Tz.Velmora"
PKI = None  # the test PKI's folder (make_test_pki.sh)
RUN_BOUND_S = 60
SERVER_PORT = 26099  # the tool's server, the default

DONE = {"en": "The widget is installed.", "ru": "Виджет установлен."}
FAILED = {"en": "The installation failed.", "ru": "Установка не удалась."}


@dataclass
class Row:
    name: str
    tv: Optional[list]           # tvsim options; None: nothing listens on 26101
    status: int
    says: list                   # fragments the output must hold, in order
    args: list = field(default_factory=list)
    lang: str = "en"             # LANG of the run (the locale picks the language)
    address: str = "127.0.0.1"
    logs: dict = field(default_factory=dict)  # step log -> fragment
    installed: bool = False
    setup: Optional[Callable] = None  # setup(work) arranges the folder first
    ran: bool = True             # whether any step may have run
    env: dict = field(default_factory=dict)     # for the installer and the tool it runs
    absent: dict = field(default_factory=dict)  # step log -> fragment it must not hold
    unmade: list = field(default_factory=list)  # logs of steps that must not have run
    package: Optional[str] = None  # "vendor": the TV got the vendor's package byte for byte; "signed": a copy


def log_folder_is_a_file(work):
    open(os.path.join(work, "velmora-logs"), "w").close()


def old_log_stuck(work):
    # A folder with something in it where step3.txt was: it cannot be removed as a log.
    os.makedirs(os.path.join(work, "velmora-logs", "step3.txt", "inside"))


def old_package_on_tv(work):
    # A package an earlier run left in the 2019 upload folder, which the TV installs when asked.
    folder = os.path.join(work, "tv", "fs", "home", "owner", "share", "tmp", "sdk_tools", "tmp")
    os.makedirs(folder)
    shutil.copy(os.path.join(os.path.dirname(ARGS.cli), "Velmora.wgt"), folder)


def shared_log_folder(work):
    # A log folder every user of the PC can write.
    os.makedirs(os.path.join(work, "velmora-logs"))
    os.chmod(os.path.join(work, "velmora-logs"), 0o777)


def user_pair(prefix, password=None):
    """The user's certificate folder (VELMORA_CERT_DIR, {work}/certs) with a pair of the test PKI."""
    return lambda work: store_pair(PKI, prefix, os.path.join(work, "certs"), password)


def tool_missing(work):
    # The installer alone, without iu and the package beside it or in the package's folders.
    shutil.copy(ARGS.cli, os.path.join(work, "velmora-install"))


ROWS = [
    # 2015-2022 sets get the vendor's package, whatever the user's folder holds.
    Row("2016-from-capability", ["--generation", "2016"], 0,
        ["TV series by the TV's answer: J,K", "100%", DONE["en"]], installed=True,
        logs={"step1.txt": "connected to 127.0.0.1:26101", "step5.txt": "1 file(s) pushed.",
              "step6.txt": f"app_id[{APP_ID}] install completed"}, unmade=["duid.txt"], package="vendor"),
    Row("2019-from-capability-russian", ["--generation", "2019"], 0,
        ["Серия ТВ по ответу телевизора: M,N,Q,R,T", "100%", DONE["ru"]], lang="ru_RU.UTF-8", installed=True,
        logs={"step7.txt": f"'{APP_ID}'"}, setup=user_pair(""), env={"VELMORA_CERT_DIR": "{work}/certs"},
        unmade=["duid.txt"], package="vendor"),
    # 2023 on: the TV's DUID read, the package signed for it with the user's pair.
    Row("2023-signed-for-this-tv", tv_for_pair("2023", "DUIDTEST0001", ""), 0, ["100%", DONE["en"]],
        installed=True, setup=user_pair(""), env={"VELMORA_CERT_DIR": "{work}/certs"},
        logs={"capability.txt": "platform_version:7.0", "duid.txt": "DUIDTEST0001"}, package="signed"),
    Row("2025-signed-with-a-samsung-shaped-pair", tv_for_pair("2025", "SECONDTV0002", "samsung-"), 0,
        ["100%", DONE["en"]], installed=True, setup=user_pair("samsung-"), env={"VELMORA_CERT_DIR": "{work}/certs"},
        logs={"capability.txt": "platform_version:9.0"}, package="signed"),
    # An updated 2019 set refuses the vendor's signature (<-3>): the same once more, signed for it.
    Row("updated-2019-set-signed-after-refusing", tv_for_pair("2019", "DUIDTEST0001", "") + ["--updated"], 0,
        ["100%", DONE["en"]], installed=True, setup=user_pair(""), env={"VELMORA_CERT_DIR": "{work}/certs"},
        logs={"duid.txt": "DUIDTEST0001", "step6.txt": "install completed"}, absent={"step6.txt": "<-3>"}),
    # No certificate for this TV: nothing uninstalled or pushed, the DUID named.
    Row("2023-pair-for-another-tv", tv_for_pair("2023", "OTHERTV00003", ""), 13,
        [FAILED["en"], "none of your certificates lists its DUID OTHERTV00003", "{work}/certs"],
        setup=user_pair(""), env={"VELMORA_CERT_DIR": "{work}/certs"}, unmade=["step4.txt", "step5.txt"]),
    Row("2023-no-certificates-russian", tv_for_pair("2023", "OTHERTV00003", ""), 13,
        [FAILED["ru"], "не содержит его DUID OTHERTV00003"], lang="ru_RU.UTF-8", unmade=["step4.txt", "step5.txt"]),
    Row("2023-wrong-password", tv_for_pair("2023", "DUIDTEST0001", ""), 11,
        [FAILED["en"], "The password in password.txt does not open {work}/certs/author.p12"],
        setup=user_pair("", password="not-it\n"), env={"VELMORA_CERT_DIR": "{work}/certs"},
        unmade=["step4.txt", "step5.txt"]),
    Row("no-tv-listening", None, 4,
        [FAILED["en"], "The TV does not answer at 127.0.0.1", "No TV answered on this PC's networks either."],
        logs={"step1.txt": "failed to connect"}),
    Row("developer-mode-off", ["--developer-mode", "off", "--info-port", "8001"], 5,
        [FAILED["en"], "Developer mode is off on the TV."]),
    Row("tv-accepts-another-pc", ["--host-pc", "192.0.2.7", "--info-port", "8001"], 5,
        [FAILED["en"], "only from another PC (192.0.2.7)", "Enter this PC's address 127.0.0.1"]),
    Row("tv-accepts-another-pc-russian", ["--host-pc", "192.0.2.7", "--info-port", "8001"], 5,
        [FAILED["ru"], "только от другого компьютера (192.0.2.7)", "адрес этого компьютера 127.0.0.1"],
        args=["--lang", "ru"], lang="en_US.UTF-8"),
    Row("developer-mode-not-in-effect", ["--developer-mode", "not-restarted", "--info-port", "8001"], 5,
        [FAILED["en"], "Developer mode is on for this PC, yet the connection failed"]),
    Row("tv-refuses-and-says-nothing", ["--host-pc", "192.0.2.7", "--info-port", "8001", "--info-status", "404"], 5,
        [FAILED["en"], "could not connect to the TV at 127.0.0.1"]),
    Row("tv-locked", ["--locked"], 5, [FAILED["en"], "The TV is locked."]),
    Row("wrong-series", ["--generation", "2016", "--fault", "refuse-capability"], 6,
        ["TV series: M,N,Q,R,T", FAILED["en"], 'Choose the series "J,K"'], args=["--series", "M,N,Q,R,T"],
        logs={"step5.txt": "Permission denied"}),
    Row("2016-series-given-moved-by-the-tv", ["--generation", "2016"], 0,
        ["TV series: M,N,Q,R,T", "TV series by the TV's answer: J,K", DONE["en"]], args=["--series", "M,N,Q,R,T"],
        installed=True, logs={"capability.txt": "profile_name:tv"}),
    Row("author-mismatch", ["--fault", "install:-11"], 7, [FAILED["en"], "signed by someone else"],
        logs={"step6.txt": "install failed[118, -11]"}),
    Row("clock-wrong", ["--fault", "install:-7"], 7, [FAILED["en"], "not valid yet"]),
    Row("no-space-on-tv", ["--fault", "install:116"], 8, [FAILED["en"], "not enough free space on the TV"],
        logs={"step6.txt": "download failed[116]"}),
    Row("tv-forgets-the-widget", ["--fault", "forget-install"], 10, [FAILED["en"], "not in its app list"]),
    Row("hostile-address-semicolon", ["--generation", "2019"], 3, ["is not a TV address"],
        address="1.2.3.4;rm -rf ~", ran=False),
    Row("hostile-address-substitution", ["--generation", "2019"], 3, ["не адрес телевизора"],
        address="$(id)", lang="ru_RU.UTF-8", ran=False),
    Row("log-folder-is-a-file", ["--generation", "2019"], 10, ["cannot write its logs into the folder"],
        setup=log_folder_is_a_file, ran=False),
    Row("old-log-stuck", ["--generation", "2019"], 10, ["step3.txt", "cannot be removed"], setup=old_log_stuck,
        ran=False),
    Row("failed-push-old-package-on-tv", ["--fault", "fail-push"], 10,
        [FAILED["en"], "The widget could not be copied onto the TV"], setup=old_package_on_tv,
        logs={"step6.txt": "install completed"}),
    Row("log-folder-others-can-write", ["--generation", "2019"], 10,
        ["is not yours alone: other users of this computer can write it"], setup=shared_log_folder, ran=False),
    Row("tool-missing", ["--generation", "2019"], 9, ["A file of the installer is missing"], setup=tool_missing,
        ran=False),
    # A TV that asks for a key: the first run waits while its user allows this PC, the second
    # (the same TV and key: run after the first) goes straight through.
    Row("tv-asks-to-allow-this-pc", ["--auth", "known-keys={root}/tv-keys", "--auth-confirm-after", "2"], 0,
        [DONE["en"]], installed=True, logs={"step1.txt": "the TV may be asking on its screen to allow this PC"}),
    Row("tv-knows-this-pc", ["--auth", "known-keys={root}/tv-keys", "--auth-confirm-after", "2"], 0,
        [DONE["en"]], installed=True, logs={"step1.txt": "connected to 127.0.0.1:26101"},
        absent={"step1.txt": "allow this PC"}),
    Row("tv-asks-and-nobody-allows", ["--auth", "known-keys={root}/other-keys", "--auth-confirm-after", "never"], 5,
        [FAILED["en"], "asked on its screen whether to allow this PC", "choose Allow"], env={"IU_ALLOW_WAIT": "3"},
        logs={"step1.txt": "did not accept this PC's key within 3 s"}),
]
# The TV states the window meets too, with the series given as the window gives it: the same
# cause, told by the same piece of the same explanation.
ROWS += [Row("same-cause-" + t.name, t.tv, t.exit_status,
             [FAILED["en"], CAUSES[t.cause][1]] if t.cause else [DONE["en"]],
             args=["--series", ("J,K", "M,N,Q,R,T")[t.series]], logs=t.logs, installed=t.cause is None)
         for t in TV_STATES]


def check_row(row, root):
    work = os.path.join(root, row.name)
    os.makedirs(work)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    cli = ARGS.cli
    if row.setup:
        row.setup(work)
        if row.setup is tool_missing:
            cli = os.path.join(work, "velmora-install")
    def filled(text):
        return text.replace("{root}", root).replace("{work}", work).replace("{pki}", PKI)
    options = [filled(o) for o in row.tv or []]
    tv = start_tv(ARGS.tvsim, ARGS.certs, os.path.join(work, "tv"), ["--listen", "127.0.0.1:26101"] + options,
                  os.path.join(work, "tvsim.log")) if row.tv is not None else None
    try:
        env = dict(os.environ, LANG=row.lang, TMPDIR=tmp, VELMORA_CERT_DIR=os.path.join(work, "no-certificates"))
        env.update({name: filled(value) for name, value in row.env.items()})
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        started = time.monotonic()
        run = subprocess.run([cli] + row.args + [row.address], cwd=work, env=env, capture_output=True, text=True,
                             timeout=RUN_BOUND_S)
        took = time.monotonic() - started
        out = run.stdout + run.stderr
        if run.returncode != row.status:
            raise Failure(f"exit status {run.returncode}, wanted {row.status}:\n{out}")
        says_in_order(out, [filled(f) for f in row.says])
        logs = os.path.join(work, "velmora-logs")
        if not row.ran and os.path.isdir(logs) and any(n.startswith("step") and os.path.isfile(os.path.join(logs, n))
                                                        for n in os.listdir(logs)):
            raise Failure("a step ran: " + str(os.listdir(logs)))
        if not row.ran and row.setup is None and os.path.exists(logs):
            raise Failure("the log folder was made before the address was checked")
        for name, fragment in row.logs.items():
            text = open(os.path.join(logs, name), encoding="utf-8", errors="replace").read()
            if fragment not in text:
                raise Failure(f"{name} lacks {fragment!r}:\n{text}")
        for name, fragment in row.absent.items():
            text = open(os.path.join(logs, name), encoding="utf-8", errors="replace").read()
            if fragment in text:
                raise Failure(f"{name} holds {fragment!r}:\n{text}")
        for name in row.unmade:
            if os.path.exists(os.path.join(logs, name)):
                raise Failure(f"{name} was written")
        if row.package:
            wrong = check_package(row.package, os.path.join(work, "tvsim.log"),
                                  os.path.join(os.path.dirname(ARGS.cli), "Velmora.wgt"))
            if wrong:
                raise Failure(wrong)
        if os.listdir(tmp):
            raise Failure("staged files left: " + str(os.listdir(tmp)))
        if port_open(SERVER_PORT):
            raise Failure("the tool's server still runs")
        if row.installed and f"'{APP_ID}'" not in tv_apps(ARGS.iu, 26150):
            raise Failure("the TV's app list lacks the widget")
        return took
    finally:
        if tv:
            tv.terminate()
            tv.wait()


def tool_processes():
    """The processes of the tool the installer under test runs (beside it in the build tree), in
    this test's network namespace: other tests run the same tool meanwhile, each in its own."""
    tool = os.path.realpath(os.path.join(os.path.dirname(ARGS.cli), "iu"))
    ours = os.readlink("/proc/self/ns/net")
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == tool and os.readlink(f"/proc/{pid}/ns/net") == ours:
                found.append(pid)
        except OSError:
            pass
    return found


def install_started(work, tmp):
    log = os.path.join(work, "velmora-logs", "step6.txt")
    return os.path.exists(log) and "install start" in open(log).read()


def asking_capability(work, tmp):
    return os.path.exists(os.path.join(work, "velmora-logs", "capability.txt"))


# Where a stop comes: the TV installing (series given), or the TV stalling the capability
# question that picks the series (tool's child waiting on it).
STOP_POINTS = {
    "install": (["--install-duration", "20"], ["--series", "M,N,Q,R,T"], install_started),
    "capability": (["--fault", "stall"], [], asking_capability),
}


def check_stop(root, sig, point):
    """A stop signal at the point: no further step, no child of ours, no server, no staged files."""
    tv_options, cli_options, reached = STOP_POINTS[point]
    work = os.path.join(root, f"stop-{sig.name}-{point}")
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    tv = start_tv(ARGS.tvsim, ARGS.certs, os.path.join(work, "tv"), ["--listen", "127.0.0.1:26101"] + tv_options,
                  os.path.join(work, "tvsim.log"))
    try:
        env = dict(os.environ, LANG="en_US.UTF-8", TMPDIR=tmp)
        cli = subprocess.Popen([ARGS.cli] + cli_options + ["127.0.0.1"], cwd=work, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if reached(work, tmp):
                break
            time.sleep(0.1)
        else:
            cli.kill()
            raise Failure(f"the run did not reach the {point} step")
        stopped = time.monotonic()
        cli.send_signal(sig)
        out, _ = cli.communicate(timeout=15)
        took = time.monotonic() - stopped
        if cli.returncode != 128 + sig.value or "Installation stopped" not in out:
            raise Failure(f"exit status {cli.returncode}:\n{out}")
        for later in ("step7.txt",):
            if os.path.exists(os.path.join(work, "velmora-logs", later)):
                raise Failure(f"{later} was written after the stop")
        if tool_processes():
            raise Failure("the tool still runs: " + ", ".join(tool_processes()))
        if os.listdir(tmp):
            raise Failure("staged files left: " + str(os.listdir(tmp)))
        if port_open(SERVER_PORT):
            raise Failure("the tool's server still runs")
        if took > 8:
            raise Failure(f"stopping took {took:.1f} s")
        return took
    finally:
        tv.terminate()
        tv.wait()


def check_planted_link(root):
    """A link planted in the log folder during the run, in place of a log still to come, to a
    file of the user's: the step's log is not made through it; the file and the link stay."""
    work = os.path.join(root, "planted-link")
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    victim = os.path.join(work, "victim.txt")
    with open(victim, "w") as f:
        f.write("the user's own file\n")
    tv = start_tv(ARGS.tvsim, ARGS.certs, os.path.join(work, "tv"), ["--listen", "127.0.0.1:26101",
                  "--install-duration", "4"], os.path.join(work, "tvsim.log"))
    try:
        env = dict(os.environ, LANG="en_US.UTF-8", TMPDIR=tmp)
        cli = subprocess.Popen([ARGS.cli, "--series", "M,N,Q,R,T", "127.0.0.1"], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 30
        while not install_started(work, tmp):
            if time.monotonic() > deadline:
                cli.kill()
                raise Failure("the install step did not start")
            time.sleep(0.1)
        link = os.path.join(work, "velmora-logs", "step7.txt")
        os.symlink(victim, link)
        out, _ = cli.communicate(timeout=RUN_BOUND_S)
        if open(victim).read() != "the user's own file\n":
            raise Failure("the user's file was written through the planted link")
        if not os.path.islink(link) or os.readlink(link) != victim:
            raise Failure("the planted link was touched")
        if cli.returncode == 0:
            raise Failure(f"a run whose app list could not be logged reported success:\n{out}")
        return 0.0
    finally:
        tv.terminate()
        tv.wait()


def check_two_at_once(root):
    """Two installations started together onto two TVs: the second is refused at once and runs
    nothing (no log folder, no step, nothing on its TV); the first installs onto its own TV, whose
    server the second would otherwise have taken over."""
    work = os.path.join(root, "two-at-once")
    tvs = []
    try:
        for address in ("127.0.0.1", "127.0.0.2"):
            folder = os.path.join(work, address)
            os.makedirs(os.path.join(folder, "tmp"))
            tvs.append(start_tv(ARGS.tvsim, ARGS.certs, os.path.join(folder, "tv"),
                                ["--listen", address + ":26101", "--install-duration", "6"],
                                os.path.join(folder, "tvsim.log")))
        def start(address):
            folder = os.path.join(work, address)
            env = dict(os.environ, LANG="en_US.UTF-8", TMPDIR=os.path.join(folder, "tmp"))
            return subprocess.Popen([ARGS.cli, "--series", "M,N,Q,R,T", address], cwd=folder, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        started = time.monotonic()
        first = start("127.0.0.1")
        # The second starts once the first runs its steps (then it holds the lock for sure).
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(work, "127.0.0.1", "velmora-logs", "step1.txt")):
            if time.monotonic() > deadline or first.poll() is not None:
                first.kill()
                raise Failure("the first did not start its steps")
            time.sleep(0.05)
        second = start("127.0.0.2")
        second_out, _ = second.communicate(timeout=30)
        first_out, _ = first.communicate(timeout=RUN_BOUND_S)
        if second.returncode != 12 or "Another installation is running on this PC" not in second_out:
            raise Failure(f"the second: exit status {second.returncode}:\n{second_out}")
        if os.path.exists(os.path.join(work, "127.0.0.2", "velmora-logs")):
            raise Failure("the second made its log folder")
        if first.returncode != 0:
            raise Failure(f"the first: exit status {first.returncode}:\n{first_out}")
        if f"'{APP_ID}'" not in tv_apps(ARGS.iu, 26150, "127.0.0.1"):
            raise Failure("the first's TV lacks the widget")
        if f"'{APP_ID}'" in tv_apps(ARGS.iu, 26150, "127.0.0.2"):
            raise Failure("the second's TV got the widget")
        return time.monotonic() - started
    finally:
        for tv in tvs:
            tv.terminate()
            tv.wait()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--cli", "--tvsim", "--iu", "--certs", "--make-pki", "--mismatched"):
        parser.add_argument(name, required=True)
    parser.add_argument("--only", nargs="*")
    ARGS = parser.parse_args()
    enter_namespace("VELMORA_CLI_E2E_NETNS")
    root = tempfile.mkdtemp(prefix="velmora-cli-e2e-")
    # The user's certificates of the tests: throwaway keys made now.
    global PKI
    PKI = os.path.join(root, "pki")
    make_pki(PKI, ARGS.make_pki, ARGS.mismatched)
    # The tool's key for TVs that ask for one: this run's, never the user's.
    os.environ["IU_KEY_FILE"] = os.path.join(root, "iu.key")
    checks = [(r.name, lambda r=r: check_row(r, root)) for r in ROWS]
    checks += [("two-at-once", lambda: check_two_at_once(root)), ("planted-link", lambda: check_planted_link(root))]
    checks += [(f"stop-{s.name}-{p}", lambda s=s, p=p: check_stop(root, s, p))
               for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT) for p in STOP_POINTS]
    return run_checks(checks, ARGS.only, root)


if __name__ == "__main__":
    sys.exit(main())
