#!/usr/bin/env python3
"""Fails when a file of the seal library includes a header from a folder it may not use.

Usage: include_direction.py SEAL_DIR FOLDER...

The folders are given lowest first. A file in a folder may include headers of its own folder
and of the folders before it, never of one after it, and never a seal header that is not
there. Every source of the library must sit in one of the folders (tests, benchmarks and fuzz
targets may include anything). Run with --self-test to see the check catch a wrong include.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"seal/([^"/]+)/([^"]+)"', re.M)
OUTSIDE = {"tests", "bench", "fuzz"}


def faults(seal_dir, folders):
    rank = {name: i for i, name in enumerate(folders)}
    found = []
    for entry in sorted(os.listdir(seal_dir)):
        path = os.path.join(seal_dir, entry)
        if entry in OUTSIDE:
            continue
        if not os.path.isdir(path):
            if entry.endswith((".h", ".cpp")):
                found.append(f"seal/{entry}: a source outside every folder")
            continue
        if entry not in rank:
            if any(f.endswith((".h", ".cpp")) for _, _, files in os.walk(path) for f in files):
                found.append(f"seal/{entry}/: a folder that is not one of {' '.join(folders)}")
            continue
        for here, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(here, name)
                shown = os.path.relpath(file, os.path.dirname(seal_dir))
                with open(file, encoding="utf-8") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    folder, header = m.group(1), m.group(2)
                    line = text.count("\n", 0, m.start()) + 1
                    if folder not in rank:
                        found.append(f"{shown}:{line}: includes seal/{folder}/{header}, not in any folder")
                    elif rank[folder] > rank[entry]:
                        found.append(f"{shown}:{line}: {entry} may not include seal/{folder}/{header}"
                                     f" ({folder} comes after {entry})")
                    elif not os.path.isfile(os.path.join(seal_dir, folder, header)):
                        found.append(f"{shown}:{line}: includes seal/{folder}/{header}, which is not there")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as top:
        seal = os.path.join(top, "seal")
        for folder in ("core", "store"):
            os.makedirs(os.path.join(seal, folder))
        with open(os.path.join(seal, "store", "b.h"), "w") as f:
            f.write('#include "seal/core/a.h"\n')
        with open(os.path.join(seal, "core", "a.h"), "w") as f:
            f.write('#pragma once\n#include "seal/store/b.h"\n')
        got = faults(seal, ["core", "store"])
        want = ["seal/core/a.h:2: core may not include seal/store/b.h (store comes after core)"]
        if got != want:
            print(f"self-test: expected {want}, got {got}")
            return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__)
        return 2
    found = faults(argv[1], argv[2:])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
