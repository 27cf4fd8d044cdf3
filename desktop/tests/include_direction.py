#!/usr/bin/env python3
"""Fails when a file of the desktop library or of the pelorin program includes what it may not.

Usage: include_direction.py DESKTOP_DIR APP_DIR FOLDER...
       include_direction.py --self-test

DESKTOP_DIR is desktop/ (the library is its pelorin_desktop/), APP_DIR is apps/pelorin/, and the
folders of the library are given lowest first. The rules:
- a file in a folder of the library includes headers of its own folder and of the folders
  before it, never of one after it, and never a desktop header that is not there; every source
  of the library sits in one of the folders;
- no file under DESKTOP_DIR or APP_DIR includes a seal header outside seal/public/ and
  seal/platform/;
- only the library's platform/ folder includes the system's headers (and so makes system calls);
- no file of the library reads the environment: the program's entry (APP_DIR) reads it and
  hands it down;
- the program's entry includes, of the library, only its public/ folder;
- the window's own object (DESKTOP_DIR/window_object/) includes the system's and its window
  library's headers, and of the library only the window's interfaces (window/web_window.h): it
  is loaded into the program and shares nothing else with it; it reads no environment. The
  tray's own object (DESKTOP_DIR/tray_object/) is held to the same with the tray's interfaces
  (tray/tray_native.h).
Tests, benchmarks and fuzz targets under DESKTOP_DIR may include any desktop header and the
system's headers, and read the environment, but are held to the seal rule too.
"""
import os
import re
import sys
import tempfile

