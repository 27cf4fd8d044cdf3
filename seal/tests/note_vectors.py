#!/usr/bin/env python3
"""Known-answer vectors for signed notes, checkpoints and cosignatures, worked out from the
public signed-note, tlog-checkpoint and tlog-cosignature formats with python3's hashlib and
the `cryptography` package, independently of the C++ code. Run it to print the values that
signed_note_test.cpp holds."""
import base64
import hashlib
import struct

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives import serialization

ORIGIN = "witness.pelorin.invalid/witness/v1"
COSIGNER = "cosigner.example"
TIME = 1700000000


def key(seed_byte):
    k = Ed25519PrivateKey.from_private_bytes(bytes([seed_byte]) * 32)
    pub = k.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return k, pub


def key_id(name, kind, pub):
    return hashlib.sha256(name.encode() + b"\n" + bytes([kind]) + pub).digest()[:4]


def vkey(name, kind, pub):
    return name + "+" + key_id(name, kind, pub).hex() + "+" + base64.b64encode(bytes([kind]) + pub).decode()


def leaf_hash(data):
    return hashlib.sha256(b"\x00" + data).digest()


def node_hash(l, r):
    return hashlib.sha256(b"\x01" + l + r).digest()


def mth(hashes):
    if len(hashes) == 1:
        return hashes[0]
    k = 1
    while k * 2 < len(hashes):
        k *= 2
    return node_hash(mth(hashes[:k]), mth(hashes[k:]))


def path(m, hashes):
    if len(hashes) <= 1:
        return []
    k = 1
    while k * 2 < len(hashes):
        k *= 2
    if m < k:
        return path(m, hashes[:k]) + [mth(hashes[k:])]
    return path(m - k, hashes[k:]) + [mth(hashes[:k])]


def line(name, blob):
    return "\u2014 " + name + " " + base64.b64encode(blob).decode() + "\n"


witness, witness_pub = key(0x11)
cosigner, cosigner_pub = key(0x22)
leaves = [b"leaf zero", b"leaf one", b"leaf two"]
hashes = [leaf_hash(x) for x in leaves]
root = mth(hashes)
text = ORIGIN + "\n" + str(len(leaves)) + "\n" + base64.b64encode(root).decode() + "\n"
note = text + "\n" + line(ORIGIN, key_id(ORIGIN, 1, witness_pub) + witness.sign(text.encode()))
message = ("cosignature/v1\ntime " + str(TIME) + "\n" + text).encode()
cosig = line(COSIGNER, key_id(COSIGNER, 4, cosigner_pub) + struct.pack(">Q", TIME) + cosigner.sign(message))

print("witness vkey:  ", vkey(ORIGIN, 1, witness_pub))
print("cosigner vkey: ", vkey(COSIGNER, 4, cosigner_pub))
print("root:          ", root.hex())
print("proof of 1:    ", [p.hex() for p in path(1, hashes)])
print("note:          ", repr(note))
print("cosignature:   ", repr(cosig))
