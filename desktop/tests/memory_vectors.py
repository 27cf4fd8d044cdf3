#!/usr/bin/env python3
"""Expected values for the memory tests, worked out with python3's own Unicode tables.

normal(s): NFC, str.casefold, runs of white space made one blank (str.split), then trailing
blanks and . , ; : ! ? removed. slug(s): the new-name rule's stem.
"""
import json
import re
import unicodedata


def normal(s):
    t = " ".join(unicodedata.normalize("NFC", s).casefold().split())
    return t.rstrip(" .,;:!?")


def slug(s):
    t = re.sub(r"[^a-z0-9]+", "-", s.strip().casefold()).strip("-")[:60]
    return t or "fact"


for s in ["My Editor.", "my   editor", "Straße", "STRASSE", "Cafe\u0301", "Caf\u00e9", "ǅungla", "ΣΑΣ", "\u2028a\u3000b!?"]:
    print(json.dumps(s), json.dumps(normal(s)))
for s in ["Café notes!", "!!!", "ÅSTRÖM   ünïcode", "x" * 70]:
    print(json.dumps(s), json.dumps(slug(s)))
