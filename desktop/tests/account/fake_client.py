#!/usr/bin/env python3
# A stand-in witness client for the list of pins: it answers key-id and pins from the JSON file
# named as its first word ({"key": {...}, "out": "...", "err": "...", "code": 0}) and notes each
# run beside that file.
import json
import sys

answer_file = sys.argv[1]
with open(answer_file) as f:
    answer = json.load(f)
with open(answer_file + ".runs", "a") as runs:
    runs.write(" ".join(sys.argv[2:]) + "\n")
if sys.argv[2] == "key-id":
    print(json.dumps(answer["key"]))
    sys.exit(0)
sys.stdout.write(answer.get("out", ""))
sys.stderr.write(answer.get("err", ""))
sys.exit(answer.get("code", 0))
