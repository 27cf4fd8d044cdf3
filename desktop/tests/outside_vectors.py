#!/usr/bin/env python3
"""Note and log fixtures for the outside-read tests, in the layouts the writers use: the note
with two-space indentation and non-ASCII as it is, the log one object a line with keys sorted."""
import json

note = {"v": 2, "sessions": {
    "s-1": {"since": "2026-03-01T10:00:00.000001Z", "tools": ["WebFetch", "Bash reaching the network"], "transcript": "/t/ü.jsonl"},
    "s-0": {"since": "2026-02-28T09:00:00.000000Z", "tools": ["WebFetch", "gmail_read"], "transcript": ""},
}}
print(repr(json.dumps(note, indent=2, ensure_ascii=False) + "\n"))
older = {"session": "old-1", "since": "2026-01-01T00:00:00.000000Z", "tools": ["WebSearch"]}
print(repr(json.dumps(older, indent=2, ensure_ascii=False) + "\n"))


def line(entry):
    return json.dumps(entry, sort_keys=True, ensure_ascii=False) + "\n"


log = "".join(line(e) for e in [
    {"ts": "2026-03-01T10:00:00.000001Z", "event": "read", "session": "A", "tool": "WebFetch"},
    {"ts": "2026-03-01T10:00:01.000001Z", "event": "read", "session": "B", "tool": "WebSearch", "transcript": "/t/b"},
    {"ts": "2026-03-01T10:00:02.000001Z", "event": "clear", "session": "C", "from": "B", "source": "clear"},
    {"ts": "2026-03-01T10:00:03.000001Z", "event": "read", "session": "A", "tool": "Bash", "transcript": "/t/ä"},
])
print(repr(log))
