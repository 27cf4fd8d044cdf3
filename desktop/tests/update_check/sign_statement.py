#!/usr/bin/env python3
"""Signs the known-answer latest-version statement with the tests' release key.

Usage: sign_statement.py            prints the statement's bytes and the release key
       sign_statement.py --write    writes known_statement.json beside this script

The release key is the tests' own, made from a fixed seed below; no product holds it. The
statement is signed over the contract's canonical bytes of everything but sig (keys sorted,
no blanks, UTF-8) with python's cryptography, written apart from the program's own code, and
laid out with blanks and another key order on purpose: the signature covers the canonical
bytes, not the bytes sent.
"""
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

SEED = hashlib.sha256(b"pelorin update check test release key").digest()


def release_key():
    private = Ed25519PrivateKey.from_private_bytes(SEED)
    public = private.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    return private, public


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def statement():
    private, public = release_key()
    body = {
        "v": 1,
        "kind": "latest_version",
        "version": "0.2.0",
        "download": "https://downloads.example.org/pelorin/0.2.0/",
        "published_at": "2026-11-02T09:30:00Z",
        "key_id": hashlib.sha256(public).hexdigest(),
        "pin_floor": {"version": "0.1.6", "reason": "security", "from": "2026-11-16T00:00:00Z"},
    }
    body["sig"] = private.sign(canonical(body)).hex()
    return json.dumps(body, indent=2) + "\n"


def main():
    _, public = release_key()
    text = statement()
    if sys.argv[1:] == ["--write"]:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_statement.json"), "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
        print("release key:", public.hex())


if __name__ == "__main__":
    main()