DESKTOP_INCLUDE = re.compile(r'^\s*#\s*include\s+"desktop/pelorin_desktop/([^"/]+)/([^"]+)"', re.M)
SEAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"seal/([^"/]+)/([^"]+)"', re.M)
SEAL_ALLOWED = {"public", "platform"}
# Each object loaded beside the program: its folder, the one header of the library it may use, and
# what it is called in a fault.
OBJECTS = {
    "window_object": (("window", "web_window.h"), "the window's object uses only the window's interfaces"),
    "tray_object": (("tray", "tray_native.h"), "the tray's object uses only the tray's interfaces"),
}
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s+<(unistd\.h|dirent\.h|pwd\.h|fcntl\.h|poll\.h|signal\.h|spawn\.h|termios\.h|'
    r'windows\.h|shlobj\.h|knownfolders\.h|io\.h|sys/[^>]+)>', re.M)
READS_CALL = re.compile(r"\b(g_getenv|getenv|secure_getenv|setting|setting_not_empty)\s*\(|\benviron\b")
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_only(text):
    """The text with comments and literals blanked, line breaks kept so line numbers hold."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def sources(top):
    for here, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(here, name)


def read(file):
    with open(file, encoding="utf-8") as f:
        return f.read()


def seal_faults(file, shown, text):
    found = []
    for m in SEAL_INCLUDE.finditer(text):
        if m.group(1) not in SEAL_ALLOWED:
            found.append(f"{shown}:{line_of(text, m.start())}: includes seal/{m.group(1)}/{m.group(2)};"
                         " outside the seal library only seal/public/ and seal/platform/ are used")
    return found


def faults(desktop_dir, app_dir, folders):
    rank = {name: i for i, name in enumerate(folders)}
    top = os.path.dirname(os.path.abspath(desktop_dir))
    library = os.path.join(desktop_dir, "pelorin_desktop")
    found = []
    for file in sources(desktop_dir):
        shown = os.path.relpath(file, top)
        text = read(file)
        found += seal_faults(file, shown, text)
        inside = os.path.relpath(file, library)
        if inside.startswith(".."):
            object_folder = os.path.relpath(file, desktop_dir).split(os.sep)[0]
            if object_folder not in OBJECTS:
                continue  # tests, benchmarks, fuzz targets
            interfaces, rule = OBJECTS[object_folder]
            for m in DESKTOP_INCLUDE.finditer(text):
                if (m.group(1), m.group(2)) != interfaces:
                    found.append(f"{shown}:{line_of(text, m.start())}: includes desktop/pelorin_desktop/"
                                 f"{m.group(1)}/{m.group(2)}; {rule}")
            code = code_only(text)
            for m in READS_CALL.finditer(code):
                found.append(f"{shown}:{line_of(code, m.start())}: reads the environment ({m.group(1) or 'environ'});"
                             " the program's entry reads it and hands it down")
            continue
        parts = inside.split(os.sep)
        if len(parts) == 1:
            found.append(f"{shown}: a source outside every folder")
            continue
        folder = parts[0]
        if folder not in rank:
            found.append(f"{shown}: in a folder that is not one of {' '.join(folders)}")
            continue
        if folder != "platform":
            for m in SYSTEM_HEADER.finditer(text):
                found.append(f"{shown}:{line_of(text, m.start())}: includes <{m.group(1)}>;"
                             " system calls belong in desktop/pelorin_desktop/platform/")
        code = code_only(text)
        for m in READS_CALL.finditer(code):
            found.append(f"{shown}:{line_of(code, m.start())}: reads the environment ({m.group(1) or 'environ'});"
                         " the program's entry reads it and hands it down")
        for m in DESKTOP_INCLUDE.finditer(text):
            other, header = m.group(1), m.group(2)
            line = line_of(text, m.start())
            if other not in rank:
                found.append(f"{shown}:{line}: includes desktop/pelorin_desktop/{other}/{header}, not in any folder")
            elif rank[other] > rank[folder]:
                found.append(f"{shown}:{line}: {folder} may not include desktop/pelorin_desktop/{other}/{header}"
                             f" ({other} comes after {folder})")
            elif not os.path.isfile(os.path.join(library, other, header)):
                found.append(f"{shown}:{line}: includes desktop/pelorin_desktop/{other}/{header}, which is not there")
    for file in sources(app_dir):
        shown = os.path.relpath(file, top)
        text = read(file)
        found += seal_faults(file, shown, text)
        for m in SYSTEM_HEADER.finditer(text):
            found.append(f"{shown}:{line_of(text, m.start())}: includes <{m.group(1)}>;"
                         " system calls belong in desktop/pelorin_desktop/platform/")
        for m in DESKTOP_INCLUDE.finditer(text):
            if m.group(1) != "public":
                found.append(f"{shown}:{line_of(text, m.start())}: includes desktop/pelorin_desktop/"
                             f"{m.group(1)}/{m.group(2)}; a program uses only the library's public/")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as top:
        desktop = os.path.join(top, "desktop")
        library = os.path.join(desktop, "pelorin_desktop")
        app = os.path.join(top, "apps", "pelorin")
        for folder in ("core", "platform", "app"):
            os.makedirs(os.path.join(library, folder))
        os.makedirs(app)
        os.makedirs(os.path.join(desktop, "tests"))
        os.makedirs(os.path.join(desktop, "window_object"))
        os.makedirs(os.path.join(desktop, "tray_object"))
        files = {
            os.path.join(desktop, "window_object", "w.cpp"): '#include <gtk/gtk.h>\n#include <unistd.h>\n'
                                                            '#include "desktop/pelorin_desktop/window/web_window.h"\n'
                                                            '#include "desktop/pelorin_desktop/app/b.h"\n'
                                                            'auto d = g_getenv("DISPLAY"); auto h = getenv("HOME");\n',
            os.path.join(desktop, "tray_object", "t.cpp"): '#include <gtk/gtk.h>\n'
                                                          '#include "desktop/pelorin_desktop/tray/tray_native.h"\n'
                                                          '#include "desktop/pelorin_desktop/window/web_window.h"\n',
            os.path.join(library, "core", "a.h"): '#pragma once\n#include "desktop/pelorin_desktop/app/b.h"\n',
            os.path.join(library, "app", "b.h"): '#pragma once\n#include "desktop/pelorin_desktop/core/a.h"\n'
                                                 '#include "seal/store/store.h"\n#include <unistd.h>\n',
            os.path.join(library, "platform", "c.cpp"): '#include <unistd.h>\n#include "seal/platform/settings.h"\n'
                                                        '// getenv("HOME") in a comment\nauto h = "getenv(";\n',
            os.path.join(library, "app", "d.cpp"): 'auto home = seal::setting_not_empty("HOME");\n',
            os.path.join(desktop, "tests", "t.cpp"): '#include <unistd.h>\n#include "seal/cli/args.h"\n'
                                                    'auto h = std::getenv("HOME");\n',
            os.path.join(app, "main.cpp"): '#include "desktop/pelorin_desktop/app/b.h"\n'
                                           'auto home = seal::setting_not_empty("HOME");\n',
        }
        for path, text in files.items():
            with open(path, "w") as f:
                f.write(text)
        got = sorted(faults(desktop, app, ["core", "platform", "app"]))
        want = sorted([
            "desktop/pelorin_desktop/core/a.h:2: core may not include desktop/pelorin_desktop/app/b.h"
            " (app comes after core)",
            "desktop/pelorin_desktop/app/b.h:3: includes seal/store/store.h; outside the seal library only"
            " seal/public/ and seal/platform/ are used",
            "desktop/pelorin_desktop/app/b.h:4: includes <unistd.h>; system calls belong in"
            " desktop/pelorin_desktop/platform/",
            "desktop/pelorin_desktop/app/d.cpp:1: reads the environment (setting_not_empty); the program's"
            " entry reads it and hands it down",
            "desktop/tests/t.cpp:2: includes seal/cli/args.h; outside the seal library only seal/public/ and"
            " seal/platform/ are used",
            "apps/pelorin/main.cpp:1: includes desktop/pelorin_desktop/app/b.h; a program uses only the"
            " library's public/",
            "desktop/window_object/w.cpp:4: includes desktop/pelorin_desktop/app/b.h; the window's object uses only"
            " the window's interfaces",
            "desktop/tray_object/t.cpp:3: includes desktop/pelorin_desktop/window/web_window.h; the tray's object"
            " uses only the tray's interfaces",
            "desktop/window_object/w.cpp:5: reads the environment (g_getenv); the program's entry reads it and"
            " hands it down",
            "desktop/window_object/w.cpp:5: reads the environment (getenv); the program's entry reads it and hands"
            " it down",
        ])
        if got != want:
            print("self-test: expected")
            print("\n".join(want))
            print("got")
            print("\n".join(got))
            return 1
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
