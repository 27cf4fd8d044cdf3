#!/usr/bin/env python3
"""Signs a contract receipt of a shape the test witness service never makes (a log that goes
backwards, a key the folder does not trust), with python3's cryptography, never with the code
under test.

Usage: odd_receipts.py SEED_HEX OUT_FILE RECEIPT_JSON

SEED_HEX is the witness's 32-byte Ed25519 seed in hex; RECEIPT_JSON holds the receipt's fields
but key_id, kind, sig and v. The receipt is written to OUT_FILE in its canonical bytes: keys
sorted, no blanks, no newline at the end.
"""
import hashlib
import json
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def main():
    seed, out, fields = bytes.fromhex(sys.argv[1]), sys.argv[2], json.loads(sys.argv[3])
    key = Ed25519PrivateKey.from_private_bytes(seed)
    public = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    receipt = dict(fields, key_id=hashlib.sha256(public).hexdigest(), kind="receipt", v=1)
    receipt["sig"] = key.sign(canonical(receipt)).hex()
    with open(out, "wb") as f:
        f.write(canonical(receipt))


if __name__ == "__main__":
    main()
