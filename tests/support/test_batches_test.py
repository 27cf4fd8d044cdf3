#!/usr/bin/env python3
"""How test_batches.py splits a program's suites into test processes."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_batches  # noqa: E402


def suite(name, count):
    return (name, [f"T{i}" for i in range(count)])


class Batches(unittest.TestCase):
    def test_a_short_suite_is_one_process_by_pattern(self):
        self.assertEqual(test_batches.batches([suite("Short", 3)], 12, "p", {"Short": 39.0}, 40.0),
                         [("Short@p", "Short.*")])

    def test_a_suite_of_many_tests_is_split_by_count(self):
        got = test_batches.batches([suite("Many", 25)], 12, "p")
        self.assertEqual([name for name, _ in got], ["Many:1@p", "Many:2@p", "Many:3@p"])
        self.assertEqual(sum(len(f.split(":")) for _, f in got), 25)

    def test_a_long_suite_of_few_tests_is_split_by_its_kept_time(self):
        cases = [
            # (tests, seconds, parts)
            (2, 115.0, 2),
            (7, 153.0, 4),
            (9, 121.0, 4),
            (3, 500.0, 3),  # never a part without a test
            (5, 40.0, 1),
        ]
        for tests, seconds, parts in cases:
            with self.subTest(tests=tests, seconds=seconds):
                got = test_batches.batches([suite("Long", tests)], 12, "p", {"Long": seconds}, 40.0)
                self.assertEqual(len(got), parts)
                named = [t for _, f in got for t in (f.split(":") if parts > 1 else [f])]
                if parts > 1:
                    self.assertEqual(named, [f"Long.T{i}" for i in range(tests)])

    def test_kept_times_add_up_a_suites_parts_and_skip_other_programs_and_failures(self):
        with tempfile.TemporaryDirectory() as folder:
            costs = os.path.join(folder, "costs.txt")
            with open(costs, "w", encoding="utf-8") as f:
                f.write("A:1@p 1 30.5\nA:2@p 1 20\nA@q 1 99\nB@p 1 7\nbad line\n---\nC@p\n")
            self.assertEqual(test_batches.suite_seconds(costs, "p"), {"A": 50.5, "B": 7.0})
            self.assertEqual(test_batches.suite_seconds(os.path.join(folder, "none.txt"), "p"), {})


if __name__ == "__main__":
    unittest.main()
