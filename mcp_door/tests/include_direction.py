#!/usr/bin/env python3
"""Fails when a file of the MCP door's library or of its program includes what it may not.

Usage: include_direction.py MCP_DOOR_DIR APP_DIR FOLDER...
       include_direction.py --self-test

MCP_DOOR_DIR is mcp_door/ (the library is its seal_door/), APP_DIR is apps/pelorin-seal-mcp/,
and the folders of the library are given lowest first. The rules:
- the scope folder stands alone: it includes no other folder of the door (the desktop library
  carries it without the rest);
- a file in any other folder includes door headers of its own folder, of the scope folder and
  of the folders before it, never of one after it, and never a door header that is not there;
  every source of the library sits in one of the folders;
- of the desktop library, the door includes only the pin settings reader, the engine object it
  reads them through, the error family it raises and the rule for the app's own files with the
  output names (DESKTOP_ALLOWED);
- only the platform folder includes the system's headers (and so makes system calls);
- no file of the library reads the environment: the program's entry reads it and hands it down;
- the program's entry includes, of the library, only its program and platform folders.
Tests, benchmarks and fuzz targets may include anything of the door and the system's headers.
(The seal library's own test holds every file here to seal/public/ and seal/platform/.)
"""
import os
import re
import sys
import tempfile

DOOR_INCLUDE = re.compile(r'^\s*#\s*include\s+"mcp_door/seal_door/([^"/]+)/([^"]+)"', re.M)
DESKTOP_INCLUDE = re.compile(r'^\s*#\s*include\s+"desktop/pelorin_desktop/([^"]+)"', re.M)
DESKTOP_ALLOWED = ("pin_settings/", "own_files/", "core/error.h", "engine/engine.h")
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<(unistd\.h|dirent\.h|pwd\.h|fcntl\.h|poll\.h|signal\.h|csignal|spawn\.h|termios\.h|'
    r'windows\.h|io\.h|sys/[^>]+)>', re.M)
READS_CALL = re.compile(r"\b(getenv|secure_getenv|setting|setting_not_empty)\s*\(|\benviron\b")
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
STANDS_ALONE = "scope"
ENTRY_MAY_USE = {"program", "platform"}


