#include "desktop/pelorin_desktop/templates/starting_texts.h"

#include <optional>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/memory/fact_constants.h"
#include "seal/platform/link_safety.h"

namespace desktop::templates {
namespace {

constexpr std::string_view AGENTS_TEXT = R"(# Instructions for $agent

You are $agent, and you work with $person. This folder holds your instructions, your memory
and the rules $person has given you, and every change to it is sealed so that it can be checked
later. Read this file first in every session, before anything else.

## Obligations

1. Read this file, then `RESUME.md`, then `memory/INDEX.md`, in that order.
2. Follow every rule in `rules/rules.json`. Each rule came from a correction $person made; do
   not argue past it.
3. Write memory only with the "pelorin memory" command, and mistakes only with
   "pelorin mistake add", as `README_FOR_YOUR_AGENT.md` shows. A write that breaks a memory rule
   is refused with its reason: fix what the reason names and run the command again.
4. Before a session ends or is compacted, write a handoff with "pelorin handoff" and give its
   four parts: what changed, what was decided, what is open, and the next action. The program
   adds it to `RESUME.md`, sealed. You may also rewrite `RESUME.md` yourself.
5. Never delete or rewrite anything under `sealed/`. While the program runs it seals each new
   version of a file within seconds. A change under `sealed/` shows red, and a change to a file
   in this folder is kept as a new sealed version rather than refused.

## The other files

- `RESUME.md`: the handoff from the last session. Read it second. Each handoff is added at the
  bottom, with its date.
- `journal/HANDOFF.md`: every handoff written with the handoff command, sealed.
- `memory/INDEX.md`: one line for each live fact. The memory command keeps it; do not edit it
  by hand.
- `memory/facts/`: one fact in each file. A retired fact stays here but leaves the index.
- `journal/HEARTBEAT.md`: your snapshot journal.
- `MISTAKES.md`: the error ledger: what happened, the root cause, the rule taken and what
  enforces it.
- `rules/rules.json`: the rules of $person. Read it; never change it.
- `sealed/`: the seal's store. Do not touch it.
- `README_FOR_YOUR_AGENT.md`: plain steps for each of these files.
)";

constexpr std::string_view CLAUDE_TEXT = "@AGENTS.md\n";

constexpr std::string_view INDEX_TEXT = R"(Byte cap: $cap bytes. Keep this file under that size. When it grows past
the cap, merge or retire facts until it fits again.

# Memory index for $agent

This index has one line for each live fact. The memory command writes those lines under the
Facts heading below; everything above that heading is kept as it is.

Each fact is a file under `memory/facts/` that starts with these lines:

    ---
    type: person, project, preference, or reference
    date: the day it was learned, written YYYY-MM-DD
    rank: 1 (must know) to 5 (nice to know)
    source: "$person said so"
    subject: what the fact is about, in a few words
    status: live, retired, or pending
    supersedes: the fact file it replaces (only when it replaces one)
    ---

The fact follows in plain words. Two live facts never share a subject: a new fact on the same
subject names the old one in supersedes, and the old one is retired.

## Facts

(none yet)
)";

constexpr std::string_view RESUME_TEXT = R"(# Resume note

Rewrite this note at the end of every session. Keep all four parts, even when one of them is
empty.

## What changed

(nothing yet)

## What was decided

(nothing yet)

## What is open

(nothing yet)

## The next action

Read AGENTS.md and say hello to $person.
)";

constexpr std::string_view HEARTBEAT_TEXT = R"(# Heartbeat journal

This journal is a snapshot of where the agent stands: one entry for each heartbeat, the newest
at the bottom. Each entry gives the date and time, what the agent is working on, how it is
going, and anything $person should know.

(no entries yet)
)";

constexpr std::string_view MISTAKES_TEXT = R"(# Mistakes

This is the error ledger: one entry for each mistake, the newest at the bottom. An entry is
never removed; a wrong entry is corrected by a new one. Add an entry with this command:

    pelorin mistake add --what ... --cause ... --rule ...
      --enforced-by ...

The entry gets an id (M1, M2 and so on), today's date and these five fields:

    date:
    what happened:
    root cause:
    rule taken:
    enforced by:

(no entries yet)
)";

