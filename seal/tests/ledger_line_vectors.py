#!/usr/bin/env python3
"""Known leaves for ledger_line_test.cpp, worked out apart from the code under test.

A leaf is SHA-256 over the byte 0x00 and a row's text without "chain". A line that is a
real row {"_unreadable":"text"} is hashed as its own bytes; a line that is not a row is
hashed as the stand-in object holding its text, in the store's text form.
"""
import hashlib
import json


def leaf(text: bytes) -> str:
    return hashlib.sha256(b"\x00" + text).hexdigest()


real_row = b'{"_unreadable":"text"}'
print("real row", leaf(real_row))
stand_in = json.dumps({"_unreadable": "not a row"}, separators=(",", ":"), ensure_ascii=False).encode()
print("unreadable 'not a row'", leaf(stand_in))
