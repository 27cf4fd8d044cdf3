#!/usr/bin/env python3
"""Known-answer vector for a moment receipt file, worked out with Python's own json and hashlib.

The receipt file is the object as JSON with keys sorted, two spaces of indent, ASCII only, and
one line feed; row_sha256 is SHA-256 over the row in the store text form (keys sorted, no
white space, raw UTF-8). Prints the file's bytes as a C++ raw string.
"""
import hashlib
import json

words = "Fixed it\tnow \\ ok \u00e9 \U0001F600"
words_bytes = words.encode("utf-8")
row = {
    "path": "moments/20261017T090000.000000Z.txt",
    "prev": "0" * 32,
    "seq": 0,
    "sha256": hashlib.sha256(words_bytes).hexdigest(),
    "size": len(words_bytes),
    "ts": "2026-10-17T09:00:00.000000Z",
}
text_without_chain = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
row["chain"] = hashlib.sha256((row["prev"] + text_without_chain).encode("utf-8")).hexdigest()[:32]
row_text = json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
receipt = {
    "kind": "moment-receipt",
    "v": 1,
    "sealed_at": row["ts"],
    "words": words,
    "note": row["path"],
    "index": 0,
    "row": row,
    "row_sha256": hashlib.sha256(row_text.encode("utf-8")).hexdigest(),
    "code": row["chain"][:8].upper(),
    "pin": None,
    "says": "These words were sealed into this record at the time shown, by this computer's clock.",
    "does_not_show": "It does not show who typed the words, that they are true, or, until a witness signs for a head "
    "that holds the row, that the record and this receipt were not rewritten together.",
}
print('R"(' + json.dumps(receipt, sort_keys=True, indent=2, ensure_ascii=True) + "\n" + ')"')
