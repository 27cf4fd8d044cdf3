#!/usr/bin/env python3
"""Fails when a file of the seal library includes a header from a folder it may not use.

Usage: include_direction.py [--apps APPS_DIR] [--witness WITNESS_DIR] SEAL_DIR FOLDER...

The folders are given lowest first. A file in a folder may include headers of its own folder
and of the folders before it, never of one after it, and never a seal header that is not
there. Every source of the library must sit in one of the folders (tests, benchmarks and fuzz
targets may include anything). A program's entry under APPS_DIR includes only the public
header, seal/public/..., except the seal command line's own ("seal"), which may reach inside;
the witness client ("pelorin-witness" and WITNESS_DIR) shares no code with the seal library
and includes none of it. Only the command line and the public interface read the environment
(through the settings functions, or getenv), every folder below them takes the values they hand
down, and only platform/ includes the system's headers. Run with --self-test to see
the check catch a wrong include.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"seal/([^"/]+)/([^"]+)"', re.M)
OUTSIDE = {"tests", "bench", "fuzz"}
# The environment is read once, at a program's entry: the command line, the public interface's
# defaults and the programs under apps/. They read it through the settings functions of
# seal/platform/settings.cpp, the one file below them that calls getenv; every folder between
# takes the values they hand down.
READS_ENVIRONMENT = {"cli", "public"}
SETTINGS_FILES = {"platform/settings.h", "platform/settings.cpp"}
READS = re.compile(r"\b(getenv|secure_getenv|setting|setting_not_empty)\s*\(")
# Comments and the texts of string and character literals, which may name a setting in prose.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_only(text):
    """The text with comments and literals blanked, line breaks kept so line numbers hold."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
# The system's own headers, through which a file makes system calls: only platform/ includes them.
SYSTEM_HEADER = re.compile(r'^\s*#\s*include\s+<(unistd\.h|dirent\.h|pwd\.h|windows\.h|io\.h|sys/[^>]+)>', re.M)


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
                if entry != "platform":
                    for m in SYSTEM_HEADER.finditer(text):
                        line = text.count("\n", 0, m.start()) + 1
                        found.append(f"{shown}:{line}: includes <{m.group(1)}>; system calls belong in seal/platform/")
                if entry not in READS_ENVIRONMENT and f"{entry}/{os.path.relpath(file, path)}" not in SETTINGS_FILES:
                    code = code_only(text)
                    for m in READS.finditer(code):
                        line = code.count("\n", 0, m.start()) + 1
                        found.append(f"{shown}:{line}: reads the environment ({m.group(1)}); settings are read at a"
                                     " program's entry (seal/cli, seal/public) and handed down")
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


def program_faults(apps_dir, witness_dir):
    found = []
    places = []
    if apps_dir:
        for entry in sorted(os.listdir(apps_dir)):
            # The desktop program's entry is held to the desktop library's own rules
            # (desktop/tests/include_direction.py): it reads HOME through seal/platform/.
            if entry not in ("seal", "seal-runner", "pelorin") and os.path.isdir(os.path.join(apps_dir, entry)):
                places.append((os.path.join(apps_dir, entry), entry == "pelorin-witness"))
    if witness_dir:
        places.append((witness_dir, True))
    for place, no_seal in places:
        for here, dirs, files in os.walk(place):
            # The cross tests set the two sides of the contract against each other on purpose.
            dirs[:] = [d for d in dirs if d != "tests"]
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(here, name)
                with open(file, encoding="utf-8") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    header = f"seal/{m.group(1)}/{m.group(2)}"
                    if no_seal:
                        found.append(f"{file}:{line}: the witness client includes {header} of the seal library")
                    elif m.group(1) != "public":
                        found.append(f"{file}:{line}: a program includes {header}; only seal/public/ is for programs")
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
        with open(os.path.join(seal, "store", "c.cpp"), "w") as f:
            f.write('#include <cstdlib>\nconst char* root = std::getenv("SEAL_ROOT");\n')
        # A settings function called below the entry is caught; one named in a comment or a
        # text, or called at the entry, is not.
        with open(os.path.join(seal, "store", "d.cpp"), "w") as f:
            f.write('// the setting (SEAL_PINS) comes from the entry\nconst char* s = "setting(";\n'
                    'auto pins = setting_not_empty("SEAL_PINS");\n')
        os.makedirs(os.path.join(seal, "cli"))
        with open(os.path.join(seal, "cli", "e.cpp"), "w") as f:
            f.write('auto pins = setting_not_empty("SEAL_PINS");\n')
        got = faults(seal, ["core", "store", "cli"])
        reads = "settings are read at a program's entry (seal/cli, seal/public) and handed down"
        want = ["seal/core/a.h:2: core may not include seal/store/b.h (store comes after core)",
                f"seal/store/c.cpp:2: reads the environment (getenv); {reads}",
                f"seal/store/d.cpp:3: reads the environment (setting_not_empty); {reads}"]
        if got != want:
            print(f"self-test: expected {want}, got {got}")
            return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    args = argv[1:]
    places = {"--apps": None, "--witness": None}
    while args and args[0] in places and len(args) > 1:
        places[args[0]] = args[1]
        args = args[2:]
    if len(args) < 2:
        print(__doc__)
        return 2
    found = faults(args[0], args[1:]) + program_faults(places["--apps"], places["--witness"])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
