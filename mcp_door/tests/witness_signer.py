#!/usr/bin/env python3
"""Signs, as a witness would, the statement of its key and one receipt of a head, with python3's
cryptography, never with the code under test.

Usage: witness_signer.py SEED_HEX FOLDER NAMESPACE HEAD_JSON RECEIVED_AT

SEED_HEX is the witness's 32-byte Ed25519 seed in hex. Writes FOLDER/witness_statement.json and
the receipt FOLDER/NAMESPACE.1.json (witness_seq 1), each in its canonical bytes: keys sorted,
no blanks, no newline at the end, the signature over those bytes without "sig". Prints the
witness's key id.
"""
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def signed(key, fields):
    fields["sig"] = key.sign(canonical(fields)).hex()
    return canonical(fields)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    seed, folder, namespace, head, received_at = sys.argv[1:]
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
    public = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    key_id = hashlib.sha256(public).hexdigest()
    os.makedirs(folder, exist_ok=True)
    statement = {"key_id": key_id, "kind": "witness_statement", "public_key": public.hex(),
                 "started_at": received_at, "v": 1}
    receipt = {"head": json.loads(head), "key_id": key_id, "kind": "receipt", "namespace": namespace,
               "received_at": received_at, "v": 1, "witness_seq": 1}
    with open(os.path.join(folder, "witness_statement.json"), "wb") as f:
        f.write(signed(key, statement))
    with open(os.path.join(folder, namespace + ".1.json"), "wb") as f:
        f.write(signed(key, receipt))
    print(key_id)


if __name__ == "__main__":
    main()
