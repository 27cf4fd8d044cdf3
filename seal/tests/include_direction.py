#!/usr/bin/env python3
"""Fails when a file of the seal library includes a header from a folder it may not use.

Usage: include_direction.py [--top PROJECT_DIR] SEAL_DIR FOLDER...

The folders are given lowest first. A file in a folder may include headers of its own folder
and of the folders before it, never of one after it, and never a seal header that is not
there; a folder may lie inside another (public/values, the value headers at the ground, inside
public/), and a file belongs to the innermost one. No two folders include each other, however
many folders the cycle goes through. Every source of the library must sit in one of the folders
(tests, benchmarks and fuzz targets may include anything). Every file under another top-level
folder of PROJECT_DIR (apps/, tests/, desktop/, mcp_door/, ...) includes of the library only
seal/public/ headers that reach nothing inside it and seal/platform/, with the exceptions named
below; the witness
side (witness/, apps/pelorin-witness/) shares no code with the seal library and includes none
of it. Only the command line and the public interface read the environment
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


def folder_of(rel, folders):
    """The folder of the library that a path inside seal/ lies in: the longest one named."""
    best = None
    for name in folders:
        if rel.startswith(name + "/") and (best is None or len(name) > len(best)):
            best = name
    return best


def cycles(edges):
    """Every include cycle between folders, each as the folders in order, the first again at its end.

    One cycle per group of folders that reach each other (Tarjan's strongly connected parts),
    walked from the group's first folder by name."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = set()
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.add(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(edges):
        if node not in index:
            visit(node)
    found = []
    for group in sorted(groups, key=min):
        # The shortest way from the group's first folder back to it.
        start = min(group)
        came_from = {}
        queue = [start]
        while start not in came_from:
            node = queue.pop(0)
            for nxt in sorted(edges[node]):
                if nxt in group and nxt not in came_from:
                    came_from[nxt] = node
                    queue.append(nxt)
        path = [start]
        while path[-1] != start or len(path) == 1:
            path.append(came_from[path[-1]])
        found.append(list(reversed(path)))
    return found


def faults(seal_dir, folders):
    rank = {name: i for i, name in enumerate(folders)}
    found = []
    edges = {}
    strangers = set()
    for here, dirs, files in os.walk(seal_dir):
        dirs.sort()
        rel_here = os.path.relpath(here, seal_dir).replace(os.sep, "/")
        if rel_here == ".":
            dirs[:] = [d for d in dirs if d not in OUTSIDE]
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    found.append(f"seal/{name}: a source outside every folder")
            continue
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = f"{rel_here}/{name}"
            entry = folder_of(rel, folders)
            if entry is None:
                strangers.add(rel.split("/")[0])
                continue
            file = os.path.join(here, name)
            shown = f"seal/{rel}"
            with open(file, encoding="utf-8") as f:
                text = f.read()
            if entry != "platform":
                for m in SYSTEM_HEADER.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"{shown}:{line}: includes <{m.group(1)}>; system calls belong in seal/platform/")
            if entry not in READS_ENVIRONMENT and rel not in SETTINGS_FILES:
                code = code_only(text)
                for m in READS.finditer(code):
                    line = code.count("\n", 0, m.start()) + 1
                    found.append(f"{shown}:{line}: reads the environment ({m.group(1)}); settings are read at a"
                                 " program's entry (seal/cli, seal/public) and handed down")
            for m in INCLUDE.finditer(text):
                header = f"{m.group(1)}/{m.group(2)}"
                folder = folder_of(header, folders)
                line = text.count("\n", 0, m.start()) + 1
                if folder is None:
                    found.append(f"{shown}:{line}: includes seal/{header}, not in any folder")
                    continue
                if folder != entry:
                    edges.setdefault(entry, set()).add(folder)
                if rank[folder] > rank[entry]:
                    found.append(f"{shown}:{line}: {entry} may not include seal/{header}"
                                 f" ({folder} comes after {entry})")
                elif not os.path.isfile(os.path.join(seal_dir, header)):
                    found.append(f"{shown}:{line}: includes seal/{header}, which is not there")
    for top in sorted(strangers):
        found.append(f"seal/{top}/: a folder that is not one of {' '.join(folders)}")
    for cycle in cycles(edges):
        found.append("seal/ folders include each other: " + " -> ".join(cycle))
    return found


# Everything outside seal/ stands on the library's front door: seal/public/ (the headers of it
# that reach nothing inside the library) and seal/platform/, the operating-system seam. The
# witness side shares no code with the seal library. Named exceptions, each on purpose:
# the entries of the two seal programs call their own command code, and the cross tests set
# the two sides of the contract against each other, so they reach both sides' insides.
OWN_COMMAND_CODE = {"apps/seal", "apps/seal-runner"}
CROSS_TESTS = {"witness/tests/contract_cross_check.cpp", "witness/tests/note_cross_check.cpp"}
WITNESS_SIDE = ("witness/", "apps/pelorin-witness/")
# Folders at the top that hold no source of ours.
NOT_SOURCE = {"seal", "build", "scripts", "testdata"}


def inside_headers(seal_dir, header, seen=None):
    """The headers under seal/ but outside seal/public/ that a seal/public/ header reaches."""
    seen = set() if seen is None else seen
    if header in seen:
        return set()
    seen.add(header)
    path = os.path.join(seal_dir, header)
    if not os.path.isfile(path):
        return set()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    reached = set()
    for m in INCLUDE.finditer(text):
        name = f"{m.group(1)}/{m.group(2)}"
        if m.group(1) == "public":
            reached |= inside_headers(seal_dir, name, seen)
        else:
            reached.add(name)
    return reached


def program_faults(top, seal_dir):
    """Every file under a top-level folder but seal/ that includes what it may not."""
    found = []
    for entry in sorted(os.listdir(top)):
        if entry in NOT_SOURCE or entry.startswith(".") or not os.path.isdir(os.path.join(top, entry)):
            continue
        for here, dirs, files in os.walk(os.path.join(top, entry)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(here, name)
                shown = os.path.relpath(file, top).replace(os.sep, "/")
                if shown in CROSS_TESTS or os.path.dirname(shown) in OWN_COMMAND_CODE:
                    continue
                with open(file, encoding="utf-8") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    header = f"seal/{m.group(1)}/{m.group(2)}"
                    if shown.startswith(WITNESS_SIDE):
                        found.append(f"{shown}:{line}: the witness side includes {header} of the seal library")
                    elif m.group(1) == "platform":
                        continue
                    elif m.group(1) != "public":
                        found.append(f"{shown}:{line}: includes {header}; outside seal/ only seal/public/ and"
                                     " seal/platform/ may be included")
                    else:
                        reached = sorted(inside_headers(seal_dir, f"public/{m.group(2)}"))
                        if reached:
                            found.append(f"{shown}:{line}: includes {header}, which reaches seal/{reached[0]}"
                                         " inside the library; include seal/public/seal.h")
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
        # Outside seal/: any top-level folder is held to the front door, with the named exceptions.
        os.makedirs(os.path.join(seal, "public", "values"))
        with open(os.path.join(seal, "public", "seal.h"), "w") as f:
            f.write('#pragma once\n#include "seal/public/values/value.h"\n')
        with open(os.path.join(seal, "public", "values", "value.h"), "w") as f:
            f.write('#pragma once\n')
        with open(os.path.join(seal, "public", "plumbing.h"), "w") as f:
            f.write('#pragma once\n#include "seal/store/b.h"\n')
        for folder, name, text in [
                ("desktop/lib", "good.cpp", '#include "seal/public/seal.h"\n#include "seal/platform/x.h"\n'),
                ("desktop/lib", "value.cpp", '#include "seal/public/values/value.h"\n'),
                ("desktop/lib", "bad.cpp", '#include "seal/public/seal.h"\n#include "seal/store/b.h"\n'),
                ("mcp_door/door", "reach.cpp", '#include "seal/public/plumbing.h"\n'),
                ("tests/end", "t.cpp", '#include "seal/core/a.h"\n'),
                ("apps/seal", "main.cpp", '#include "seal/cli/main.h"\n'),
                ("apps/other", "main.cpp", '#include "seal/cli/main.h"\n'),
                ("witness/lib", "w.cpp", '#include "seal/public/seal.h"\n'),
                ("witness/tests", "contract_cross_check.cpp", '#include "seal/contract/canonical.h"\n'),
                ("witness/tests", "other_test.cpp", '#include "seal/contract/canonical.h"\n')]:
            os.makedirs(os.path.join(top, folder), exist_ok=True)
            with open(os.path.join(top, folder, name), "w") as f:
                f.write(text)
        # Inside the library, the value headers at the ground (a folder inside public/) are
        # usable by every folder; the front door above them is not. Folders that include each
        # other are named as a cycle, however the order was given.
        with open(os.path.join(seal, "core", "v.h"), "w") as f:
            f.write('#pragma once\n#include "seal/public/values/value.h"\n')
        with open(os.path.join(seal, "core", "w.h"), "w") as f:
            f.write('#pragma once\n#include "seal/public/seal.h"\n')
        library = faults(seal, ["public/values", "core", "store", "cli", "public"])
        reads = "settings are read at a program's entry (seal/cli, seal/public) and handed down"
        cycle = "seal/ folders include each other: core -> store -> core"
        want_library = ["seal/core/a.h:2: core may not include seal/store/b.h (store comes after core)",
                        "seal/core/w.h:2: core may not include seal/public/seal.h (public comes after core)",
                        f"seal/store/c.cpp:2: reads the environment (getenv); {reads}",
                        f"seal/store/d.cpp:3: reads the environment (setting_not_empty); {reads}", cycle]
        if library != want_library:
            print(f"self-test: expected {want_library}, got {library}")
            return 1
        if cycles({"a": {"b"}, "b": {"c"}, "c": {"a", "b"}, "d": {"a"}}) != [["a", "b", "c", "a"]]:
            print(f"self-test: the cycle a -> b -> c -> a was not found as it is")
            return 1
        outside = program_faults(top, seal)
        front = "outside seal/ only seal/public/ and seal/platform/ may be included"
        want_outside = [
            f"apps/other/main.cpp:1: includes seal/cli/main.h; {front}",
            f"desktop/lib/bad.cpp:2: includes seal/store/b.h; {front}",
            "mcp_door/door/reach.cpp:1: includes seal/public/plumbing.h, which reaches seal/store/b.h inside the"
            " library; include seal/public/seal.h",
            f"tests/end/t.cpp:1: includes seal/core/a.h; {front}",
            "witness/lib/w.cpp:1: the witness side includes seal/public/seal.h of the seal library",
            "witness/tests/other_test.cpp:1: the witness side includes seal/contract/canonical.h of the seal library"]
        if outside != want_outside:
            print(f"self-test: expected {want_outside}, got {outside}")
            return 1
        want = ["seal/core/a.h:2: core may not include seal/store/b.h (store comes after core)",
                f"seal/store/c.cpp:2: reads the environment (getenv); {reads}",
                f"seal/store/d.cpp:3: reads the environment (setting_not_empty); {reads}", cycle]
        if got != want:
            print(f"self-test: expected {want}, got {got}")
            return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    args = argv[1:]
    top = None
    if len(args) > 1 and args[0] == "--top":
        top = args[1]
        args = args[2:]
    if len(args) < 2:
        print(__doc__)
        return 2
    found = faults(args[0], args[1:]) + (program_faults(top, args[0]) if top else [])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
