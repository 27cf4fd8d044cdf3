#!/usr/bin/env python3
"""Known answers for the monthly statement tests (monthly_test.cpp), worked out apart from
the library.

One owner's namespaces in October 2026, as monthly_test.cpp stores them in a witness data
folder (the rows' times and head n, the freezes, the lift, the refused forks and one log
with a damaged line), are counted here day by day with the statement's rules written out
again in Python; the statement is built with its plain words rendered from the sentence
templates, made canonical with json.dumps (sorted keys, no white space; only ASCII keys,
integers, booleans and text occur) and signed with the cryptography package's Ed25519.

Three statements are written into monthly_vectors/: with the plans file ("planned"),
without it ("plain"), and for an owner the witness holds nothing for ("empty"); each as
its file's canonical bytes (.json) and its words one per line (.txt).

Run: python3 monthly_vectors.py   (from this folder)
"""
import calendar
import datetime
import hashlib
import json
import math
import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

WITNESS_SEED = bytes([0x57] * 32)
OWNER_SEED = bytes([0x0A] * 32)
EMPTY_OWNER_SEED = bytes([0x0C] * 32)
MONTH = "2026-10"
MADE_AT = "2026-11-02T08:00:00Z"
GRACE_HOURS = 24
PLANS = {"default": {"pins_per_day": 3, "bytes_per_day": 100000},
         "namespaces": {"alpha": {"pins_per_day": 2, "bytes_per_day": 50000}}}

FORK_ROOT_CHAIN = "ab" * 32
FORK_HEAD_CHAIN = "cd" * 32
FORK_OLD_CHAIN = "ef" * 32


def at(day, clock):
    return "2026-%sT%sZ" % (day, clock)


def daily(first, last, clock, n0, step):
    rows = []
    n = n0
    for d in range(first, last + 1):
        rows.append((at("10-%02d" % d, clock), n))
        n += step
    return rows


def alpha_rows():
    rows = [("2026-09-30T10:00:00Z", 4)]
    rows += daily(1, 4, "10:00:00", 6, 2)                     # n 6..12
    rows += [("2026-10-06T10:00:00Z", 14)]                   # 48 hours after the 4th
    rows += daily(7, 11, "10:00:00", 16, 2)                   # n 16..24
    rows += [("2026-10-12T10:01:00Z", 26)]                   # 24 hours and 1 minute after
    rows += daily(13, 20, "10:00:00", 28, 2)                  # n 28..42
    rows += [("2026-10-20T18:00:00Z", 44)]                   # a second pin that day
    rows += daily(21, 30, "10:00:00", 46, 2)                  # n 46..64
    return rows


# What monthly_test.cpp stores. bad_line: the first line that no longer checks out.
NAMESPACES = {
    "alpha": {"rows": alpha_rows()},
    "bravo": {"rows": daily(1, 3, "09:00:00", 1, 1), "frozen": True, "freezes": 1},
    "charlie": {"rows": daily(1, 31, "12:00:00", 1, 1),
                "forks": [
                    {"chain": FORK_HEAD_CHAIN, "field": "head.chain", "n": 5, "received_at": "2026-10-07T08:00:00Z"},
                    {"chain": FORK_ROOT_CHAIN, "field": "root", "n": 3, "received_at": "2026-10-03T14:05:09Z"},
                    {"chain": FORK_OLD_CHAIN, "field": "head.chain", "n": 1, "received_at": "2026-09-15T00:00:00Z"},
                ]},
    "delta": {"rows": daily(1, 31, "08:00:00", 1, 1), "freezes": 1, "lift_seq": 2},
    "golf": {"rows": daily(1, 5, "07:00:00", 1, 1), "bad_line": 4},
}


def key_of(seed):
    key = Ed25519PrivateKey.from_private_bytes(seed)
    public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return key, hashlib.sha256(public).hexdigest()


