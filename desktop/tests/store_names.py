#!/usr/bin/env python3
"""Fails when a file of the desktop library names the seal store's own files outside the store.

Usage: store_names.py LIBRARY_DIR
       store_names.py --self-test

LIBRARY_DIR is desktop/pelorin_desktop/. The seal store's own files (its ledger
"ledger.jsonl", its temporary files "*.sealtmp", its quarantine "sealed/quarantine") are
reached through the library's store folder, which names them and exports those names and the
rules over them; layout/engine_names.h names the engine folder's entries, the store's among
them. Anywhere else, a string literal that holds one of those names and no blank is a fault.
A literal with a blank is a sentence shown to a person ("sealed/ledger.jsonl has 3 rows") and
passes, as do comments.
"""
import os
import re
import sys
import tempfile

# Comments and literals in one pass, so a quote inside a comment or a comment marker inside a
# literal is read as what it is.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)"|"(?P<text>(?:\\.|[^"\\\n])*)"'
                   r'|\'(?:\\.|[^\'\\\n])*\'', re.S)
STORE_NAMES = ("ledger.jsonl", ".sealtmp", "sealed/quarantine")
# The store folder, and the one header that names the engine folder's entries.
ALLOWED_FOLDER = "store"
ALLOWED_FILES = {os.path.join("layout", "engine_names.h")}


def faults_in(shown, text):
    found = []
    for m in TOKEN.finditer(text):
        literal = m.group("raw") if m.group("raw") is not None else m.group("text")
        if literal is None or any(c.isspace() for c in literal):
            continue
        named = [n for n in STORE_NAMES if n in literal]
        if named:
            line = text.count("\n", 0, m.start()) + 1
            found.append(f"{shown}:{line}: names the store's own {named[0]}; ask the store folder for it")
    return found


def faults(library_dir):
    found = []
    for here, _, files in os.walk(library_dir):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(here, name)
            shown = os.path.relpath(path, library_dir)
            if shown.split(os.sep)[0] == ALLOWED_FOLDER or shown in ALLOWED_FILES:
                continue
            with open(path, encoding="utf-8") as f:
                found += faults_in(shown, f.read())
    return found


def self_test():
    cases = [
        # (source, faults expected)
        ('if (name.ends_with(".sealtmp")) continue;', 1),
        ('const auto ledger = root / "sealed" / "ledger.jsonl";', 1),
        ('const auto ledger = root / "sealed/ledger.jsonl";', 1),
        ('fs::rename(row, root / "sealed/quarantine/" + name);', 1),
        ('auto s = R"(sealed/ledger.jsonl)";', 1),
        ('auto s = R"x(a.sealtmp)x";', 1),
        ('refuse("nothing was sealed: sealed/ledger.jsonl has " + rows);', 0),
        ('inline constexpr std::string_view SEAL_TMP_NAME = "ends with .sealtmp, which the seal keeps";', 0),
        ('auto s = R"(the ledger.jsonl grew)";', 0),
        ('// the store keeps "ledger.jsonl" and "*.sealtmp"\nint x = 0;', 0),
        ('/* "sealed/quarantine/" */ int x = 0;', 0),
        ('auto q = "quarantine/";', 0),
        ('auto c = \'"\'; auto s = "ledger.lock";', 0),
        ('auto s = "a \\" b"; auto t = "x.sealtmp";', 1),
    ]
    failed = 0
    for source, expected in cases:
        got = faults_in("case.cpp", source)
        if len(got) != expected:
            print(f"expected {expected} fault(s), found {got} in: {source}")
            failed += 1
    with tempfile.TemporaryDirectory() as top:
        source = 'namespace desktop {\nbool kept(std::string_view n) {\n  return n == "ledger.jsonl";\n}\n}\n'
        for folder, name in (("backup", "copy.cpp"), ("store", "store_files.h"), ("layout", "engine_names.h"),
                             ("layout", "other.h")):
            os.makedirs(os.path.join(top, folder), exist_ok=True)
            with open(os.path.join(top, folder, name), "w", encoding="utf-8") as f:
                f.write(source)
        got = faults(top)
        want = [os.path.join("backup", "copy.cpp") + ":3: names the store's own ledger.jsonl; ask the store folder for it",
                os.path.join("layout", "other.h") + ":3: names the store's own ledger.jsonl; ask the store folder for it"]
        if sorted(got) != sorted(want):
            print(f"over a folder: expected {want}, found {got}")
            failed += 1
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        sys.exit(__doc__)
    found = faults(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
