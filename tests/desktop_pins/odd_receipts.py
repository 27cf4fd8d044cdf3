#!/usr/bin/env python3
"""Signs a contract receipt of a shape the test witness service never makes (a log that goes
backwards, a key the folder does not trust), with python3's cryptography, never with the code
under test.

Usage: odd_receipts.py SEED_HEX OUT_FILE RECEIPT_JSON [SEED_HEX OUT_FILE RECEIPT_JSON ...]

For each three words: SEED_HEX is the signing witness's 32-byte Ed25519 seed in hex;
RECEIPT_JSON holds the receipt's fields but key_id, kind, sig and v. The receipt is written to
OUT_FILE in its canonical bytes: keys sorted, no blanks, no newline at the end.
"""
import hashlib
import json
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def write(seed, out, fields):
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
    public = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    receipt = dict(json.loads(fields), key_id=hashlib.sha256(public).hexdigest(), kind="receipt", v=1)
    receipt["sig"] = key.sign(canonical(receipt)).hex()
    with open(out, "wb") as f:
        f.write(canonical(receipt))


def main():
    words = sys.argv[1:]
    if not words or len(words) % 3:
        sys.exit(__doc__)
    for at in range(0, len(words), 3):
        write(*words[at:at + 3])


if __name__ == "__main__":
    main()
