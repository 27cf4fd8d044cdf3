#!/usr/bin/env python3
"""The seal's folder in the tester's home, as the tests found it and as they left it.

  tester_home.py list FILE     writes the listing of the folder to FILE
  tester_home.py compare FILE  compares the folder with the listing in FILE; exit 1 when an
                               entry was added or taken away

The home is the one the system's user list gives, as the seal library takes it, whatever HOME
says. Another program that seals files under the same user while the tests run (a running
pelorin, say) changes the folder too, and is reported the same way.
"""
import os
import pwd
import stat
import sys

SEAL_FOLDER = ".pelorin-seal"


def listing():
    home = pwd.getpwuid(os.geteuid()).pw_dir
    top = os.path.join(home, SEAL_FOLDER)
    found = []
    try:
        os.lstat(top)
    except OSError:
        return found
    found.append(SEAL_FOLDER + "/")
    for folder, folders, files in os.walk(top):
        for name in sorted(folders + files):
            path = os.path.join(folder, name)
            try:
                kind = "/" if stat.S_ISDIR(os.lstat(path).st_mode) else ""
            except OSError:
                continue
            found.append(os.path.relpath(path, home) + kind)
    return sorted(found)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("list", "compare"):
        print(__doc__, file=sys.stderr)
        return 2
    word, file = sys.argv[1], sys.argv[2]
    now = listing()
    if word == "list":
        with open(file, "w", encoding="utf-8") as out:
            out.write("".join(line + "\n" for line in now))
        return 0
    with open(file, encoding="utf-8") as kept:
        before = [line.rstrip("\n") for line in kept if line.strip()]
    added = sorted(set(now) - set(before))
    gone = sorted(set(before) - set(now))
    home = pwd.getpwuid(os.geteuid()).pw_dir
    for entry in added:
        print("added to the tester's home: " + os.path.join(home, entry))
    for entry in gone:
        print("taken from the tester's home: " + os.path.join(home, entry))
    if added or gone:
        print("the tests changed the tester's home: %d added, %d taken away" % (len(added), len(gone)))
        return 1
    print("the tester's home is as the tests found it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
