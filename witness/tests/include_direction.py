#!/usr/bin/env python3
"""Fails when a file of the witness library includes a header from a folder it may not use.

Usage: include_direction.py WITNESS_DIR FOLDER...

The folders of WITNESS_DIR/lib are given lowest first. A file in a folder may include headers
of its own folder and of the folders before it, never of one after it, and never a witness
header that is not there. Every source of the library sits in one of the folders, and only
lib/platform/ includes the system's headers. The client (WITNESS_DIR/client) stands above
every folder of the library: it may include any header of it that is there. Neither includes
anything of the seal library. Run with --self-test to see the check catch a wrong include.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"(witness|seal)/([^"]+)"', re.M)
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<(unistd\.h|dirent\.h|fcntl\.h|pwd\.h|windows\.h|io\.h|sys/[^>]+)>', re.M)


def sources(folder):
    for here, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(here, name)


def line_of(text, m):
    return text.count("\n", 0, m.start()) + 1


def faults(witness_dir, folders):
    rank = {name: i for i, name in enumerate(folders)}
    top = os.path.dirname(os.path.abspath(witness_dir))
    lib = os.path.join(witness_dir, "lib")
    found = []
    places = []
    for entry in sorted(os.listdir(lib)):
        path = os.path.join(lib, entry)
        if not os.path.isdir(path):
            if entry.endswith((".h", ".cpp")):
                found.append(f"witness/lib/{entry}: a source outside every folder")
            continue
        if entry not in rank:
            if any(True for _ in sources(path)):
                found.append(f"witness/lib/{entry}/: a folder that is not one of {' '.join(folders)}")
            continue
        places.append((path, entry))
    client = os.path.join(witness_dir, "client")
    if os.path.isdir(client):
        places.append((client, None))
    for path, entry in places:
        for file in sources(path):
            shown = os.path.relpath(file, top)
            with open(file, encoding="utf-8") as f:
                text = f.read()
            if entry is not None and entry != "platform":
                for m in SYSTEM_HEADER.finditer(text):
                    found.append(f"{shown}:{line_of(text, m)}: includes <{m.group(1)}>;"
                                 " system calls belong in witness/lib/platform/")
            for m in INCLUDE.finditer(text):
                side, header = m.group(1), m.group(2)
                line = line_of(text, m)
                if side == "seal":
                    found.append(f"{shown}:{line}: includes seal/{header}; the witness side shares no code"
                                 " with the seal library")
                    continue
                if not os.path.isfile(os.path.join(witness_dir, header)):
                    found.append(f"{shown}:{line}: includes witness/{header}, which is not there")
                    continue
                parts = header.split("/")
                if parts[0] == "client":
                    if entry is not None:
                        found.append(f"{shown}:{line}: the library may not include witness/{header} of the client")
                    continue
                if parts[0] != "lib" or len(parts) != 3 or parts[1] not in rank:
                    found.append(f"{shown}:{line}: includes witness/{header}, not in any folder")
                elif entry is not None and rank[parts[1]] > rank[entry]:
                    found.append(f"{shown}:{line}: {entry} may not include witness/{header}"
                                 f" ({parts[1]} comes after {entry})")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as top:
        witness = os.path.join(top, "witness")
        for folder in ("lib/core", "lib/platform", "lib/log", "client"):
            os.makedirs(os.path.join(witness, folder))
        files = {
            "lib/core/a.h": '#pragma once\n#include "witness/lib/log/b.h"\n',
            "lib/log/b.h": '#pragma once\n#include "witness/lib/core/a.h"\n#include <unistd.h>\n',
            "lib/platform/p.cpp": '#include <unistd.h>\n#include "witness/lib/core/a.h"\n',
            "lib/log/c.cpp": '#include "witness/lib/log/b.h"\n#include "witness/lib/log/gone.h"\n',
            "client/d.cpp": '#include "witness/lib/log/b.h"\n#include "seal/core/sha256.h"\n',
        }
        for name, text in files.items():
            with open(os.path.join(witness, name), "w") as f:
                f.write(text)
        got = faults(witness, ["core", "platform", "log"])
        want = ["witness/lib/core/a.h:2: core may not include witness/lib/log/b.h (log comes after core)",
                "witness/lib/log/b.h:3: includes <unistd.h>; system calls belong in witness/lib/platform/",
                "witness/lib/log/c.cpp:2: includes witness/lib/log/gone.h, which is not there",
                "witness/client/d.cpp:2: includes seal/core/sha256.h; the witness side shares no code"
                " with the seal library"]
        if sorted(got) != sorted(want):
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
