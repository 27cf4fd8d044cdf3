#!/usr/bin/env python3
"""Values the verify golden pages hold, worked out apart from the client: the witness's
did:key and key_id, the ledger owner's key_id and the head chains the tests pin."""
import hashlib

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def b58(data: bytes) -> str:
    n = int.from_bytes(data, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + out


def public(seed_hex: str) -> bytes:
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed_hex))
    return key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


WITNESS_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
ALPHA_SEED = "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7"

w = public(WITNESS_SEED)
print("witness did", "did:key:z" + b58(b"\xed\x01" + w))
print("witness key_id", hashlib.sha256(w).hexdigest())
print("alpha owner key_id", hashlib.sha256(public(ALPHA_SEED)).hexdigest())
for n in (3, 5, 9, 12):
    print("alpha chain", n, hashlib.sha256(f"alpha ledger at {n}".encode()).hexdigest())
