#!/usr/bin/env python3
"""Known answers for the runner's fold lines, worked out apart from the C++ code.

The digest of a day is the SHA-256 of "fold <day>\n" and then "<index> <chain>\n" per row of
that day; a fold's chain is the first 32 hex characters of the SHA-256 of its prev followed by
the fold without its chain as compact JSON with sorted keys.
"""
import hashlib
import json


def digest(day, rows):
    h = hashlib.sha256(("fold %s\n" % day).encode())
    for index, chain in rows:
        h.update(("%d %s\n" % (index, chain)).encode())
    return h.hexdigest()


def fold_line(day, rows, prev="0" * 32):
    body = {"day": day, "first": rows[0][0] if rows else None, "last": rows[-1][0] if rows else None,
            "count": len(rows), "digest": digest(day, rows), "prev": prev}
    text = json.dumps(body, sort_keys=True, separators=(",", ":"))
    body["chain"] = hashlib.sha256((prev + text).encode()).hexdigest()[:32]
    return json.dumps(body, sort_keys=True, separators=(",", ":"))


if __name__ == "__main__":
    print(digest("2025-01-02", []))
    print(fold_line("2025-01-02", []))
