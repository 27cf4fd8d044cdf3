#!/usr/bin/env python3
"""Known answers for key_pins_test.cpp, worked out apart from the library.

A key-pins query of the RFC 8032 test 1 key to the RFC 8032 test 2 witness, and the
witness's signed answer for a page of two rows of namespace "pelorin-test": an older
version 1 pin (seq 1, answered by its row digest) and a contract pin (seq 3, answered with
its receipt), with more to follow. Canonical bytes are json.dumps with sorted keys and no
white space (only ASCII keys, integers and text occur, where that is the canonical form);
signatures come from the cryptography package's Ed25519; did:key and base64url are written
here from their definitions. Its output is kept as key_pins_vectors.txt, which the tests
read: python3 key_pins_vectors.py > key_pins_vectors.txt
"""
import base64
import hashlib
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

OWNER_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"  # RFC 8032 TEST 1
WITNESS_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"  # RFC 8032 TEST 2
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
NS = "pelorin-test"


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
    obj = {k: v for k, v in obj.items() if k != "sig"}
    obj["sig"] = b64u(private.sign(domain.encode() + b"\n" + canonical(obj)))
    return obj


def contract_signed(private, public, obj):
    obj = {k: v for k, v in obj.items() if k not in ("sig", "key_id")}
    obj["key_id"] = hashlib.sha256(public).hexdigest()
    obj["sig"] = private.sign(canonical(obj)).hex()
    return obj


def row_of(seq, received_at, pin, prev, public_key=None):
    row = {"seq": seq, "received_at": received_at, "pin": pin, "prev": prev}
    if public_key is not None:
        row["public_key"] = public_key
    row["chain"] = hashlib.sha256(prev.encode() + canonical(row)).hexdigest()[:32]
    return row


owner, owner_public, owner_did = key(OWNER_SEED)
witness, witness_public, witness_did = key(WITNESS_SEED)

query = domain_signed(owner, "pelorin-key-pins-query-v1", {
    "v": 1, "kind": "key_pins_query", "witness": witness_did, "at": "2026-01-02T04:10:00Z", "by": owner_did,
    "limit": 2, "after": "alpha/1"})
raw = canonical(query)
print("query:", raw.decode())
print("query text:", b64u(raw))

pin1 = domain_signed(owner, "lihgapi-qaf-g9", {
    "v": 1, "namespace": NS, "tip": {"n": 5, "chain": "ab" * 16}, "fold": None,
    "at": "2026-01-02T03:04:05Z", "by": owner_did})
head3 = {"chain": "12" * 32, "kind": "head", "n": 7, "v": 1}
pin3 = contract_signed(owner, owner_public, {
    "head": head3, "issued_at": "2026-01-02T03:59:58Z", "kind": "pin", "namespace": NS, "v": 1})
row1 = row_of(1, "2026-01-02T03:04:09Z", pin1, "0" * 32)
row3 = row_of(3, "2026-01-02T04:00:00Z", pin3, "34" * 16, owner_public.hex())
print("row1:", canonical(row1).decode())
print("row3:", canonical(row3).decode())

receipt3 = contract_signed(witness, witness_public, {
    "head": head3, "kind": "receipt", "namespace": NS, "received_at": row3["received_at"], "v": 1,
    "witness_seq": 3})
answer = contract_signed(witness, witness_public, {
    "at": query["at"], "by": hashlib.sha256(owner_public).hexdigest(), "kind": "key_pins",
    "next": NS + "/3",
    "pins": [
        {"namespace": NS, "row_digest": hashlib.sha256(canonical(row1)).hexdigest(), "seq": 1},
        {"namespace": NS, "pin": pin3, "receipt": receipt3, "seq": 3},
    ],
    "query": hashlib.sha256(raw).hexdigest(), "served_at": "2026-01-02T04:10:01Z", "v": 1})
print("answer:", canonical(answer).decode())
