#!/usr/bin/env python3
"""Decodes 8-bit RGBA PNG files apart from the program's own code, for the tray picture tests.

Usage: png_pixels.py FILE...
A FILE may also hold a data address, "data:image/png;base64," and the PNG in base64.
Prints one JSON list: for each file, {"width", "height", "rgba"} with every pixel's four bytes
as hex, row by row from the top. The chunks are read by hand, the IDAT chunks inflated with
zlib and each row unfiltered here (PNG's five filter types), so nothing of libpng is trusted.
"""
import base64
import json
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    idat = b""
    width = height = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]:
            raise ValueError("bad CRC in " + kind.decode())
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("not 8-bit RGBA without interlace")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    prior = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prior[i]
            c = prior[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                raise ValueError("unknown filter %d" % kind)
        rows.append(bytes(line))
        prior = line
    return {"width": width, "height": height, "rgba": b"".join(rows).hex()}


def read(name):
    data = open(name, "rb").read()
    start = b"data:image/png;base64,"
    return base64.b64decode(data[len(start):], validate=True) if data.startswith(start) else data


print(json.dumps([decode(read(name)) for name in sys.argv[1:]]))
