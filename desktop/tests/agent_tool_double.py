#!/usr/bin/env python3
"""A stand-in for an agent tool running its hooks: reads the settings.json Connect wrote and,
as the tool does, runs each hook command of one event through /bin/sh -c with the hook input on
standard input. Prints one JSON object per hook run: the command, its exit code and its two
streams.

usage: agent_tool_double.py SETTINGS EVENT TOOL_NAME < hook-input
"""
import json
import subprocess
import sys


def main():
    settings_path, event, tool_name = sys.argv[1:4]
    hook_input = sys.stdin.buffer.read()
    with open(settings_path, "rb") as f:
        settings = json.loads(f.read().decode("utf-8"))
    runs = []
    for entry in settings.get("hooks", {}).get(event, []):
        matcher = entry.get("matcher")
        if matcher not in (None, "", "*") and matcher != tool_name:
            continue
        for hook in entry.get("hooks", []):
            if hook.get("type") != "command":
                continue
            done = subprocess.run(["/bin/sh", "-c", hook["command"]], input=hook_input,
                                  capture_output=True, timeout=60)
            runs.append({"command": hook["command"], "code": done.returncode,
                         "out": done.stdout.decode("utf-8", "replace"),
                         "err": done.stderr.decode("utf-8", "replace")})
    print(json.dumps(runs))


if __name__ == "__main__":
    main()
