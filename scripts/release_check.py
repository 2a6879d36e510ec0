#!/usr/bin/env python3
"""What release.sh writes into RELEASE.txt and verify_release.sh checks against it.

  release_check.py exe-signer EXE        the Authenticode signer: "FINGERPRINT SUBJECT", or "none"
  release_check.py wgt-signers WGT       verifies both widget signatures with xmlsec1 and prints
                                         "author FINGERPRINT SUBJECT" and "distributor ..."
  release_check.py same-wgt RELEASED BUILT
                                         every entry but the two signature files byte for byte
                                         the same (local header, data and central record), in the
                                         same order, and nothing in either file outside its entries

FINGERPRINT is the SHA-256 of the signer's certificate (hex pairs with colons, as openssl
prints it), SUBJECT its subject as RFC 2253. Failures end with status 1 and the reason.
"""
import base64
import os
import re
import ssl
import struct
import subprocess
import sys
import tempfile
import zipfile

SIGNATURE_FILES = {"author": "author-signature.xml", "distributor": "signature1.xml"}


class Refused(Exception):
    pass


def run(*args, data=None):
    done = subprocess.run(list(args), input=data, capture_output=True)
    if done.returncode != 0:
        raise Refused(f"{args[0]} {args[1]} failed: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def certificate_id(pem):
    """FINGERPRINT SUBJECT of one PEM certificate."""
    out = run("openssl", "x509", "-noout", "-fingerprint", "-sha256", "-subject", "-nameopt", "RFC2253",
              data=pem.encode()).decode()
    fingerprint = re.search(r"Fingerprint=([0-9A-F:]+)", out).group(1)
    subject = re.search(r"^subject=(.*)$", out, re.M).group(1).strip()
    return f"{fingerprint} {subject}"


def exe_signer(exe):
    """The certificate that the signature's (first, outer) SignerInfo names by issuer and serial."""
    with tempfile.TemporaryDirectory() as work:
        signature = os.path.join(work, "signature.der")
        done = subprocess.run(["osslsigncode", "extract-signature", "-in", exe, "-out", signature],
                              capture_output=True)
        if done.returncode != 0 or not os.path.exists(signature):
            return "none"
        printed = run("openssl", "pkcs7", "-inform", "DER", "-in", signature, "-print").decode()
        wanted = re.search(r"signer_info:\s*version: \d+\s*issuer_and_serial:\s*issuer: (.*)\n\s*serial: (\S+)",
                           printed)
        if not wanted:
            raise Refused(f"{exe}: the signature names no signer")
        serial = int(wanted.group(2), 16 if wanted.group(2).lower().startswith("0x") else 10)
        certificates = run("openssl", "pkcs7", "-inform", "DER", "-in", signature, "-print_certs").decode()
        for pem in re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", certificates, re.S):
            out = run("openssl", "x509", "-noout", "-serial", "-issuer", "-nameopt", "oneline,-space_eq",
                      data=pem.encode()).decode()
            issuer = re.search(r"^issuer=(.*)$", out, re.M).group(1).strip()
            if int(re.search(r"serial=([0-9A-Fa-f]+)", out).group(1), 16) == serial and issuer == wanted.group(1).strip():
                return certificate_id(pem)
        raise Refused(f"{exe}: the signer's certificate is not in the signature")


def wgt_signers(wgt):
    """Both signatures verified over the unpacked package with the key of the certificate that
    each names first (its signer), never a key found elsewhere; their signers."""
    lines = []
    with tempfile.TemporaryDirectory() as work:
        with zipfile.ZipFile(wgt) as package:
            for name in package.namelist():
                if name.startswith("/") or ".." in name.split("/"):
                    raise Refused(f"{wgt}: entry {name!r} points outside the package")
            package.extractall(work)
        for role, name in SIGNATURE_FILES.items():
            path = os.path.join(work, name)
            if not os.path.isfile(path):
                raise Refused(f"Velmora.wgt has no {name}")
            certificates = re.findall(r"<(?:\w+:)?X509Certificate>(.*?)</(?:\w+:)?X509Certificate>",
                                      open(path, encoding="utf-8").read(), re.S)
            if not certificates:
                raise Refused(f"Velmora.wgt: {name} names no certificate")
            pem = ssl.DER_cert_to_PEM_cert(base64.b64decode("".join(certificates[0].split())))
            signer = os.path.join(work, role + "-signer.pem")
            with open(signer, "w") as f:
                f.write(pem)
            done = subprocess.run(["xmlsec1", "--verify", "--pubkey-cert-pem", signer, "--enabled-key-data",
                                   "key-name", name], cwd=work, capture_output=True, text=True)
            os.remove(signer)
            if done.returncode != 0:
                raise Refused(f"Velmora.wgt: the {role} signature ({name}) does not verify: "
                              + " ".join(done.stderr.split()[-12:]))
            lines.append(f"{role} {certificate_id(pem)}")
    return "\n".join(lines)


def entries(path):
    """name -> (local header and data, central record without its offset), in order; refuses a
    file with bytes outside its entries (a gap, a comment, anything after the end record)."""
    data = open(path, "rb").read()
    with zipfile.ZipFile(path) as package:
        infos = package.infolist()
        if package.comment:
            raise Refused(f"{path}: the archive carries a comment")
    end = len(data) - 22
    if end < 0 or data[end:end + 4] != b"PK\x05\x06":
        raise Refused(f"{path}: no end record at the end of the file")
    directory_size, directory_at = struct.unpack_from("<II", data, end + 12)
    if directory_at + directory_size != end:
        raise Refused(f"{path}: bytes between the central directory and its end record")
    result = {}
    at, record_at = 0, directory_at
    for info in sorted(infos, key=lambda i: i.header_offset):
        if info.header_offset != at or data[at:at + 4] != b"PK\x03\x04":
            raise Refused(f"{path}: bytes before the entry {info.filename} (offset {at})")
        name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
        stop = at + 30 + name_length + extra_length + info.compress_size
        if info.flag_bits & 0x08:  # a data descriptor follows, with or without its signature
            stop += 16 if data[stop:stop + 4] == b"PK\x07\x08" else 12
        if data[record_at:record_at + 4] != b"PK\x01\x02":
            raise Refused(f"{path}: central directory out of order at {info.filename}")
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, record_at + 28)
        record_stop = record_at + 46 + name_length + extra_length + comment_length
        record = bytearray(data[record_at:record_stop])
        record[42:46] = b"\0\0\0\0"  # the local header's offset moves with the signatures' sizes
        result[info.filename] = (data[at:stop], bytes(record))
        at, record_at = stop, record_stop
    if at != directory_at or record_at != end:
        raise Refused(f"{path}: bytes after the last entry or the last central record")
    return result


