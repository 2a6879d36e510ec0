#!/usr/bin/env python3
"""velmora-install --import-certificates from outside: a pair stored with its password, the
password from a file, the standard input or a terminal without echo; each refusal with its
reason and the folder as it was; wrong command lines."""
import argparse
import os
import pty
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ARGS = None
PASSWORD = "test-pass"


class ImportCertificates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki = tempfile.mkdtemp(prefix="velmora-import-pki-")
        subprocess.run(["bash", ARGS.make_pki, cls.pki, ARGS.mismatched], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmora-import-")
        self.folder = os.path.join(self.home, "certificates")
        self.env = dict(os.environ, VELMORA_CERT_DIR=self.folder, LANG="C")

    def tearDown(self):
        shutil.rmtree(self.home)

    def fixture(self, name):
        return os.path.join(self.pki, name)

    def run_cli(self, *args, stdin=""):
        return subprocess.run([ARGS.cli, "--import-certificates", *args], input=stdin, capture_output=True,
                              text=True, env=self.env, timeout=60)

    def folder_contents(self):
        if not os.path.isdir(self.folder):
            return None
        return {name: open(os.path.join(self.folder, name), "rb").read() for name in sorted(os.listdir(self.folder))}

    def test_pair_stored_with_its_password(self):
        result = self.run_cli(self.fixture("samsung-author.p12"), self.fixture("samsung-distributor.p12"),
                              "--password-file", self.fixture("password.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(self.folder, result.stdout)
        self.assertIn("DUIDTEST0001, SECONDTV0002", result.stdout)
        self.assertEqual(self.folder_contents(), {
            "author.p12": open(self.fixture("samsung-author.p12"), "rb").read(),
            "distributor.p12": open(self.fixture("samsung-distributor.p12"), "rb").read(),
            "password.txt": (PASSWORD + "\n").encode(),
        })
        self.assertEqual(stat.S_IMODE(os.stat(self.folder).st_mode), 0o700)
        for name in os.listdir(self.folder):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, name)).st_mode), 0o600, name)

    def test_password_from_the_standard_input(self):
        result = self.run_cli(self.fixture("author.p12"), self.fixture("distributor.p12"), stdin=PASSWORD + "\r\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.folder_contents()["password.txt"], (PASSWORD + "\n").encode())

    def test_password_asked_on_a_terminal_without_echo(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(ARGS.cli, [ARGS.cli, "--import-certificates", self.fixture("author.p12"),
                                 self.fixture("distributor.p12")], self.env)
        seen = b""

        def read_until(text):
            nonlocal seen
            while text not in seen:
                ready, _, _ = select.select([fd], [], [], 30)
                self.assertTrue(ready, "no %r in %r" % (text, seen))
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk

        read_until(b"Password of the certificates: ")
        os.write(fd, (PASSWORD + "\n").encode())
        read_until(b"saved in")
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertNotIn(PASSWORD.encode(), seen)

    def test_refusals_leave_the_folder_as_it_was(self):
        self.assertEqual(self.run_cli(self.fixture("author.p12"), self.fixture("distributor.p12"),
                                      "--password-file", self.fixture("password.txt")).returncode, 0)
        before = self.folder_contents()
        wrong = os.path.join(self.home, "wrong-password.txt")
        with open(wrong, "w") as f:
            f.write("not-the-password\n")
        cases = [
            ("wrong password", [self.fixture("samsung-author.p12"), self.fixture("samsung-distributor.p12")], wrong,
             "The password does not open " + self.fixture("samsung-author.p12")),
            ("key not matching", [self.fixture("mismatched.p12"), self.fixture("samsung-distributor.p12")], None,
             "The private key does not belong to the certificate in " + self.fixture("mismatched.p12")),
            ("no DUID", [self.fixture("samsung-author.p12"), self.fixture("no-duid.p12")], None,
             "The distributor certificate lists no TV (DUID): " + self.fixture("no-duid.p12")),
            ("no such file", [self.fixture("samsung-author.p12"), self.fixture("missing.p12")], None,
             self.fixture("missing.p12")),
            ("no such password file", [self.fixture("samsung-author.p12"), self.fixture("samsung-distributor.p12")],
             self.fixture("missing.txt"), self.fixture("missing.txt")),
        ]
        for what, files, password_file, message in cases:
            with self.subTest(what):
                result = self.run_cli(*files, "--password-file", password_file or self.fixture("password.txt"))
                self.assertEqual(result.returncode, 11, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.folder_contents(), before)

    def test_wrong_command_lines(self):
        for args in ([], [self.fixture("author.p12")], [self.fixture("author.p12"), "a", "b"],
                     [self.fixture("author.p12"), self.fixture("distributor.p12"), "--password-file"],
                     [self.fixture("author.p12"), self.fixture("distributor.p12"), "--lang", "en"]):
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("--import-certificates AUTHOR.p12 DISTRIBUTOR.p12", result.stderr)
                self.assertIsNone(self.folder_contents())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--make-pki", required=True)
    parser.add_argument("--mismatched", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
