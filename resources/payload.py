#!/usr/bin/env python3
"""The form in which the installer carries its payloads (iu.exe, Velmora.wgt) as resources:
the file's size and CRC-32 (each 4 bytes, little-endian), then its bytes as one raw deflate
stream (RFC 1951), made by zlib at level 9. The installer unpacks it when staging
(mainwin/Staging.cpp); the release scripts and tests unpack it with this file.

    payload.py pack FILE PACKED      FILE as a payload resource
    payload.py unpack PACKED FILE    the payload's file, once its size and CRC-32 are checked

The same file packs to the same bytes with the same zlib (the build is reproducible).
Failures end with status 1 and the reason.
"""
import os
import struct
import sys
import zlib

HEADER = struct.Struct('<II')
LEVEL = 9


class Damaged(Exception):
    pass


def pack(data):
    compressor = zlib.compressobj(LEVEL, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY)
    return HEADER.pack(len(data), zlib.crc32(data)) + compressor.compress(data) + compressor.flush()


def unpack(packed):
    if len(packed) < HEADER.size:
        raise Damaged(f'{len(packed)} bytes, shorter than the header')
    size, crc = HEADER.unpack_from(packed)
    inflater = zlib.decompressobj(-15)
    try:
        data = inflater.decompress(packed[HEADER.size:])
    except zlib.error as e:
        raise Damaged(f'the deflate stream is damaged ({e})') from None
    if not inflater.eof:
        raise Damaged('the deflate stream ends too early')
    if inflater.unused_data:
        raise Damaged(f'{len(inflater.unused_data)} bytes follow the deflate stream')
    if len(data) != size:
        raise Damaged(f'it holds {len(data)} bytes; its header says {size}')
    if zlib.crc32(data) != crc:
        raise Damaged('its CRC-32 does not match its header')
    return data


def main(args):
    if len(args) != 3 or args[0] not in ('pack', 'unpack'):
        print(f'usage: {sys.argv[0]} pack FILE PACKED | unpack PACKED FILE', file=sys.stderr)
        return 2
    verb, source, target = args
    try:
        with open(source, 'rb') as f:
            data = f.read()
        result = pack(data) if verb == 'pack' else unpack(data)
        # Written whole or not at all: a half-written file never stands under the target's name.
        with open(target + '.part', 'wb') as f:
            f.write(result)
        os.replace(target + '.part', target)
    except (OSError, Damaged) as e:
        print(f'payload.py: {source}: {e}', file=sys.stderr)
        return 1
    return 0

if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
