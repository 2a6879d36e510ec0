#!/usr/bin/env python3
"""The Debian package from outside: built by CPack into a temporary folder, it must hold the
installer, iu and the widget package, owned by root with programs 0755 and data 0644, name the
libraries it links (libcurl4, libssl3) as dependencies, and the installer unpacked from it
(dpkg-deb -x) must install onto tvsim, in a network namespace of its own, with its own iu even
when another program called iu lies beside it (as on PATH in /usr/bin).

Usage: package_test.py --config CPackConfig.cmake --tvsim TVSIM --iu IU --certs DIR
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from clitest import Failure, enter_namespace, port_open, start_tv, tv_apps

EXPECTED = {  # path in the package -> mode
    "./usr/bin/velmora-install": "-rwxr-xr-x",
    "./usr/lib/velmora-installer/iu": "-rwxr-xr-x",
    "./usr/share/velmora-installer/Velmora.wgt": "-rw-r--r--",
}


def main():
    parser = argparse.ArgumentParser()
    for name in ("--config", "--tvsim", "--iu", "--certs"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    enter_namespace("VELMORA_CLI_PACKAGE_NETNS")
    root = tempfile.mkdtemp(prefix="velmora-cli-package-")
    tv = None
    try:
        subprocess.run(["cpack", "-G", "DEB", "--config", args.config, "-B", root], check=True, capture_output=True)
        debs = glob.glob(os.path.join(root, "velmora-installer_*.deb"))
        if len(debs) != 1:
            raise Failure("packages made: " + str(os.listdir(root)))
        listing = subprocess.run(["dpkg-deb", "-c", debs[0]], check=True, capture_output=True, text=True).stdout
        files = {}
        for line in listing.splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if owner != "root/root":
                raise Failure("not owned by root: " + line)
            if mode.startswith("d"):
                if mode != "drwxr-xr-x":
                    raise Failure("folder mode: " + line)
            else:
                files[path] = mode
        if files != EXPECTED:
            raise Failure("files and modes:\n" + listing)
        depends = subprocess.run(["dpkg-deb", "-f", debs[0], "Depends"], check=True, capture_output=True,
                                 text=True).stdout
        # The sign-in's HTTPS (libcurl) and keys (OpenSSL's libcrypto, packaged as libssl3).
        named = {part.split()[0] for part in depends.replace("|", ",").split(",") if part.strip()}
        missing = {"libc6", "libcurl4", "libssl3"} - named
        if missing:
            raise Failure(f"the dependencies lack {sorted(missing)}: {depends}")
        print("PASS contents: " + ", ".join(f"{p} {m}" for p, m in sorted(files.items())) + "; depends: " +
              depends.strip(), flush=True)

        unpacked = os.path.join(root, "unpacked")
        subprocess.run(["dpkg-deb", "-x", debs[0], unpacked], check=True)
        stranger = os.path.join(unpacked, "usr/bin/iu")
        marker = os.path.join(root, "stranger-ran")
        with open(stranger, "w") as f:
            f.write(f"#!/bin/sh\ntouch '{marker}'\nexit 1\n")
        os.chmod(stranger, 0o755)
        work = os.path.join(root, "work")
        tmp = os.path.join(root, "tmp")
        os.makedirs(work)
        os.makedirs(tmp)
        tv = start_tv(args.tvsim, args.certs, os.path.join(root, "tv"), ["--listen", "127.0.0.1:26101"],
                      os.path.join(root, "tvsim.log"))
        run = subprocess.run([os.path.join(unpacked, "usr/bin/velmora-install"), "--lang", "en", "127.0.0.1"], cwd=work,
                             env=dict(os.environ, TMPDIR=tmp), capture_output=True, text=True, timeout=60)
        if run.returncode != 0 or "The widget is installed." not in run.stdout:
            raise Failure(f"exit status {run.returncode}:\n{run.stdout}{run.stderr}")
        if "'Kx7RmVq2Tz.Velmora'" not in tv_apps(args.iu, 26150) or os.listdir(tmp) or port_open(26099):
            raise Failure("not installed, or staged files or the server left")
        if os.path.exists(marker):
            raise Failure("the installer ran the iu beside it in usr/bin, not its own")
        print("PASS installs from the unpacked package", flush=True)
        return 0
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"FAIL package: {e}", getattr(e, "stderr", "") or "", flush=True)
        return 1
    finally:
        if tv:
            tv.terminate()
            tv.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
