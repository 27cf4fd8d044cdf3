#!/usr/bin/env python3
"""Known answers for client_floor_test.cpp, worked out apart from the library.

A key retirement and a release statement signed as contract objects: key_id is the hex
SHA-256 of the signer's raw public key, sig the hex Ed25519 signature over the canonical
JSON of the object without sig (sorted keys, no white space; the objects hold only ASCII
text and small integers, where json.dumps gives the canonical form). Keys are the RFC 8032
test seeds. Run it and paste what it prints.
"""
import hashlib
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

SEEDS = {
    "k1": "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",  # RFC 8032 TEST 1
    "k2": "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",  # RFC 8032 TEST 2
    "k3": "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",  # RFC 8032 TEST 3
}


def canonical(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def key(name):
    return Ed25519PrivateKey.from_private_bytes(bytes.fromhex(SEEDS[name]))


def public(name):
    return key(name).public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def signed(name, obj):
    obj = dict(obj)
    obj["key_id"] = hashlib.sha256(public(name)).hexdigest()
    obj["sig"] = key(name).sign(canonical(obj)).hex()
    return obj


retirement = signed("k2", {"kind": "key_retirement", "v": 1,
                           "retires": hashlib.sha256(public("k1")).hexdigest(),
                           "next": public("k3").hex()})
statement = signed("k2", {"kind": "release_statement", "v": 1, "seq": 4, "newest": "0.2.0",
                          "floor": {"version": "0.1.7", "reason": "security", "from": "2026-03-01T00:00:00Z"},
                          "retirements": [retirement], "channel": "stable"})

print("keys file:", json.dumps({"keys": [public("k1").hex(), public("k2").hex()]}))
print("retirement:", canonical(retirement).decode())
print("statement:", canonical(statement).decode())
