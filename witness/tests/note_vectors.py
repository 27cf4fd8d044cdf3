#!/usr/bin/env python3
"""Known answers for signed notes, checkpoints and cosignatures, worked out apart from the
library with hashlib and the cryptography package, from the public signed-note,
tlog-checkpoint and tlog-cosignature formats. Writes note_vectors.json beside itself.

The file is meant to be shared: any reader of the same formats (the seal side included)
can check itself against it.
"""
import base64
import hashlib
import json
import os
import struct

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

WITNESS_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"  # RFC 8032 TEST 1
COSIGNER_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"  # RFC 8032 TEST 2
ORIGIN = "witness.example.org/witness/v1"
COSIGNER = "cosigner.example.net/w1"
TIMESTAMP = 1767225600  # 2026-01-01T00:00:00Z


def key(seed_hex):
    k = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed_hex))
    pub = k.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return k, pub


def key_id(name, kind, pub):
    return hashlib.sha256(name.encode() + b"\n" + bytes([kind]) + pub).digest()[:4]


def vkey(name, kind, pub):
    return name + "+" + key_id(name, kind, pub).hex() + "+" + base64.b64encode(bytes([kind]) + pub).decode()


def sig_line(name, body):
    return "\u2014 " + name + " " + base64.b64encode(body).decode() + "\n"


witness, witness_pub = key(WITNESS_SEED)
cosigner, cosigner_pub = key(COSIGNER_SEED)

root = hashlib.sha256(b"a root for the vectors").digest()
adopted_root = hashlib.sha256(b"the adopted root").digest()
adoption = "adopted at size 3, root " + base64.b64encode(adopted_root).decode() + \
    ", at 2026-01-01T00:00:00Z, by Ada Lovelace"
plain = ORIGIN + "\n7\n" + base64.b64encode(root).decode() + "\n"
adopted = plain + adoption + "\n"

note = adopted + "\n" + sig_line(ORIGIN, key_id(ORIGIN, 1, witness_pub) + witness.sign(adopted.encode()))

message = b"cosignature/v1\ntime " + str(TIMESTAMP).encode() + b"\n" + adopted.encode()
cosignature = sig_line(COSIGNER, key_id(COSIGNER, 4, cosigner_pub) + struct.pack(">Q", TIMESTAMP) +
                       cosigner.sign(message))

subtree = (b"subtree/v1\n\x00" + bytes([len(COSIGNER)]) + COSIGNER.encode() + struct.pack(">Q", TIMESTAMP) +
           bytes([len(ORIGIN)]) + ORIGIN.encode() + struct.pack(">Q", 0) + struct.pack(">Q", 7) + root)

vectors = {
    "witness_seed": WITNESS_SEED,
    "cosigner_seed": COSIGNER_SEED,
    "origin": ORIGIN,
    "cosigner": COSIGNER,
    "timestamp": TIMESTAMP,
    "root_hex": root.hex(),
    "adopted_root_hex": adopted_root.hex(),
    "witness_key_id_hex": key_id(ORIGIN, 1, witness_pub).hex(),
    "witness_vkey": vkey(ORIGIN, 1, witness_pub),
    "cosigner_vkey": vkey(COSIGNER, 4, cosigner_pub),
    "adoption_line": adoption,
    "checkpoint": plain,
    "adopted_checkpoint": adopted,
    "signed_note": note,
    "cosignature_message": message.decode(),
    "cosignature_line": cosignature,
    "cosigned_subtree_hex": subtree.hex(),
}

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "note_vectors.json"), "w", encoding="utf-8") as f:
    json.dump(vectors, f, indent=2, ensure_ascii=False)
    f.write("\n")
