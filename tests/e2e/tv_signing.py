"""TVs from 2023 on, which install only a widget signed for their DUID, as both installers'
end-to-end tests play them: the user's certificate pairs of the test PKI (made at test time by
core/signing/tests/make_test_pki.sh), tvsim trusting that PKI's roots, and which package a TV got."""
import hashlib
import os
import shutil
import subprocess

# A pair of the test PKI -> the roots a TV must trust for it: "" our own pair (DUIDTEST0001),
# "samsung-" one to the shape of Samsung's (DUIDTEST0001 and SECONDTV0002).
ROOTS = {"": ("author-root", "distributor-root"), "samsung-": ("samsung-author-root", "partner-root")}


def make_pki(folder, make_pki_script, mismatched):
    os.makedirs(folder)
    subprocess.run(["bash", make_pki_script, folder, mismatched], check=True)


def tv_for_pair(generation, duid, prefix, pki="{pki}"):
    """tvsim options: a TV of the generation and DUID that trusts the roots of the pair."""
    author, distributor = ROOTS[prefix]
    return ["--generation", generation, "--duid", duid, "--author-ca", f"{pki}/{author}.pem",
            "--distributor-ca", f"{pki}/{distributor}.pem"]


def store_pair(pki, prefix, folder, password=None):
    """The user's certificate folder holding the pair (password: another password.txt)."""
    os.makedirs(folder, mode=0o700)
    for name in ("author.p12", "distributor.p12"):
        shutil.copy(os.path.join(pki, prefix + name), os.path.join(folder, name))
    with open(os.path.join(folder, "password.txt"), "w") as f:
        f.write(password or open(os.path.join(pki, "password.txt")).read())


def check_package(kind, tv_log, vendor_package):
    """Returns None when the TV got the vendor's package byte for byte (kind "vendor") or a copy
    of its own ("signed"), else what went wrong: tvsim prints the SHA-256 of what it installs."""
    vendor = hashlib.sha256(open(vendor_package, "rb").read()).hexdigest()
    got = [line.rsplit(" ", 1)[1] for line in open(tv_log, errors="replace").read().splitlines()
           if line.startswith("tvsim: installing ")]
    if len(got) != 1 or (got[0] == vendor) != (kind == "vendor"):
        return f"the TV got {got}, the vendor's package is {vendor}; wanted: {kind}"
    return None
