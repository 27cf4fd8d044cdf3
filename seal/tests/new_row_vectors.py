#!/usr/bin/env python3
# Known answers for new_row_test.cpp: a new row's text form once its chain is put in. The
# chain is the first 32 hex characters of SHA-256(prev + the row's text form without
# "chain"); the text form is JSON with keys in code point order, no white space and raw UTF-8.
import hashlib
import json

PREV = "0" * 32
ROWS = [
    {"path": "a.md", "prev": PREV, "seq": 1, "ts": "2026-10-01T00:00:00.000000Z"},
    {"prev": PREV},
    {"a": 1, "chaining": "x", "prev": PREV, "\u00e9": "\u00fc"},
]


def text(row):
    return json.dumps(row, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


for row in ROWS:
    chain = hashlib.sha256((PREV + text(row)).encode()).hexdigest()[:32]
    print(text(dict(row, chain=chain)))