def same_wgt(released, built):
    mine, theirs = entries(built), entries(released)
    unsigned = lambda names: [n for n in names if n not in SIGNATURE_FILES.values()]
    if unsigned(theirs) != unsigned(mine):
        raise Refused(f"Velmora.wgt differs: entries {unsigned(theirs)} in the release, {unsigned(mine)} built here")
    for name in SIGNATURE_FILES.values():
        if name not in theirs:
            raise Refused(f"Velmora.wgt differs: no {name} in the release")
    if list(theirs) != list(mine):
        raise Refused(f"Velmora.wgt differs: entries in the order {list(theirs)}, built here {list(mine)}")
    differing = [n for n in unsigned(theirs) if theirs[n] != mine[n]]
    if differing:
        raise Refused("Velmora.wgt differs from the one built here in " + ", ".join(differing))
    return f"Velmora.wgt: {len(unsigned(theirs))} entries the same as built here; only the signatures differ"


def main():
    commands = {"exe-signer": (exe_signer, 1), "wgt-signers": (wgt_signers, 1), "same-wgt": (same_wgt, 2)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + commands[sys.argv[1]][1]:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    function, _ = commands[sys.argv[1]]
    try:
        print(function(*sys.argv[2:]))
    except (Refused, zipfile.BadZipFile, OSError) as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
