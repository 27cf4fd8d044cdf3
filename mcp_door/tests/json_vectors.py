#!/usr/bin/env python3
"""Works out, with python3's own json module, the exact texts the door writes: a tool result's
indented text (json.dumps(value, indent=2)) and the sorted one-line form of its small files
(json.dumps(value, sort_keys=True)). Writes data/json_vectors.json; run it again after changing
the cases."""
import json
import os

CASES = [
    '{"verdict": "OK", "problems": [], "pins": "compared", "pins_age_seconds": 0, "outside_copy": true}',
    '{"zeta": 1, "alpha": {"y": [1, 2, {"b": null, "a": false}], "x": {}}, "mid": []}',
    '{"text": "caf\\u00e9 \\u2019quoted\\u2019 \\ud83d\\ude00 tab\\tline\\nend \\u007f \\u0001 \\"q\\" \\\\"}',
    '{"refused": true, "status": "refused", "tool": "record_verify", "reason": "namespace must be the name of a note, as non empty text"}',
    '{"n": -12, "big": 9007199254740993, "list": ["\\u00e9", "plain"], "\\u00e9": "key beyond ASCII", "E": 1}',
    '[]',
    '{}',
    '{"v": 1, "kind": "outside_copy", "copied_at": "2026-01-05T10:00:00Z", "pins": {"from": "pins/", "to": "/tmp/x_copied", "copied": 1, "skipped": []}}',
]


def main():
    out = []
    for text in CASES:
        value = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))
        out.append({"value": text, "indented": json.dumps(value, indent=2), "sorted": json.dumps(value, sort_keys=True)})
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "data", "json_vectors.json"), "w", encoding="utf-8") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
