#!/usr/bin/env python3
"""The byte form of a checkpoint, made apart from the seal's own code: JSON with keys sorted,
one space of indent per level, ": " between key and value, UTF-8 as it is, one LF at the end.
Writes data/checkpoint_encoded.json, which checkpoint_file_test.cpp compares encode_checkpoint with."""
import json

obj = {
    "checkpoint": 6, "spec": "6", "package": "1.4.1", "size": 0, "bytes": 0,
    "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "head": {"root": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "size": 0},
    "previous_head": None, "frontier": [],
    "state": {
        "rows": {"want": "0" * 32, "last_ts": None},
        "seq": {"offset": 0, "unreadable": 0, "run": None},
        "state": {"paused": False, "reason": None, "last_chain": {}, "waiting": {}, "adopting": True,
                  "adopted_seen": False},
        "gap": {"first": None, "last": None, "beat": None, "by_beat": False, "paused": False, "longest": 0},
        "windows": {"closed": [], "open": None},
    },
    "last": {"caf\u00e9.md": [0, None, None, False, False, True]},
    "days": {"table": {}, "open": None},
    "pins": {"dir": None, "seen": [], "settled": {}},
    "at": "2026-10-17T09:00:00.000000Z",
}
text = json.dumps(obj, indent=1, sort_keys=True, ensure_ascii=False) + "\n"
import os
with open(os.path.join(os.path.dirname(__file__), "data", "checkpoint_encoded.json"), "wb") as f:
    f.write(text.encode("utf-8"))
