#!/usr/bin/env python3
"""Works out, with python3's own json, unicodedata, str.casefold, zlib and datetime, the expected
answers the text tests compare against, and writes them to data/text_vectors.json.
Run: python3 text_vectors.py > data/text_vectors.json"""
import datetime
import json
import unicodedata
import zlib

# Each JSON source text is read keeping key order (as the order-keeping reader does) and
# written in every layout.
SOURCES = [
    '{"b": 1, "a": [true, false, null], "c": {"z": "", "y": {}}}',
    '{"\\u00e9t\\u00e9": "caf\\u00e9", "emoji": "\\ud83d\\ude00", "cjk": "\\u6f22\\u5b57", "A": 0}',
    '["\\u0000\\u0001\\u001f", "\\t\\b\\f\\n\\r\\"\\\\/", "\\u007f", "\\u2028\\u2029", "\\ufeff"]',
    '{"z": 1.0, "y": 1e3, "x": 1.5e16, "w": 1e16, "v": 1e15, "u": 0.0001, "t": 0.00001, "s": -0.0,'
    ' "r": 123456789.123456789, "q": 2.5e-300, "p": 1.7976931348623157e308}',
    '{"big": 9007199254740993, "neg": -9223372036854775808, "u64": 18446744073709551615,'
    ' "past": 18446744073709551616, "far": -123456789012345678901234567890}',
    '{"deep": [[[{"k": [1, {"j": []}]}]]], "list": [], "obj": {}}',
    '"just text"',
    '42',
]

LAYOUTS = {
    "SORTED_LINE": dict(sort_keys=True),
    "ORDERED_LINE": dict(),
    "ORDERED_LINE_RAW": dict(ensure_ascii=False),
    "INDENTED_RAW": dict(indent=2, ensure_ascii=False),
    "INDENTED_ESCAPED": dict(indent=2),
    "INDENTED_SORTED_RAW": dict(indent=2, sort_keys=True, ensure_ascii=False),
    "INDENTED_SORTED_ESCAPED": dict(indent=2, sort_keys=True),
    "COMPACT_SORTED": dict(sort_keys=True, separators=(",", ":")),
    "COMPACT_ESCAPED": dict(separators=(",", ":")),
}

NFC = ["e\u0301", "A\u030a\u0301", "\u1e9b\u0323", "Stra\u00dfe", "\u0041\u0308\u0304", "\ufb01", "\u212b"]
CASEFOLD = ["Stra\u00dfe", "STRASSE", "\u0130stanbul", "\ufb03", "\u1e9e", "\u03a3\u03c3\u03c2", "\u00c9COLE",
            "e\u0301", "\u1f88", "ABC def"]
CATEGORIES = [0x200B, 0x200E, 0x2028, 0x2029, 0x0041, 0x0020, 0x00A0, 0x0009, 0xE000, 0x0378, 0x0301, 0x1F600]
CRC = ["CLAUDE.md", "memory/INDEX.md", "AGENTS.md", "", "journal/HEARTBEAT.md", "r\u00e9sum\u00e9.md"]
# Moments as (seconds since 1970, microseconds, offset east of UTC in minutes).
TIMES = [(0, 0, 0), (1765700000, 123456, 60), (951782400, 999999, -330), (4102444799, 1, 840),
         (1709208000, 500000, -600)]


def main():
    out = {"json": [], "nfc": [], "casefold": [], "categories": [], "crc32": [], "times": []}
    for source in SOURCES:
        value = json.loads(source)
        for name, args in LAYOUTS.items():
            out["json"].append({"source": source, "layout": name, "expected": json.dumps(value, **args)})
    out["nfc"] = [[t, unicodedata.normalize("NFC", t)] for t in NFC]
    out["casefold"] = [[t, t.casefold()] for t in CASEFOLD]
    out["categories"] = [[c, unicodedata.category(chr(c))] for c in CATEGORIES]
    out["crc32"] = [[t, zlib.crc32(t.encode("utf-8"))] for t in CRC]
    for seconds, micro, offset in TIMES:
        at = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).replace(microsecond=micro)
        zone = datetime.timezone(datetime.timedelta(minutes=offset))
        out["times"].append({
            "seconds": seconds, "micro": micro, "offset_seconds": offset * 60,
            "utc_seconds": at.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "utc_micro": at.strftime("%Y-%m-%dT%H:%M:%S.%fZ"),
            "local": at.astimezone(zone).strftime("%Y-%m-%d %H:%M:%S %z"),
        })
    print(json.dumps(out, indent=1))


if __name__ == "__main__":
    main()
