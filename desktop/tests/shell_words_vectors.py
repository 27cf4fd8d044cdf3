#!/usr/bin/env python3
"""Works out, with python3's shlex in POSIX mode, how a corpus of hook command lines splits into
words, and writes them to data/shell_words_vectors.json for the guard's word split test. The
corpus holds only what shlex and a POSIX shell read alike: blanks, quotes, backslashes and
plain characters, with no "$", "`", "#", line break or carriage return.
Run: python3 shell_words_vectors.py > data/shell_words_vectors.json"""
import json
import random
import shlex

ALPHABET = list("abc/-.~*;|é") + [" "] * 3 + ["\t", "'", "\"", "\\"]


def split(text):
    try:
        return {"words": shlex.split(text, posix=True)}
    except ValueError as e:
        reason = str(e)
        return {"error": reason[0].lower() + reason[1:]}


def main():
    rng = random.Random(20261215)
    cases = [
        "'/opt/Pelorin/pelorin' check-text --hook",
        "'/home/a b/it'\\''s/pelorin' lifecycle start --hook",
        '"C:/Program Files/Pelorin/pelorin.exe" check-text --hook',
        '"/usr/bin/python3" "/src/pelorin_desktop/__main__.py" lifecycle end --hook',
        "a\\",
        "'a",
        '"a\\"',
    ]
    while len(cases) < 400:
        cases.append("".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 24))))
    print(json.dumps([dict(text=c, **split(c)) for c in cases], ensure_ascii=False, indent=1))


main()
