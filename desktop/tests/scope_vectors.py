#!/usr/bin/env python3
"""Works out, with python3's datetime, the three scope lines for a table of records (rows and
pins), and writes them to data/scope_vectors.json for the scope tests.
Run: python3 scope_vectors.py > data/scope_vectors.json"""
import datetime
import json

NOTE_KINDS = {"write", "correction", "adopted", "synced", "removed"}


def when(ts, present=True):
    if not present:
        return "a time that is not recorded"
    try:
        if not isinstance(ts, str) or len(ts) != 27:
            raise ValueError
        return datetime.datetime.strptime(ts, "%Y-%m-%dT%H:%M:%S.%fZ").strftime("%Y-%m-%d %H:%M:%S") + " UTC"
    except ValueError:
        return "a time that cannot be read"


def n_of(n, word):
    return f"{n} {word}" + ("" if n == 1 else "s")


def scope(rows, pins):
    total = len(rows)
    if not rows:
        one = "Sealed in this record: nothing yet. The record has no rows."
    else:
        newest = {}
        for row in rows:
            if isinstance(row, dict) and isinstance(row.get("path"), str):
                kind = row.get("kind", "write")
                if kind in NOTE_KINDS:
                    newest[row["path"]] = kind
        live = sum(1 for k in newest.values() if k != "removed")
        last = rows[-1]
        t = when(last.get("ts"), "ts" in last) if isinstance(last, dict) else when(None, False)
        one = f"Sealed in this record: {n_of(live, 'file')}, {n_of(total, 'row')}; the newest is row {total - 1}, sealed {t}."
    pin = "Newest pin kept on this computer, outside the record"
    if not pins:
        two = f"{pin}: none."
        three = ("Rows since that pin: none to count. Nothing is sealed yet." if not rows else
                 f"Rows since that pin: there is no pin, so no pin has seen any of the {n_of(total, 'row')}.")
    else:
        seen = pins[-1]["n"]
        two = f"{pin}: row {seen - 1}, made {when(pins[-1]['at'])}."
        if seen > total:
            three = f"Rows since that pin: the pin saw {n_of(seen, 'row')} and the record holds {total}. Rows the pin saw are gone."
        elif seen == total:
            three = "Rows since that pin: none."
        else:
            three = f"Rows since that pin: {total - seen}. No pin has seen them."
    return "\n".join([one, two, three])


def w(path, ts="2026-01-05T10:00:00.000000Z", kind=None):
    row = {"path": path, "ts": ts}
    if kind:
        row["kind"] = kind
    return row


T = "2026-01-05T10:00:00.000000Z"
CASES = [
    dict(rows=[], pins=[]),
    dict(rows=[w("a.md")], pins=[]),
    dict(rows=[w("a.md"), w("b.md"), w("c.md")] + [w("a.md", kind="correction")] * 8 + [w("b.md", T)],
         pins=[{"name": "pin-1.json", "at": "2026-01-04T09:30:00.000000Z", "n": 10}]),
    dict(rows=[w("a.md"), w("a.md", kind="removed")], pins=[]),
    dict(rows=[w("a.md"), w("a.md", kind="removed"), w("a.md", kind="adopted")], pins=[]),
    dict(rows=[w("a.md"), {"_unreadable": "{not a row"}], pins=[]),
    dict(rows=[w("a.md", ts="2026-01-05 10:00:00")], pins=[]),
    dict(rows=[w("a.md", ts="2026-02-30T10:00:00.000000Z")], pins=[]),
    dict(rows=[w("a.md", ts=5)], pins=[]),
    dict(rows=[{"kind": "pause", "ts": T}, {"kind": "heartbeat", "ts": T}, w("x", kind="synced")], pins=[]),
    dict(rows=[w("a.md")] * 15, pins=[{"name": "pin-2.json", "at": T, "n": 20}]),
    dict(rows=[w(f"f{i % 7}.md") for i in range(340)], pins=[{"name": "pin-3.json", "at": T, "n": 320}]),
    dict(rows=[w("a.md")] * 3, pins=[{"name": "pin-3.json", "at": "bad", "n": 3}]),
    dict(rows=[w("a.md"), w("b.md", kind="unknown")], pins=[{"name": "pin-1.json", "at": T, "n": 1}]),
]

print(json.dumps([dict(case, text=scope(case["rows"], case["pins"])) for case in CASES], indent=1))
