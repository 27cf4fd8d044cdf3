#!/usr/bin/env python3
"""Known answers for the library's one writer of JSON strings, worked out with python3's own
json module (not with the seal library): json.dumps(text, ensure_ascii=False) for the UTF-8
form, json.dumps(text) for the printable ASCII form, and that with U+007F standing as itself
for the ASCII form. Run it and paste its output into json_text_test.cpp when a case is added."""
import json

TEXTS = [
    "",
    "plain note.md",
    "quote \" backslash \\ slash /",
    "".join(chr(c) for c in range(0x20)),
    "del \x7f after",
    "caf\u00e9 \u20ac \u2028 \u2029 \ufeff \uffff",
    "astral \U0001F600 \U00010000 \U0010FFFF",
    "mixed\t\u00e9\n\x7f\U0001F600\"",
]


def hex_of(s):
    # Hex of the UTF-8 bytes, split into C++ string pieces of 96 digits.
    h = s.encode("utf-8").hex()
    return "\n       ".join('"%s"' % h[i:i + 96] for i in range(0, len(h), 96)) or '""'


for text in TEXTS:
    utf8 = json.dumps(text, ensure_ascii=False)
    printable = json.dumps(text)
    ascii_ = printable.replace("\\u007f", "\x7f")
    print("    {%s,\n     %s,\n     %s,\n     %s}," % (hex_of(text), hex_of(utf8), hex_of(ascii_), hex_of(printable)))
