#!/usr/bin/env python3
"""Fails when a Windows half of the code does not compile under the MinGW cross compiler.

Usage: windows_halves.py TOP [-j JOBS]
       windows_halves.py --self-test

The Windows halves are never built on the machines that build the rest, so a fault in one shows
only on Windows. Each is checked here with the cross compiler's syntax check, every warning an
error as in the build: every `*_windows.cpp` under TOP's source folders, and every other `.cpp`
with a `_WIN32` branch. The include path is TOP and a private folder of links to the few
header-only or declaration-only packages the halves use, never the host's /usr/include whole,
whose C library headers are not Windows'.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_FOLDERS = ["apps", "desktop", "mcp_door", "seal", "witness"]
SKIPPED_FOLDERS = {"build", "node_modules"}
# The compilers, the one with the POSIX thread model first: it has std::thread and std::mutex.
COMPILERS = ["x86_64-w64-mingw32-g++-posix", "x86_64-w64-mingw32-g++"]
FLAGS = ["-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"]
# The packages the halves include, by the name they are included under: a folder or a header.
# A name found in more than one system folder (OpenSSL keeps its configuration in the
# multiarch folder) is linked entry by entry into one folder.
PACKAGES = ["nlohmann", "curl", "openssl", "utf8proc.h"]


def system_include_folders():
    folders = ["/usr/include"]
    try:
        arch = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True).stdout.strip()
    except OSError:
        arch = ""
    if arch:
        folders.insert(0, os.path.join("/usr/include", arch))
    return folders


def link_packages(into):
    """Fills `into` with links to PACKAGES; returns the names found nowhere."""
    missing = []
    for name in PACKAGES:
        found = [os.path.join(f, name) for f in system_include_folders() if os.path.exists(os.path.join(f, name))]
        if not found:
            missing.append(name)
        elif len(found) == 1 or not os.path.isdir(found[0]):
            os.symlink(found[0], os.path.join(into, name))
        else:
            merged = os.path.join(into, name)
            os.mkdir(merged)
            for folder in found:
                for entry in os.listdir(folder):
                    target = os.path.join(merged, entry)
                    if not os.path.lexists(target):
                        os.symlink(os.path.join(folder, entry), target)
    return missing


def windows_halves(top, folders):
    halves = []
    for folder in folders:
        for base, dirs, files in os.walk(os.path.join(top, folder)):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("."))
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(base, name)
                if name.endswith("_windows.cpp"):
                    halves.append(path)
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    if "_WIN32" in f.read():
                        halves.append(path)
    return halves


def find_compiler():
    for name in COMPILERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def check(top, folders, jobs, out):
    """Checks every half under top's folders; returns the number that failed, or -1 on no compiler."""
    compiler = find_compiler()
    if compiler is None:
        print(f"{COMPILERS[0]} is missing: run ./scripts/ensure-packages", file=out)
        return -1
    halves = windows_halves(top, folders)
    if not halves:
        print(f"no Windows half found under {top}", file=out)
        return 1
    with tempfile.TemporaryDirectory(prefix="windows-halves-") as include:
        missing = link_packages(include)
        if missing:
            print("not found in the system's include folders: " + ", ".join(missing), file=out)
        started = time.monotonic()

        def one(path):
            done = subprocess.run([compiler, *FLAGS, "-I", top, "-I", include, path], capture_output=True, text=True)
            return path, done.returncode, done.stdout + done.stderr

        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for path, code, text in pool.map(one, halves):
                if code != 0:
                    failed += 1
                    print(f"FAILED {os.path.relpath(path, top)}\n{text}", file=out)
        print(f"{len(halves) - failed} of {len(halves)} Windows halves compile "
              f"({time.monotonic() - started:.1f} s, {jobs} at once)", file=out)
    return failed


GOOD_HALF = """#include <windows.h>

#include <string>

#include "fixture/name.h"

std::string fixture_name() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return n == 0 ? std::string() : std::string("named");
}
"""
# Compiles with the host compiler, but not for Windows: the shell's header needs windows.h first.
BAD_HALF = """#include <shellapi.h>
#include <windows.h>

void fixture_open() { ::ShellExecuteW(nullptr, L"open", L"x", nullptr, nullptr, SW_SHOWNORMAL); }
"""
# A shared file whose Windows branch has a warning, which the build makes an error.
BAD_BRANCH = """#ifdef _WIN32
#include <windows.h>
int fixture_unused() {
  int unused = 0;
  return 1;
}
#endif
"""
NOT_A_HALF = """#include <unistd.h>
int fixture_posix() { return ::getpid(); }
"""


def self_test():
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, "fixture", "build"))
        with open(os.path.join(top, "fixture", "name.h"), "w") as f:
            f.write("#pragma once\n#include <string>\nstd::string fixture_name();\n")
        files = {"fixture/name_windows.cpp": GOOD_HALF, "fixture/name_posix.cpp": NOT_A_HALF}
        for rel, text in files.items():
            with open(os.path.join(top, rel), "w") as f:
                f.write(text)
        with open(os.path.join(top, "fixture", "build", "made_windows.cpp"), "w") as f:
            f.write(BAD_HALF)  # a build folder is not source
        found = [os.path.relpath(p, top) for p in windows_halves(top, ["fixture"])]
        assert found == ["fixture/name_windows.cpp"], found
        log = open(os.devnull, "w")
        failed = check(top, ["fixture"], 2, log)
        if failed == -1:
            print(f"{COMPILERS[0]} is missing: run ./scripts/ensure-packages")
            return 1
        assert failed == 0, "a sound half was refused"

        for rel, text in {"fixture/open_windows.cpp": BAD_HALF, "fixture/shared.cpp": BAD_BRANCH}.items():
            with open(os.path.join(top, rel), "w") as f:
                f.write(text)
        with tempfile.TemporaryFile("w+") as report:
            assert check(top, ["fixture"], 2, report) == 2
            report.seek(0)
            text = report.read()
        assert "FAILED fixture/open_windows.cpp" in text, text
        assert "FAILED fixture/shared.cpp" in text, text
        assert "FAILED fixture/name_windows.cpp" not in text, text
    print("self-test passed")
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    parser = argparse.ArgumentParser()
    parser.add_argument("top")
    parser.add_argument("-j", "--jobs", type=int, default=min(os.cpu_count() or 1, 8))
    args = parser.parse_args()
    failed = check(os.path.abspath(args.top), SOURCE_FOLDERS, args.jobs, sys.stdout)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
