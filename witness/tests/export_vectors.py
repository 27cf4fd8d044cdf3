#!/usr/bin/env python3
"""A small, good witness export folder, made apart from the library from the export's
published shapes with hashlib, json and the cryptography package: two namespaces of
contract pins over four days (one day with no rows), three signed daily folds with usage,
and a checkpoint feed with an adoption, three checkpoints and one Ed25519 cosignature.

Writes the folder export_vectors/ beside itself, and export_vectors.json with the inputs
the C++ fixture writer needs to make the same folder. Canonical JSON here is json.dumps
with sorted keys and no white space: every value below is ASCII text, a whole number, a
list or an object, where that is the canonical form.

The checkpoint origin is the build's default, "witness.pelorin.invalid/witness/v1".
"""
import base64
import hashlib
import html
import json
import os
import struct

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

WITNESS_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"  # RFC 8032 TEST 1
COSIGNER_SEED = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"  # RFC 8032 TEST 2
OWNER_SEEDS = {"alpha": "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",  # RFC 8032 TEST 3
               "beta": "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5"}  # RFC 8032 TEST 1024
ORIGIN = "witness.pelorin.invalid/witness/v1"
COSIGNER = "cosigner.example.net/w1"
COSIGNED_AT = 1772668800  # 2026-03-05T00:00:00Z
ZERO32 = "0" * 32
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def key(seed_hex):
    k = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed_hex))
    return k, k.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def did(pub):
    data = b"\xed\x01" + pub
    n = int.from_bytes(data, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return "did:key:z" + "1" * (len(data) - len(data.lstrip(b"\0"))) + out


def contract_signed(k, pub, obj):
    obj = dict(obj)
    obj["key_id"] = hashlib.sha256(pub).hexdigest()
    obj["sig"] = k.sign(canonical(obj).encode()).hex()
    return obj


witness, witness_pub = key(WITNESS_SEED)
witness_did = did(witness_pub)
cosigner, cosigner_pub = key(COSIGNER_SEED)

# (namespace, received_at, n, issued_at, root_n or None) in arrival order.
ARRIVALS = [
    ("alpha", "2026-03-01T10:00:00Z", 3, "2026-03-01T09:59:58Z", 3),
    ("beta", "2026-03-01T11:00:00Z", 1, "2026-03-01T10:59:59Z", None),
    ("alpha", "2026-03-01T12:00:00Z", 5, "2026-03-01T11:59:59Z", None),
    ("alpha", "2026-03-03T08:30:00Z", 9, "2026-03-03T08:29:59Z", None),
    ("alpha", "2026-03-04T07:00:00Z", 12, "2026-03-04T06:59:59Z", None),
]
FOLD_DAYS = ["2026-03-01", "2026-03-02", "2026-03-03"]

logs = {"alpha": [], "beta": []}
leaves = []
for ns, received_at, n, issued_at, root_n in ARRIVALS:
    k, pub = key(OWNER_SEEDS[ns])
    head = {"chain": hashlib.sha256(f"{ns} ledger at {n}".encode()).hexdigest(), "kind": "head", "n": n, "v": 1}
    pin = {"head": head, "issued_at": issued_at, "kind": "pin", "namespace": ns, "v": 1}
    if root_n is not None:
        pin["root"] = hashlib.sha256(f"{ns} root at {n}".encode()).hexdigest()
        pin["root_n"] = root_n
    pin = contract_signed(k, pub, pin)
    log = logs[ns]
    prev = log[-1]["chain"] if log else ZERO32
    row = {"seq": len(log) + 1, "received_at": received_at, "pin": pin, "public_key": pub.hex(), "prev": prev}
    row["chain"] = hashlib.sha256((prev + canonical(row)).encode()).hexdigest()[:32]
    log.append(row)
    leaves.append([ns, row["seq"]])


def counters(rows):
    sizes = [len(canonical(r).encode()) + 1 for r in rows]
    times = [r["received_at"] for r in rows]
    return {"pins": len(rows), "receipts": len(rows), "bytes": sum(sizes),
            "first_received_at": min(times) if times else None, "last_received_at": max(times) if times else None,
            "unbound_pins": 0, "unbound_bytes": 0}


folds = []
for day in FOLD_DAYS:
    entries = sorted((ns, r["seq"], r) for ns in logs for r in logs[ns] if r["received_at"][:10] == day)
    usage = {}
    for ns in sorted(logs):
        rows = [r for (n2, _, r) in entries if n2 == ns]
        if rows:
            usage[ns] = counters(rows)
    prev = folds[-1]["chain"] if folds else ZERO32
    fold = {"day": day, "namespaces": len(usage), "rows": len(entries),
            "digest": hashlib.sha256(canonical([r["chain"] for (_, _, r) in entries]).encode()).hexdigest(),
            "prev": prev, "by": witness_did, "usage": usage}
    fold["chain"] = hashlib.sha256((prev + canonical(fold)).encode()).hexdigest()[:32]
    fold["sig"] = base64.urlsafe_b64encode(witness.sign(b"cwdlglo-gvxy-z0\n" + canonical(fold).encode())).decode().rstrip("=")
    folds.append(fold)


def leaf_hash(row):
    return hashlib.sha256(b"\x00" + canonical(row).encode()).digest()


def mth(hashes):
    if not hashes:
        return hashlib.sha256(b"").digest()
    if len(hashes) == 1:
        return hashes[0]
    k = 1
    while k * 2 < len(hashes):
        k *= 2
    return hashlib.sha256(b"\x01" + mth(hashes[:k]) + mth(hashes[k:])).digest()


hashes = [leaf_hash(logs[ns][seq - 1]) for ns, seq in leaves]
root = lambda size: mth(hashes[:size])
b64 = lambda b: base64.b64encode(b).decode()

adoption = {"at": "2026-03-01T13:00:00Z", "by": "Ada Lovelace", "kind": "adoption", "root": b64(root(2)),
            "tree_size": 2}
adoption["sig"] = witness.sign(canonical(adoption).encode()).hex()
adoption_line = f"adopted at size 2, root {b64(root(2))}, at 2026-03-01T13:00:00Z, by Ada Lovelace"
note_key_id = hashlib.sha256(ORIGIN.encode() + b"\n\x01" + witness_pub).digest()[:4]


def checkpoint_text(size):
    text = f"{ORIGIN}\n{size}\n{b64(root(size))}\n"
    return text + (adoption_line + "\n" if size > 2 else "")


checkpoints = [{"root": b64(root(s)), "sig": b64(note_key_id + witness.sign(checkpoint_text(s).encode())),
                "tree_size": s} for s in (2, 4, 5)]
cosigner_key_id = hashlib.sha256(COSIGNER.encode() + b"\n\x04" + cosigner_pub).digest()[:4]
message = f"cosignature/v1\ntime {COSIGNED_AT}\n".encode() + checkpoint_text(4).encode()
cosignature = {"name": COSIGNER, "root": b64(root(4)), "tree_size": 4,
               "sig": b64(cosigner_key_id + struct.pack(">Q", COSIGNED_AT) + cosigner.sign(message)),
               "vkey": COSIGNER + "+" + cosigner_key_id.hex() + "+" + b64(b"\x04" + cosigner_pub)}
feed = {"origin": ORIGIN, "vkey": ORIGIN + "+" + note_key_id.hex() + "+" + b64(b"\x01" + witness_pub),
        "leaves": leaves, "adoptions": [adoption], "checkpoints": checkpoints, "cosignatures": [cosignature]}

statement = contract_signed(witness, witness_pub, {"kind": "witness_statement", "public_key": witness_pub.hex(),
                                                   "started_at": "2026-02-01T00:00:00Z", "v": 1})
index = {"key_id": hashlib.sha256(witness_pub).hexdigest(), "kind": "witness_export", "latest_fold": folds[-1],
         "namespaces": {ns: logs[ns][-1] for ns in logs}, "v": 2}


def e(value):
    return html.escape(str(value), quote=True).replace("&#x27;", "&#x27;")


def fold_cell(rows):
    for r in reversed(rows):
        if "root" in r["pin"]:
            return f"root at n <code>{e(r['pin']['root_n'])}</code> <code>{e(r['pin']['root'])}</code>"
    return "none"


page = ["<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">", "<title>Witness record</title>",
        "</head>", "<body>", "<h1>Witness record</h1>",
        "<p>This folder is a public copy of what this witness has stored. Each namespace holds the signed pins one "
        "pinner sent, in the order they arrived, each row chained to the row before it. Once a day the witness folds "
        "every row received that day into one digest and signs it with its own key.</p>",
        "<h2>Service</h2>", f"<p>Witness key_id: <code>{e(index['key_id'])}</code></p>", "<h2>Latest daily fold</h2>"]
lf = index["latest_fold"]
page.append(f"<p>Day <code>{e(lf['day'])}</code>: {e(lf['rows'])} rows in {e(lf['namespaces'])} namespaces. "
            f"Digest <code>{e(lf['digest'])}</code>, chain <code>{e(lf['chain'])}</code>.</p>")
page += ["<h2>Namespaces</h2>", "<table>",
         "<thead><tr><th>Namespace</th><th>Rows</th><th>Latest tip</th><th>Latest fold</th><th>Received</th>"
         "<th>Row chain</th></tr></thead>", "<tbody>"]
for ns in sorted(index["namespaces"]):
    r = index["namespaces"][ns]
    page.append(f"<tr><td>{e(ns)}</td><td>{e(r['seq'])}</td><td>{e(r['pin']['head']['n'])} "
                f"<code>{e(r['pin']['head']['chain'])}</code></td><td>{fold_cell(logs[ns])}</td>"
                f"<td><code>{e(r['received_at'])}</code></td><td><code>{e(r['chain'])}</code></td></tr>")
page += ["</tbody>", "</table>",
         "<p>Anyone can check this copy with the witness tools: <code>verify-export &lt;folder&gt;</code></p>",
         "</body>", "</html>"]

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "export_vectors")
os.makedirs(os.path.join(out, "pins"), exist_ok=True)
files = {"index.json": canonical(index), "statement.json": canonical(statement), "folds.json": canonical(folds),
         "feed.json": canonical(feed), "index.html": "\n".join(page) + "\n"}
for ns, rows in logs.items():
    files[f"pins/{ns}.json"] = canonical(rows)
for name, text in files.items():
    with open(os.path.join(out, name), "w", encoding="utf-8", newline="") as f:
        f.write(text)
