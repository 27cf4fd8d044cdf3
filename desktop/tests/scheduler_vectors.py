#!/usr/bin/env python3
"""Works out, with python3's own xml.etree, subprocess.list2cmdline (the Microsoft C runtime's
quoting) and the utf-16 codec, the task definitions and command lines the scheduler tests
compare against, and writes them to data/scheduler_vectors.json.
Run: python3 scheduler_vectors.py > data/scheduler_vectors.json"""
import json
import subprocess
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/windows/2004/02/mit/task"


def sub(parent, tag, text=None, **attrs):
    e = ET.SubElement(parent, tag, attrs)
    if text is not None:
        e.text = text
    return e


def definition(name, program, job_args, minutes=None, daily_at=None):
    task = ET.Element("Task", {"version": "1.2", "xmlns": NS})
    reg = sub(task, "RegistrationInfo")
    sub(reg, "Description", f"Pelorin {name} job")
    triggers = sub(task, "Triggers")
    if minutes is not None:
        t = sub(triggers, "TimeTrigger")
        sub(t, "StartBoundary", "2026-01-01T00:00:00")
        sub(t, "Enabled", "true")
        rep = sub(t, "Repetition")
        sub(rep, "Interval", f"PT{minutes}M")
        sub(rep, "StopAtDurationEnd", "false")
    else:
        t = sub(triggers, "CalendarTrigger")
        sub(t, "StartBoundary", f"2026-01-01T{daily_at}:00")
        sub(t, "Enabled", "true")
        by_day = sub(t, "ScheduleByDay")
        sub(by_day, "DaysInterval", "1")
    principals = sub(task, "Principals")
    p = sub(principals, "Principal", id="Author")
    sub(p, "LogonType", "InteractiveToken")
    sub(p, "RunLevel", "LeastPrivilege")
    s = sub(task, "Settings")
    for tag, value in [("MultipleInstancesPolicy", "IgnoreNew"), ("DisallowStartIfOnBatteries", "false"),
                       ("StopIfGoingOnBatteries", "false"), ("StartWhenAvailable", "true"),
                       ("RunOnlyIfNetworkAvailable", "false")]:
        sub(s, tag, value)
    idle = sub(s, "IdleSettings")
    sub(idle, "StopOnIdleEnd", "false")
    sub(idle, "RestartOnIdle", "false")
    for tag, value in [("AllowStartOnDemand", "true"), ("Enabled", "true"), ("Hidden", "false"),
                       ("RunOnlyIfIdle", "false"), ("WakeToRun", "false"), ("ExecutionTimeLimit", "PT10M")]:
        sub(s, tag, value)
    actions = sub(task, "Actions", Context="Author")
    ex = sub(actions, "Exec")
    sub(ex, "Command", program[0])
    sub(ex, "Arguments", subprocess.list2cmdline(program[1:] + (job_args or ["--job", name])))
    ET.indent(task, space="  ")
    text = '<?xml version="1.0" encoding="UTF-16"?>\n' + ET.tostring(task, encoding="unicode") + "\n"
    return text.encode("utf-16").hex()


DEFINITIONS = [
    dict(name="tick", program=[r"C:\Program Files\Pelorin\pelorin.exe"], job_args=["lifecycle", "tick"], minutes=30),
    dict(name="verify", program=[r"C:\Program Files\Pelorin\pelorin.exe"], job_args=["--job", "verify"],
         daily_at="03:00"),
    dict(name="pin", program=[r"C:\Users\Zoë & Ann\<apps>\pelorin.exe", "--profile", "a b"], job_args=[],
         daily_at="13:00"),
    dict(name="odd_1", program=["C:\\p\U0001F600\\x.exe", 'say "hi"', "end\\", "sp ace\\"], job_args=["", "x"],
         minutes=1439),
]

COMMAND_LINES = [
    ["plain"],
    [""],
    ["a b", "c\td"],
    ['say "hi"'],
    ["back\\slash"],
    ['back\\\\"quote'],
    ["ends\\"],
    ["end s\\"],
    ["end s\\\\"],
    ['"'],
    ["a&b", "<c>"],
]

print(json.dumps({
    "definitions": DEFINITIONS and [dict(case, hex=definition(**case)) for case in DEFINITIONS],
    "command_lines": [dict(words=w, line=subprocess.list2cmdline(w)) for w in COMMAND_LINES],
}, indent=1, ensure_ascii=False))
