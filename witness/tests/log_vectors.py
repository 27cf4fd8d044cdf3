#!/usr/bin/env python3
"""Known answers for the witness log tests (log_rows_test.cpp, answers_test.cpp,
usage_test.cpp, folds_test.cpp), worked out apart from the library.

A small log of namespace "pelorin-test" (an older version 1 pin, an older version 2 pin
naming the witness, a contract pin) and one contract row of namespace "alpha", all on
2026-01-02; the row chains, the day's fold row with its usage row, a usage query and the
signed rows answer for "pelorin-test". Canonical bytes are json.dumps with sorted keys and
no white space (only ASCII keys, integers, null, booleans and text occur, where that is the
canonical form); signatures come from the cryptography package's Ed25519; did:key and
base64url are written here from their definitions. Its output is kept beside it as
log_vectors.txt, which the tests read: python3 log_vectors.py > log_vectors.txt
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
    obj = {k: v for k, v in obj.items() if k != "sig"}
    obj["sig"] = b64u(private.sign(domain.encode() + b"\n" + canonical(obj)))
    return obj


def contract_signed(private, public, obj):
    obj = {k: v for k, v in obj.items() if k != "sig"}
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
NS = "pelorin-test"

pin1 = domain_signed(owner, "lihgapi-qaf-g9", {
    "v": 1, "namespace": NS, "tip": {"n": 5, "chain": "ab" * 16}, "fold": None,
    "at": "2026-01-02T03:04:05Z", "by": owner_did})
pin2 = domain_signed(owner, "sbauvye-umj-r9", {
    "v": 2, "namespace": NS, "tip": {"n": 6, "chain": "cd" * 16},
    "fold": {"day": "2026-01-01", "digest": "ef" * 32},
    "at": "2026-01-02T03:05:00Z", "by": owner_did, "witness": witness_did})
pin3 = contract_signed(owner, owner_public, {
    "head": {"chain": "12" * 32, "kind": "head", "n": 7, "v": 1}, "issued_at": "2026-01-02T03:59:58Z",
    "kind": "pin", "namespace": NS, "v": 1})
row1 = row_of(1, "2026-01-02T03:04:09Z", pin1, "0" * 32)
row2 = row_of(2, "2026-01-02T03:05:09Z", pin2, row1["chain"])
row3 = row_of(3, "2026-01-02T04:00:00Z", pin3, row2["chain"], owner_public.hex())
rows = [row1, row2, row3]
for i, row in enumerate(rows, 1):
    print("row%d: %s" % (i, canonical(row).decode()))

alpha_pin = contract_signed(witness, witness_public, {
    "head": {"chain": "34" * 32, "kind": "head", "n": 1, "v": 1}, "issued_at": "2026-01-02T05:00:00Z",
    "kind": "pin", "namespace": "alpha", "root": "56" * 32, "root_n": 1, "v": 1})
alpha = row_of(1, "2026-01-02T05:00:01Z", alpha_pin, "0" * 32, witness_public.hex())
print("alpha:", canonical(alpha).decode())


def counters(rows_, witness_id):
    out = {"pins": 0, "receipts": 0, "bytes": 0, "first_received_at": None, "last_received_at": None,
           "unbound_pins": 0, "unbound_bytes": 0}
    for row in rows_:
        pin = row["pin"]
        bound = witness_id is not None and ("kind" in pin or (pin.get("v") == 2 and pin.get("witness") == witness_id))
        size = len(canonical(row)) + 1
        if not bound:
            out["unbound_pins"] += 1
            out["unbound_bytes"] += size
            continue
        out["pins"] += 1
        out["bytes"] += size
        t = row["received_at"]
        if out["first_received_at"] is None or t < out["first_received_at"]:
            out["first_received_at"] = t
        if out["last_received_at"] is None or t > out["last_received_at"]:
            out["last_received_at"] = t
    out["receipts"] = out["pins"]
    return out


usage = {"alpha": counters([alpha], witness_did), NS: counters(rows, witness_did)}
print("usage:", canonical(usage).decode())

entries = sorted([("alpha", 1, alpha["chain"])] + [(NS, r["seq"], r["chain"]) for r in rows])
digest = hashlib.sha256(canonical([e[2] for e in entries])).hexdigest()
fold = {"day": "2026-01-02", "namespaces": 2, "rows": 4, "digest": digest, "prev": "0" * 32,
        "by": witness_did, "usage": usage}
fold["chain"] = hashlib.sha256(fold["prev"].encode() + canonical(fold)).hexdigest()[:32]
fold = domain_signed(witness, "cwdlglo-gvxy-z0", fold)
print("fold:", canonical(fold).decode())
empty = {"day": "2026-01-03", "namespaces": 0, "rows": 0, "digest": hashlib.sha256(b"[]").hexdigest(),
         "prev": fold["chain"], "by": witness_did, "usage": {}}
empty["chain"] = hashlib.sha256(empty["prev"].encode() + canonical(empty)).hexdigest()[:32]
empty = domain_signed(witness, "cwdlglo-gvxy-z0", empty)
print("empty fold:", canonical(empty).decode())

query = domain_signed(owner, "pelorin-usage-query-v1", {
    "v": 1, "namespace": NS, "witness": witness_did, "at": "2026-01-02T04:00:00Z", "by": owner_did})
print("query:", canonical(query).decode())
print("query text:", b64u(canonical(query)))

sigs = [contract_signed(witness, witness_public, {
    "kind": "witness_row", "namespace": NS, "row_digest": hashlib.sha256(canonical(r)).hexdigest(),
    "seq": r["seq"], "v": 1}) for r in reversed(rows)]
envelope = contract_signed(witness, witness_public, {
    "chain": row3["chain"], "kind": "witness_rows", "namespace": NS, "rows": 3,
    "served_at": "2026-01-02T06:00:00Z", "v": 1})
print("answer:", canonical({"envelope": envelope, "rows": list(reversed(rows)), "sigs": sigs}).decode())
