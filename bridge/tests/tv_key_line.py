#!/usr/bin/env python3
"""Prints the line a TV that asks for a key keeps for a PC's key file, computed from the modulus
and exponent that openssl reads out of the file, with Python's own integers: the 32-bit word
count, -1/n mod 2^32, n and 2^4096 mod n as little-endian words, the exponent, in base64, then a
space and the comment.

    tv_key_line.py KEY_FILE COMMENT
"""
import base64
import re
import struct
import subprocess
import sys


def main():
    key, comment = sys.argv[1], sys.argv[2]
    text = subprocess.run(["openssl", "rsa", "-inform", "MSBLOB", "-in", key, "-noout", "-text"], check=True,
                          capture_output=True, text=True).stdout
    modulus = subprocess.run(["openssl", "rsa", "-inform", "MSBLOB", "-in", key, "-noout", "-modulus"], check=True,
                             capture_output=True, text=True).stdout
    n = int(modulus.strip().split("=", 1)[1], 16)
    e = int(re.search(r"publicExponent: (\d+)", text).group(1))
    assert n.bit_length() == 2048, n.bit_length()
    n0inv = -pow(n, -1, 2**32) % 2**32
    rr = pow(2, 4096, n)
    raw = struct.pack("<II", 64, n0inv) + n.to_bytes(256, "little") + rr.to_bytes(256, "little") + struct.pack("<I", e)
    print(base64.b64encode(raw).decode() + " " + comment)


if __name__ == "__main__":
    main()
