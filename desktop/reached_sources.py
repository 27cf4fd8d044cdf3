#!/usr/bin/env python3
"""Prints the source files of the desktop library that the given files reach, one a line.

Usage: reached_sources.py TOP LIBRARY_DIR SYSTEM FILE...

TOP is the repository, LIBRARY_DIR its desktop/pelorin_desktop/, SYSTEM posix or windows, and
the FILEs the programs' own sources (test or fuzz files). A file's quoted includes are followed
(beside the file, then from TOP). A header of the library reaches the source of the same name
(and its half for SYSTEM, NAME_posix.cpp or NAME_windows.cpp); a source with no header of its
own implements headers of its folder that have no source of their own (kit_ops.h, one part per
file), or failing those, the headers of its folder it includes (directly or through one another):
it is reached with them. What is printed is meant to be more than the linker takes, so that a
build of only these files links; a file missed shows as an undefined symbol at the link.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(path, top):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    for name in INCLUDE.findall(text):
        for base in (os.path.dirname(path), top):
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                found.append(candidate)
                break
    return found


def own_half(source, system):
    other = "_windows.cpp" if system == "posix" else "_posix.cpp"
    return not source.endswith(other)


def reached(top, library, system, roots):
    sources_of = {}  # header -> the sources it reaches
    headerless = []
    for folder, _, names in os.walk(library):
        for name in names:
            path = os.path.join(folder, name)
            if not name.endswith(".cpp") or not own_half(name, system):
                continue
            stem = re.sub(r"_(posix|windows)$", "", name[:-4])
            header = os.path.join(folder, stem + ".h")
            if os.path.isfile(header):
                sources_of.setdefault(header, []).append(path)
            else:
                headerless.append(path)
    owned = set(sources_of)
    for source in headerless:
        folder = os.path.dirname(source)
        mine, pending = [], [source]
        while pending:  # the headers of its folder it includes, directly or through one another
            for header in includes(pending.pop(), top):
                if os.path.dirname(header) == folder and header not in mine:
                    mine.append(header)
                    pending.append(header)
        parts = [h for h in mine if h not in owned]
        for header in parts or mine:
            sources_of.setdefault(header, []).append(source)
    seen = set()
    pending = [os.path.abspath(r) for r in roots]
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        pending.extend(includes(path, top))
        pending.extend(sources_of.get(path, []))
    roots = {os.path.abspath(r) for r in roots}
    inside = os.path.join(os.path.abspath(library), "")
    return sorted(p for p in seen if p.endswith(".cpp") and p.startswith(inside) and p not in roots)


def main(argv):
    if len(argv) < 5 or argv[3] not in ("posix", "windows"):
        sys.exit(__doc__)
    top, library, system = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    for path in reached(top, library, system, argv[4:]):
        print(path)


if __name__ == "__main__":
    main(sys.argv)
