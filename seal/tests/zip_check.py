#!/usr/bin/env python3
"""Checks bundles and packets the way an outside reader would, with python's own zip and JSON.

Usage: zip_check.py ZIP [ZIP2]

Every entry must be stored, dated 1980-01-01 00:00:00, made on Unix with mode 100644, with
the UTF-8 name flag exactly for a name beyond ASCII, no extra fields, no folders and no
comments; manifest.json first, then every other member in ascending name order; the
manifest must be json.dumps(indent=2, sort_keys=True) of itself plus a line feed, and list
every other member with its SHA-256 and size. The file's bytes must equal the archive this
script builds from the same members with struct.pack, field by field. With ZIP2, the two
must hold the same members with the same bytes, the manifests differing only in "made".
Prints "ok" and exits 0, or prints the first fault and exits 1.
"""
import hashlib
import json
import struct
import sys
import zipfile
import zlib


def fail(message):
    print(message)
    sys.exit(1)


def rebuilt(entries):
    """The archive's bytes, written here independently of the seal's writer."""
    out = b""
    central = b""
    for name, data in entries:
        raw = name.encode("utf-8")
        flags = 0 if all(ord(c) < 128 for c in name) else 0x800
        crc = zlib.crc32(data) & 0xFFFFFFFF
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, flags, 0, 0, 0x21, crc, len(data), len(data), len(raw), 0)
        out += raw + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 10, flags, 0, 0, 0x21, crc,
                               len(data), len(data), len(raw), 0, 0, 0, 0, 0o100644 << 16, offset)
        central += raw
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return out + central + end


def check(path):
    with open(path, "rb") as f:
        raw = f.read()
    z = zipfile.ZipFile(path)
    if z.testzip() is not None:
        fail(f"{path}: a member's CRC does not hold")
    if z.comment:
        fail(f"{path}: the archive has a comment")
    infos = z.infolist()
    names = [i.filename for i in infos]
    if not names or names[0] != "manifest.json":
        fail(f"{path}: manifest.json is not the first entry: {names}")
    if names[1:] != sorted(names[1:]):
        fail(f"{path}: entries are not in name order: {names}")
    for i in infos:
        if i.is_dir():
            fail(f"{path}: a folder entry {i.filename}")
        if i.compress_type != zipfile.ZIP_STORED:
            fail(f"{path}: {i.filename} is not stored")
        if i.date_time != (1980, 1, 1, 0, 0, 0):
            fail(f"{path}: {i.filename} is dated {i.date_time}")
        if i.create_system != 3 or (i.external_attr >> 16) != 0o100644:
            fail(f"{path}: {i.filename} made on {i.create_system} with {oct(i.external_attr >> 16)}")
        if i.extra or i.comment:
            fail(f"{path}: {i.filename} has an extra field or a comment")
        if bool(i.flag_bits & 0x800) == all(ord(c) < 128 for c in i.filename):
            fail(f"{path}: {i.filename} has the UTF-8 flag wrong")
    text = z.read("manifest.json")
    manifest = json.loads(text)
    if text != (json.dumps(manifest, indent=2, sort_keys=True) + "\n").encode("ascii"):
        fail(f"{path}: the manifest is not in its fixed text form")
    if sorted(manifest) != ["made", "members", "spec"] or manifest["spec"] != "6":
        fail(f"{path}: the manifest's keys are {sorted(manifest)}")
    listed = [(m["name"], m["sha256"], m["size"]) for m in manifest["members"]]
    members = {n: z.read(n) for n in names[1:]}
    found = [(n, hashlib.sha256(b).hexdigest(), len(b)) for n, b in members.items()]
    if listed != found:
        fail(f"{path}: the manifest does not list the members as they are")
    if raw != rebuilt([("manifest.json", text)] + list(members.items())):
        fail(f"{path}: the bytes differ from the archive built field by field")
    return manifest, members


def main():
    first = check(sys.argv[1])
    if len(sys.argv) > 2:
        second = check(sys.argv[2])
        if first[1] != second[1]:
            fail("the two archives hold different members")
        a, b = dict(first[0]), dict(second[0])
        a.pop("made"), b.pop("made")
        if a != b:
            fail("the two manifests differ beyond made")
    print("ok")


main()
