#!/usr/bin/env python3
"""Fails when the desktop library keeps state of its own in a static or thread-local variable.

Usage: engine_statics.py LIBRARY_DIR
       engine_statics.py --self-test

LIBRARY_DIR is desktop/pelorin_desktop/. What an engine remembers (its stores, caches, locks
and their depths, the readings it lends) belongs to its engine object, so that two engines on
two folders in one process share nothing. A variable of static or thread storage that can
change is state no engine owns; the rules:
- no `thread_local` anywhere in the library;
- every variable declared `static` (in a function, a class or a file) is `const` or
  `constexpr`: a table, a fixed clock, a sentence.
Functions declared `static` are not variables and pass.
"""
import os
import re
import sys
import tempfile

NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
THREAD_LOCAL = re.compile(r"\bthread_local\b")
STATIC = re.compile(r"\bstatic\b(?!_)")
# Words that may stand between `static` and the type without changing what is declared.
LEADING = re.compile(r"\s*\b(inline|extern|mutable|volatile)\b")
FIXED = re.compile(r"\s*\b(const|constexpr|constinit\s+const)\b")


def code_only(text):
    """The text with comments and literals blanked, line breaks kept so line numbers hold."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def without_angles(text):
    """Template arguments taken out, so that `std::function<void()>` holds no parenthesis."""
    while True:
        shorter = re.sub(r"<[^<>;{}]*>", "", text)
        if shorter == text:
            return text
        text = shorter


def declares_variable(after):
    """Whether what follows `static` (up to the statement's end) declares a variable."""
    flat = without_angles(after)
    ends = [i for i in (flat.find(c) for c in "(=;{") if i >= 0]
    if not ends:
        return False
    first = min(ends)
    if flat[first] != "(":
        return True
    # `static T name(...)` is a function; a pointer to a function, `static T (*name)(...)`, is not.
    return flat[first:].lstrip("(").lstrip().startswith("*")


def faults_in(shown, text):
    code = code_only(text)
    found = []
    for m in THREAD_LOCAL.finditer(code):
        found.append(f"{shown}:{code.count(chr(10), 0, m.start()) + 1}: thread_local keeps state no engine owns")
    for m in STATIC.finditer(code):
        rest = code[m.end():]
        lead = LEADING.match(rest)
        while lead:
            rest = rest[lead.end():]
            lead = LEADING.match(rest)
        if FIXED.match(rest):
            continue
        end = re.search(r"[;{]", rest)
        statement = rest[:end.end()] if end else rest
        if not declares_variable(statement):
            continue
        # `static T* const name` and `static T const name` are fixed too.
        head = without_angles(re.split(r"[=;{(]", statement, maxsplit=1)[0])
        if re.search(r"\bconst\s+\w+\s*(\[[^\]]*\])?\s*$", head):
            continue
        found.append(f"{shown}:{code.count(chr(10), 0, m.start()) + 1}: a static variable that can change keeps "
                     "state no engine owns")
    return found


def faults(library_dir):
    found = []
    for here, _, files in os.walk(library_dir):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(here, name)
            with open(path, encoding="utf-8") as f:
                found += faults_in(os.path.relpath(path, library_dir), f.read())
    return found


def self_test():
    cases = [
        # (source, faults expected)
        ("int f() { static int calls = 0; return ++calls; }", 1),
        ("void f() { static std::mutex m; }", 1),
        ("std::map<std::string, Store>& kept() { static std::map<std::string, Store> all; return all; }", 1),
        ("namespace { static std::function<void()> told; }", 1),
        ("static void (*hook)(int) = nullptr;", 1),
        ("struct S { static inline int count = 0; };", 1),
        ("thread_local int depth = 0;", 1),
        ("void f() { static thread_local int depth; }", 2),
        ("const char* f() { static const char hex[] = \"0123\"; return hex; }", 0),
        ("int f() { static constexpr int n = 3; return n; }", 0),
        ("const Table& t() { static const Table built; return built; }", 0),
        ("static const std::vector<Job> jobs = {{\"a\"}};", 0),
        ("static const SteadySeconds clock = [] { return 1.0; };", 0),
        ("static char* const name = nullptr;", 0),
        ("static int helper(int x);", 0),
        ("static std::string name_of(const std::vector<int>& v) { return {}; }", 0),
        ("[[noreturn]] static void unwritten() { throw 1; }", 0),
        ("struct S { static S make(); static_assert(true); };", 0),
        ("int f() { return static_cast<int>(2.0); }", 0),
        ("// static int kept = 0;\nconst char* s = \"static int x;\";", 0),
        ("auto s = R\"(static int x; thread_local)\";", 0),
    ]
    failed = 0
    for source, expected in cases:
        got = faults_in("case.cpp", source)
        if len(got) != expected:
            print(f"expected {expected} fault(s), found {got} in: {source}")
            failed += 1
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, "sealing"))
        with open(os.path.join(top, "sealing", "kept.cpp"), "w", encoding="utf-8") as f:
            f.write("namespace desktop {\nint depth() {\n  static int d = 0;\n  return d;\n}\n}\n")
        got = faults(top)
        want = ["sealing/kept.cpp:3: a static variable that can change keeps state no engine owns"]
        if got != want:
            print(f"over a folder: expected {want}, found {got}")
            failed += 1
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        sys.exit(__doc__)
    found = faults(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
