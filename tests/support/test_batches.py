#!/usr/bin/env python3
"""Registers a GoogleTest program's tests with CTest a suite to a process, not a test to one.

Usage: test_batches.py PROGRAM OUT_FILE WORKING_DIR TIMEOUT MOST COSTS LONGEST [PROPERTY VALUE]...

Lists PROGRAM's tests (--gtest_list_tests) and writes OUT_FILE, a CTest script with one test
per suite, named SUITE@PROGRAM (programs share some suites' names): the program run with a
filter naming the suite's tests. A suite of more than MOST tests is split into parts of at most
MOST tests in the order listed, named SUITE:1@PROGRAM, SUITE:2@PROGRAM, ... So is a suite whose
last whole run took more than LONGEST seconds, by the times kept in COSTS (CTest's cost file,
tests/ctest-costs.txt; a missing file splits nothing by time): into as many parts as it takes
for each to take about LONGEST seconds at most, no part with fewer than one test. Each of those
tests gets WORKING_DIR and the PROPERTY VALUE pairs given.

Every sanitized test process pays the sanitizer's start, the program's static setup and the
tester's home kept out of reach before its first test: a process per suite pays that once for
all its tests. A failing test is still named in the log: CTest shows a failing process's output,
where GoogleTest names each test that failed. The names of these tests are the keys of the
times CTest keeps (tests/ctest-costs.txt), so they stay the same while a suite keeps its name and its number of
parts. A few long suites of few tests each would otherwise run on alone at the end of a run,
however early they start, when the machine is slower than the one whose times were kept.
"""
import math
import os
import subprocess
import sys


def listed_tests(program, timeout):
    """[(suite, [test, ...]), ...] in the order the program lists them."""
    try:
        run = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        sys.exit(f"{program}: listing its tests took more than {timeout} s")
    if run.returncode != 0:
        sys.exit(f"{program}: listing its tests failed ({run.returncode}):\n{run.stdout}{run.stderr}")
    suites = []
    for line in run.stdout.splitlines():
        name = line.split("#", 1)[0].rstrip()  # a parameter's or type's value follows a '#'
        if not name or name.startswith("Running main() from "):  # GoogleTest's own main says so first
            continue
        if not line.startswith(" "):
            if not name.endswith("."):
                sys.exit(f"{program}: unexpected line in its list of tests: {line!r}")
            suites.append((name[:-1], []))
        elif suites:
            suites[-1][1].append(name.strip())
        else:
            sys.exit(f"{program}: a test listed before any suite: {line!r}")
    return suites


def runnable(suite, test):
    # GoogleTest runs no disabled test unless asked to, so registering one would only show it
    # as passed.
    return not suite.startswith("DISABLED_") and "/DISABLED_" not in suite and not test.startswith("DISABLED_")


def suite_seconds(costs_file, program):
    """{suite: seconds} for PROGRAM's suites from a CTest cost file, its parts added up."""
    seconds = {}
    try:
        with open(costs_file, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return seconds
    for line in lines:
        if line.strip() == "---":
            break  # what follows names the tests that failed last
        fields = line.split()
        if len(fields) != 3 or not fields[0].endswith("@" + program):
            continue
        suite = fields[0][:-len("@" + program)].split(":", 1)[0]
        try:
            seconds[suite] = seconds.get(suite, 0.0) + float(fields[2])
        except ValueError:
            continue
    return seconds


def batches(suites, most, program, seconds=None, longest=0.0):
    """[(ctest name, filter), ...]: a suite a batch, a long one in parts."""
    seconds = seconds or {}
    out = []
    for suite, tests in suites:
        names = [f"{suite}.{test}" for test in tests if runnable(suite, test)]
        if not names:
            continue
        parts = (len(names) + most - 1) // most
        if longest > 0:
            parts = max(parts, math.ceil(seconds.get(suite, 0.0) / longest))
        parts = min(parts, len(names))
        if parts <= 1:
            # The whole suite by pattern, which also keeps the command short.
            out.append((f"{suite}@{program}", f"{suite}.*"))
            continue
        # Parts as even as they can be, so none is longer than most and none is empty.
        for i in range(parts):
            part = names[i * len(names) // parts:(i + 1) * len(names) // parts]
            out.append((f"{suite}:{i + 1}@{program}", ":".join(part)))
    return out


def bracket(text):
    """text as a CMake bracket argument, whatever it holds."""
    equals = "="
    while f"]{equals}]" in text:
        equals += "="
    return f"[{equals}[{text}]{equals}]"


def main(argv):
    if len(argv) < 8 or (len(argv) - 8) % 2:
        sys.exit(__doc__)
    program, out_file, working_dir, timeout, most, costs, longest = argv[1:8]
    properties = argv[8:]
    lines = []
    tests = listed_tests(program, float(timeout))
    base = os.path.basename(program)
    for name, selected in batches(tests, int(most), base, suite_seconds(costs, base), float(longest)):
        lines.append(f"add_test({bracket(name)} {bracket(program)} {bracket('--gtest_filter=' + selected)})")
        settings = ["WORKING_DIRECTORY", working_dir] + properties
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES "
                     + " ".join(bracket(s) for s in settings) + ")")
    with open(out_file + ".new", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out_file + ".new", out_file)


if __name__ == "__main__":
    main(sys.argv)