constexpr std::string_view RULES_TEXT = "{\n  \"v\": 1,\n  \"rules\": []\n}\n";

constexpr std::string_view GUIDE_TEXT = R"(# For your agent: how to use this folder

$person set up this folder so that an AI agent keeps its place from one session to the next.
You can hand this file to any AI agent: the steps below are all it needs.

1. Open `AGENTS.md` first in every session.
2. Open `RESUME.md` next. It has four parts; start with the next action.
3. Open `memory/INDEX.md`. Each line points to one live fact under `memory/facts/`. Write
   memory only with the memory command. To add a fact:

       pelorin memory add --type person --rank 2 --source "$person said so"
         --subject "working hours" --text "$person starts work at nine."

   To replace a fact, add the new one and name the old one:

       pelorin memory add --supersedes facts/old.md --type person --rank 2 ...

   To change a fact:

       pelorin memory update facts/name.md --text "..."

   To retire a fact:

       pelorin memory retire facts/name.md

   The command answers OK, PENDING or REFUSED with the reason. REFUSED changes nothing: a
   field is missing or wrong, the index would pass its byte cap, or a live fact on that
   subject exists (add the new fact with --supersedes). PENDING means this session read
   outside content, such as a web page or an email, so the fact waits for $person to
   confirm it.
4. When you are asked to, add a heartbeat entry at the bottom of `journal/HEARTBEAT.md`.
5. When you make a mistake, run "pelorin mistake add" with every field filled. Never remove an
   old entry.
6. Follow every rule in `rules/rules.json`, and never edit it: a change made outside the
   program shows red. Before you send anything, save the text to a file and run
   "pelorin check-text FILE". Send only when it answers OK. BLOCK names the rule and why; any
   other answer means do not send.
7. Leave `sealed/` alone.
8. At the end of every session, and before a long session is compacted, write a handoff:

       pelorin handoff --changed TEXT --decided TEXT
         --open TEXT --next TEXT

   or "pelorin handoff --file FILE" with a JSON object holding those four keys. It is sealed
   at once and added to `RESUME.md` when the session compacts or ends.
)";

bool plain_file_at(const std::filesystem::path& path) {
  try {
    const std::optional<seal::FileStatus> status = seal::look(path);
    return status && status->type == seal::EntryType::regular && !seal::is_link_status(*status);
  } catch (...) {
    caught_expected();
    return false;
  }
}

}  // namespace

const std::string_view INSTRUCTIONS = AGENTS_TEXT;
const std::string_view MEMORY_INDEX = INDEX_TEXT;

const std::array<StartingFile, 8> FILES{{
    {"AGENTS.md", AGENTS_TEXT},
    {"CLAUDE.md", CLAUDE_TEXT},
    {"memory/INDEX.md", INDEX_TEXT},
    {"RESUME.md", RESUME_TEXT},
    {"journal/HEARTBEAT.md", HEARTBEAT_TEXT},
    {"MISTAKES.md", MISTAKES_TEXT},
    {"rules/rules.json", RULES_TEXT},
    {"README_FOR_YOUR_AGENT.md", GUIDE_TEXT},
}};

std::string render(std::string_view text, std::string_view person, std::string_view agent) {
  const std::string cap = std::to_string(memory::INDEX_BYTE_CAP);
  const std::array<std::pair<std::string_view, std::string_view>, 3> fills{
      {{"$person", person}, {"$agent", agent}, {"$cap", cap}}};
  std::string out;
  out.reserve(text.size() + 256);
  for (std::size_t at = 0; at < text.size();) {
    bool filled = false;
    if (text[at] == '$') {
      for (const auto& [placeholder, value] : fills) {
        if (text.substr(at).starts_with(placeholder)) {
          out += value;
          at += placeholder.size();
          filled = true;
          break;
        }
      }
    }
    if (!filled) out += text[at++];
  }
  return out;
}

std::string instructions_file(const Engine& engine) {
  const std::filesystem::path& root = engine.root();
  if (!plain_file_at(root / "AGENTS.md") && plain_file_at(root / OLD_INSTRUCTIONS)) {
    return std::string(OLD_INSTRUCTIONS);
  }
  return "AGENTS.md";
}

}  // namespace desktop::templates
