#!/usr/bin/env python3
"""Known answers for pins_test.cpp (older pins and receipts), worked out apart from the library.

Canonical bytes are json.dumps with sorted keys and no white space (the objects hold only
ASCII keys, integers, null, booleans and text, where that is the canonical form); the
did:key and base64url spellings are written here from their definitions; signatures come
from the cryptography package's Ed25519. Run it and paste what it prints.
"""
import base64
import hashlib
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

OWNER_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"  # RFC 8032 TEST 1
WITNESS_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"  # RFC 8032 TEST 2
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def canonical(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def b58(data):
    number = int.from_bytes(data, "big")
    out = ""
    while number:
        number, rest = divmod(number, 58)
        out = B58[rest] + out
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + out


def b64u(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def key(seed_hex):
    private = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed_hex))
    public = private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return private, public, "did:key:z" + b58(b"\xed\x01" + public)


def domain_signed(private, domain, obj):
    obj = dict(obj)
    obj.pop("sig", None)
    obj["sig"] = b64u(private.sign(domain.encode() + b"\n" + canonical(obj)))
    return obj


def row_chain(row):
    body = {k: v for k, v in row.items() if k != "chain"}
    return hashlib.sha256(row["prev"].encode() + canonical(body)).hexdigest()[:32]


owner, owner_public, owner_did = key(OWNER_SEED)
witness, witness_public, witness_did = key(WITNESS_SEED)
print("owner did:", owner_did)
print("owner key_id:", hashlib.sha256(owner_public).hexdigest())
print("witness did:", witness_did)

pin_v1 = domain_signed(owner, "lihgapi-qaf-g9", {
    "v": 1, "namespace": "pelorin-test", "tip": {"n": 5, "chain": "ab" * 16}, "fold": None,
    "at": "2026-01-02T03:04:05Z", "by": owner_did})
pin_v2 = domain_signed(owner, "sbauvye-umj-r9", {
    "v": 2, "namespace": "pelorin-test", "tip": {"n": 6, "chain": "cd" * 16},
    "fold": {"day": "2026-01-01", "digest": "ef" * 32},
    "at": "2026-01-02T03:05:00Z", "by": owner_did, "witness": witness_did})
print("pin v1:", canonical(pin_v1).decode())
print("pin v2:", canonical(pin_v2).decode())

row = {"seq": 2, "received_at": "2026-01-02T03:05:09Z", "pin": pin_v2, "prev": "12" * 16}
row["chain"] = row_chain(row)
print("row:", canonical(row).decode())

receipt_base = {"v": 1, "namespace": "pelorin-test", "seq": 2, "received_at": "2026-01-02T03:05:09Z",
                "pin_chain": "cd" * 16, "row_chain": row["chain"], "by": witness_did}
receipt_v1 = domain_signed(witness, "kxyhaqe-toaajmz-i5", receipt_base)
receipt_v2 = domain_signed(witness, "jgfmgmr-uorgyeb-q9", dict(
    receipt_base, v=2, day="2026-01-02", seq_in_day=1, bound=True))
print("receipt v1:", canonical(receipt_v1).decode())
print("receipt v2:", canonical(receipt_v2).decode())