def code_only(text):
    """The text with comments and literals blanked, line breaks kept so line numbers hold."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def sources(top):
    for here, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(here, name)


def read(file):
    with open(file, encoding="utf-8") as f:
        return f.read()


def faults(door_dir, app_dir, folders):
    library = os.path.join(door_dir, "seal_door")
    rank = {name: i for i, name in enumerate(folders)}
    found = []
    for entry in sorted(os.listdir(library)):
        path = os.path.join(library, entry)
        if not os.path.isdir(path):
            if entry.endswith((".h", ".cpp")):
                found.append(f"seal_door/{entry}: a source outside every folder")
            continue
        if entry != STANDS_ALONE and entry not in rank:
            if any(True for _ in sources(path)):
                found.append(f"seal_door/{entry}/: a folder that is not one of {STANDS_ALONE} {' '.join(folders)}")
            continue
        for file in sources(path):
            shown = os.path.relpath(file, door_dir)
            text = read(file)
            for m in DOOR_INCLUDE.finditer(text):
                folder, header = m.group(1), m.group(2)
                at = line_of(text, m.start())
                if not os.path.isfile(os.path.join(library, folder, header)):
                    found.append(f"{shown}:{at}: includes seal_door/{folder}/{header}, which is not there")
                elif entry == STANDS_ALONE and folder != STANDS_ALONE:
                    found.append(f"{shown}:{at}: the scope lines stand alone and may not include seal_door/{folder}/")
                elif folder != STANDS_ALONE and folder != entry and (
                        folder not in rank or entry not in rank or rank[folder] > rank[entry]):
                    found.append(f"{shown}:{at}: {entry} may not include seal_door/{folder}/{header}"
                                 f" ({folder} comes after {entry})")
            for m in DESKTOP_INCLUDE.finditer(text):
                if not m.group(1).startswith(DESKTOP_ALLOWED):
                    found.append(f"{shown}:{line_of(text, m.start())}: includes desktop/pelorin_desktop/{m.group(1)};"
                                 f" the door uses of the desktop library only {' '.join(DESKTOP_ALLOWED)}")
            if entry != "platform":
                for m in SYSTEM_HEADER.finditer(text):
                    found.append(f"{shown}:{line_of(text, m.start())}: includes <{m.group(1)}>; system calls belong"
                                 " in seal_door/platform/")
            code = code_only(text)
            for m in READS_CALL.finditer(code):
                found.append(f"{shown}:{line_of(code, m.start())}: reads the environment; the program's entry reads"
                             " it and hands it down")
    for file in sources(app_dir):
        shown = os.path.relpath(file, os.path.dirname(os.path.dirname(app_dir.rstrip("/"))))
        text = read(file)
        for m in DOOR_INCLUDE.finditer(text):
            if m.group(1) not in ENTRY_MAY_USE:
                found.append(f"{shown}:{line_of(text, m.start())}: the program's entry includes"
                             f" seal_door/{m.group(1)}/; it uses only {' '.join(sorted(ENTRY_MAY_USE))}")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as top:
        door = os.path.join(top, "mcp_door")
        lib = os.path.join(door, "seal_door")
        app = os.path.join(top, "apps", "pelorin-seal-mcp")
        for folder in ("scope", "core", "frame"):
            os.makedirs(os.path.join(lib, folder))
        os.makedirs(app)
        files = {
            "scope/lines.h": '#pragma once\n#include "mcp_door/seal_door/core/errors.h"\n',
            "core/errors.h": '#pragma once\n#include "mcp_door/seal_door/frame/door.h"\n#include <unistd.h>\n',
            "core/ok.h": '#pragma once\n#include "mcp_door/seal_door/scope/lines.h"\n',
            "frame/door.h": '#pragma once\n#include "mcp_door/seal_door/core/ok.h"\n'
                            '#include "mcp_door/seal_door/core/gone.h"\n'
                            '#include "desktop/pelorin_desktop/status/status.h"\n'
                            '#include "desktop/pelorin_desktop/pin_settings/pin_settings.h"\n',
            "frame/door.cpp": '// reads getenv( in a comment\nauto root = getenv("SEAL_ROOT");\n',
        }
        for name, text in files.items():
            with open(os.path.join(lib, name), "w") as f:
                f.write(text)
        with open(os.path.join(app, "main.cpp"), "w") as f:
            f.write('#include "mcp_door/seal_door/program/main.h"\n#include "mcp_door/seal_door/frame/door.h"\n')
        got = faults(door, app, ["core", "frame"])
        wanted = [
            "seal_door/core/errors.h:2: core may not include seal_door/frame/door.h (frame comes after core)",
            "seal_door/core/errors.h:3: includes <unistd.h>; system calls belong in seal_door/platform/",
            "seal_door/frame/door.cpp:2: reads the environment; the program's entry reads it and hands it down",
            "seal_door/frame/door.h:3: includes seal_door/core/gone.h, which is not there",
            "seal_door/frame/door.h:4: includes desktop/pelorin_desktop/status/status.h; the door uses of the desktop"
            " library only pin_settings/ own_files/ core/error.h engine/engine.h",
            "seal_door/scope/lines.h:2: the scope lines stand alone and may not include seal_door/core/",
            "apps/pelorin-seal-mcp/main.cpp:2: the program's entry includes seal_door/frame/; it uses only"
            " platform program",
        ]
        if got != wanted:
            print("the check did not catch what it should:\n  " + "\n  ".join(got))
            return 1
    print("the check catches every kind of wrong include")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 4:
        print(__doc__)
        return 2
    found = faults(argv[1], argv[2], argv[3:])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