def canonical(obj):
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def moment(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


def month_days():
    year, month = int(MONTH[:4]), int(MONTH[5:])
    count = calendar.monthrange(year, month)[1]
    return ["%s-%02d" % (MONTH, d) for d in range(1, count + 1)]


def entry_of(name, held, planned):
    days = month_days()
    lo, hi = days[0], days[-1]
    rows = held["rows"]
    bad = held.get("bad_line")
    if bad:
        rows = rows[:bad - 1]
    start = 0
    for when, n in rows:
        if when[:10] < lo:
            start = n
    month_rows = [(w, n) for w, n in rows if lo <= w[:10] <= hi]
    end = max([start] + [n for _, n in month_rows])
    pins = len(month_rows)
    first_day = rows[0][0][:10] if rows else None
    last_good = rows[-1][0][:10] if (bad and rows) else None
    per_day = {}
    longest = {}
    for i, (when, _) in enumerate(rows):
        day = when[:10]
        if not lo <= day <= hi:
            continue
        per_day[day] = per_day.get(day, 0) + 1
        if i > 0:
            gap = math.ceil((moment(when) - moment(rows[i - 1][0])).total_seconds() / 60)
            if gap > GRACE_HOURS * 60:
                longest[day] = max(longest.get(day, 0), gap)
    unknown = before = green = 0
    hiccups = []
    for day in days:
        if bad and (last_good is None or day > last_good):
            unknown += 1
        elif first_day is None or day < first_day:
            before += 1
        elif day not in per_day:
            later = [d for d in sorted(per_day) if d > day]
            h = {"day": day, "what": "no pin", "recovered": bool(later)}
            if later:
                h["recovered_on"] = later[0]
            hiccups.append(h)
        elif day in longest:
            hiccups.append({"day": day, "what": "late pin", "minutes": longest[day], "recovered": True,
                            "recovered_on": day})
        else:
            green += 1
    forks = sorted((f for f in held.get("forks", []) if lo <= f["received_at"][:10] <= hi),
                   key=lambda f: (f["received_at"], f["n"]))
    entry = {
        "days_before_first_pin": before, "days_green": green, "days_unknown": unknown,
        "days_with_hiccup": len(hiccups), "forks": forks, "freezes": held.get("freezes", 0),
        "head_n_end": end, "head_n_start": start, "hiccups": hiccups,
        "log": "does not verify" if bad else "verifies", "namespace": name, "not_bound_pins": 0,
        "pins": pins, "receipts": pins, "rows_sealed": end - start,
    }
    if bad:
        entry["bad_from_line"] = bad
    if held.get("frozen"):
        entry["freeze"] = "frozen"
        if rows:
            entry["freeze_after"] = rows[-1][0]
    elif "lift_seq" in held:
        seq = held["lift_seq"]
        entry["freeze"] = "lifted"
        entry["freeze_after"] = rows[seq - 1][0]
        if seq < len(rows):
            entry["freeze_before"] = rows[seq][0]
    else:
        entry["freeze"] = "none"
    if planned:
        own = name in PLANS["namespaces"]
        limits = PLANS["namespaces"][name] if own else PLANS["default"]
        entry["plan"] = "own" if own else "default"
        entry["pins_per_day"] = limits["pins_per_day"]
        entry["bytes_per_day"] = limits["bytes_per_day"]
        entry["credits_used"] = pins
        entry["credits_left"] = sum(max(0, limits["pins_per_day"] - per_day.get(d, 0)) for d in days)
    else:
        entry["plan"] = "none"
    lifted = False
    if entry["freeze"] == "lifted":
        after_day = entry["freeze_after"][:10]
        before_day = entry["freeze_before"][:10] if "freeze_before" in entry else hi
        lifted = after_day <= hi and before_day >= lo
    if entry["log"] == "does not verify" or entry["freeze"] == "frozen" or forks:
        entry["status"] = "bad"
    elif pins == 0:
        entry["status"] = "unknown"
    elif hiccups or lifted:
        entry["status"] = "attention"
    else:
        entry["status"] = "ok"
    return entry


def gap_words(minutes):
    h, m = divmod(minutes, 60)
    parts = []
    if h > 0:
        parts.append("%d hour%s" % (h, "" if h == 1 else "s"))
    if m > 0 or h == 0:
        parts.append("%d minute%s" % (m, "" if m == 1 else "s"))
    return " and ".join(parts)


FIRST_LINE = ("This is a record of your record. We keep proof that your agents' history was never changed. "
              "We never see or keep your files.")


def render(s):
    days = len(month_days())
    name = "%s %s" % (calendar.month_name[int(s["month"][5:])], s["month"][:4])
    out = [FIRST_LINE,
           "Monthly statement for %s, every day counted in UTC, for the owner key %s." % (name, s["owner"]),
           "Written by the witness %s at %s. Overall status: %s." % (s["key_id"], s["made_at"], s["status"]),
           "This statement says only what this witness saw and kept: the pins it received, their times and heads, "
           "the receipts it signed, and its own record of freezes. It cannot see your machine or your files."]
    if not s["namespaces"]:
        out.append("This witness holds no namespace first pinned by this key on or before the end of the month.")
    for e in s["namespaces"]:
        out.append("Namespace %s: %s." % (e["namespace"], e["status"]))
        out.append("Rows sealed this month, from the heads pinned: %d (head n %d at the start of the month, %d at "
                   "the end)." % (e["rows_sealed"], e["head_n_start"], e["head_n_end"]))
        line = "Pins received: %d. Receipts issued: %d." % (e["pins"], e["receipts"])
        if e["not_bound_pins"] > 0:
            line += " Pins of an old shape not bound to this witness, not counted: %d." % e["not_bound_pins"]
        out.append(line)
        out.append("Days fully green: %d of %d. Days with a hiccup: %d. Days before this namespace's first pin: %d."
                   % (e["days_green"], days, e["days_with_hiccup"], e["days_before_first_pin"]))
        if e["days_unknown"] > 0:
            out.append("Days the witness cannot speak for, after the last row of its log that still checks out: %d."
                       % e["days_unknown"])
        for h in e["hiccups"]:
            if h["what"] == "late pin":
                out.append("%s: the witness counted a pin %s after the pin it counted before it, past the %d hour "
                           "grace window. Recovered: yes, that pin was counted."
                           % (h["day"], gap_words(h["minutes"]), s["grace_hours"]))
            elif h["recovered"]:
                out.append("%s: the witness counted no pin. Recovered: yes, it counted one on %s."
                           % (h["day"], h["recovered_on"]))
            else:
                out.append("%s: the witness counted no pin, and none later in the month. Recovered: not by the end "
                           "of the month." % h["day"])
        for f in e["forks"]:
            when = f["received_at"][:10] + " at " + f["received_at"][11:19] + " UTC"
            if f["field"] == "root":
                out.append("Bad: on %s your agent tried to pin row %d again with another root, where this witness "
                           "already held row %d with the chain %s. The witness refused it and kept the pin it held."
                           % (when, f["n"], f["n"], f["chain"]))
            else:
                out.append("Bad: on %s your agent tried to pin a different history at row %d: a head with the chain "
                           "%s, where this witness already held another chain for row %d. The witness refused it "
                           "and kept the pin it held." % (when, f["n"], f["chain"], f["n"]))
            out.append("What you can do: your side holds two different copies of the record at row %d. Check which "
                       "copy of the record is the right one before you rely on either, and pin only from that one."
                       % f["n"])
        if e["log"] == "does not verify":
            out.append("Bad: the witness's stored log for this namespace does not check out from line %d on. Only "
                       "the rows before that line are counted here." % e["bad_from_line"])
        if e["freeze"] == "frozen":
            line = ("Bad: this namespace is frozen. The witness takes no new pins for it until a person looks at "
                    "its log and lifts the freeze. The witness keeps no time for a freeze")
            if "freeze_after" in e:
                line += "; the newest row it can still check was received at " + e["freeze_after"]
            out.append(line + ".")
        elif e["freeze"] == "lifted":
            line = "The witness froze this namespace after the row received at " + e["freeze_after"]
            if "freeze_before" in e:
                line += ", and a person lifted the freeze before the row received at " + e["freeze_before"]
            else:
                line += ", and a person has since lifted the freeze"
            out.append(line + ". Recovered: yes. Freezes so far: %d." % e["freezes"])
        if e["log"] == "does not verify" or e["freeze"] == "frozen":
            out.append("What you can do: check your record against the receipts you keep, with pelorin-witness "
                       "verify, and ask the operator of this witness what it found in the log.")
        elif e["status"] == "unknown":
            out.append("The witness counted no pin this month, so it can say nothing about this namespace for the "
                       "month.")
        if e["status"] in ("ok", "attention") and e["log"] == "verifies":
            out.append("Every pin this month matched the one before it: each named a higher n under the same key, "
                       "and the witness's own chain over them checks out.")
        if e["log"] == "verifies" and e["freeze"] != "frozen" and any(not h["recovered"] for h in e["hiccups"]):
            out.append("What you can do: if your side sent pins on those days, check that it can reach this witness "
                       "and read what the witness answered; a pin that never arrived, or was refused, is not counted "
                       "here.")
        if e["plan"] != "none":
            out.append("Plan for %s: %s, up to %d pins and %d bytes stored per UTC day. Credits used: %d. Credits "
                       "left this month: %d." % (e["namespace"], "its own plan" if e["plan"] == "own" else
                                                 "the default plan", e["pins_per_day"], e["bytes_per_day"],
                                                 e["credits_used"], e["credits_left"]))
    if s["plan"] == "none":
        out.append("Plan: no plan. The witness was given no plans file, so no limit applied and no credits are "
                   "counted.")
    else:
        used = sum(e.get("credits_used", 0) for e in s["namespaces"])
        left = sum(e.get("credits_left", 0) for e in s["namespaces"])
        out.append("Credits used in all: %d. Credits left in all: %d. A credit is one pin the witness counted; "
                   "credits a day leaves unused do not carry over." % (used, left))
    out.append("The witness keeps no body of a pin it refused. Of a refused pin it keeps a short record only when "
               "the namespace's own key signed it and it named a row the witness already held with another chain "
               "or another root: the row, the chain, the time and the field. Those are listed above. Every other "
               "refused pin, such as one signed by another key or one naming an earlier row, leaves nothing and is "
               "not in this statement; the tool that sent it was told at the time.")
    out.append("The witness cannot see whether your side could reach it. A day with no counted pin may be a day "
               "nothing was sent or a day your side could not reach the witness; this statement cannot tell which.")
    out.append("This statement only reports counts. Check its signature with pelorin-witness check-statement.")
    return out


def statement(owner, namespaces, planned):
    witness, witness_id = key_of(WITNESS_SEED)
    entries = [entry_of(name, held, planned) for name, held in sorted(namespaces.items())]
    statuses = {e["status"] for e in entries}
    overall = "unknown" if not entries else next(
        (w for w in ("bad", "attention", "unknown") if w in statuses), "ok")
    s = {"grace_hours": GRACE_HOURS, "key_id": witness_id, "kind": "monthly_statement", "made_at": MADE_AT,
         "month": MONTH, "namespaces": entries, "owner": owner, "plan": "plans file" if planned else "none",
         "status": overall, "v": 1}
    s["text"] = render(s)
    s["sig"] = witness.sign(canonical(s)).hex()
    return s


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "monthly_vectors")
    os.makedirs(here, exist_ok=True)
    _, owner = key_of(OWNER_SEED)
    _, empty_owner = key_of(EMPTY_OWNER_SEED)
    for name, s in (("planned", statement(owner, NAMESPACES, True)),
                    ("plain", statement(owner, NAMESPACES, False)),
                    ("empty", statement(empty_owner, {}, False))):
        with open(os.path.join(here, name + ".json"), "wb") as f:
            f.write(canonical(s))
        with open(os.path.join(here, name + ".txt"), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in s["text"]))


if __name__ == "__main__":
    main()
