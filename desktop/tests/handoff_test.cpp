// The agent's handoff: its four parts' checks, the entry's bytes, the heading reader, the sealed
// append with its wait, the carry into RESUME.md once, and `pelorin handoff` as a process.
#include "desktop/pelorin_desktop/lifecycle/handoff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/sealing/one_seal.h"
#include "desktop/pelorin_desktop/sealing/wipe_gate.h"
#include "desktop/pelorin_desktop/text/times.h"
#include "program_run.h"

namespace desktop::lifecycle {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Binary mode keeps carriage returns and line feeds as they are, so the comparisons below are byte
// for byte. A file that cannot be opened reads as "", the same as an empty one, which is why
// absence is tested with fs::exists.
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the next read
// sees all the bytes. Old contents are replaced, and parent folders are made first because opening
// a file does not create them.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One JSON value is parsed from each line, in file order, so back() is the row appended last.
// getline yields no extra line after the final line feed, but a blank line in the middle would
// make parse throw.
std::vector<nlohmann::json> ledger_rows(const fs::path& root) {
  std::vector<nlohmann::json> rows;
  std::stringstream in(bytes_of(root / "sealed/ledger.jsonl"));
  for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// What a refusal of the parts says, or "" when they pass.
std::string refusal_of(const nlohmann::json& given) {
  try {
    // The cleaned parts are dropped because only the refusal matters here. An exception that is
    // not an Error passes through and fails the test instead of being read as a sentence.
    checked_parts(given);
    return "";
  } catch (const Error& e) {
    return e.what();
  }
}

// Gives an object with all four keys as text, so a case can spoil one part and leave no other
// reason for a refusal.
nlohmann::json four(const std::string& changed, const std::string& decided, const std::string& open,
                    const std::string& next) {
  return {{"changed", changed}, {"decided", decided}, {"open", open}, {"next", next}};
}

TEST(HandoffParts, EachCheckRefusesWithItsSentenceInOrder) {
  const std::string long_part(4001, 'x');
  // Several cases break two rules at once to fix the order of the checks. The object with zeta and
  // alpha also lacks three parts, yet the unknown names are reported, in alphabetical order. A
  // null part counts as missing: with only decided given and open null, the sentence names
  // changed, open and next.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::array(), "a handoff is a JSON object with the keys changed, decided, open and next"},
      {"text", "a handoff is a JSON object with the keys changed, decided, open and next"},
      {{{"zeta", 1}, {"changed", "a"}, {"alpha", 2}},
       "the handoff has a part that is not one of the four: alpha, zeta"},
      {{{"decided", "b"}, {"open", nullptr}},
       "the handoff is missing its changed, open, next part; give all four, even when one is empty"},
      {[] {
         // Starts from four good parts and turns one into a number, so the refusal can only come
         // from its type.
         nlohmann::json given = four("a", "b", "c", "d");
         given["open"] = 3;
         return given;
       }(),
       "the handoff's open part is not text"},
      {four("a", long_part, "c", "d"), "the handoff's decided part is longer than 4000 characters"},
      {four("a", "b", "bell\a", "d"), "the handoff's open part holds a control character"},
      {four("a", "b", "c", "del\x7f"), "the handoff's next part holds a control character"},
      {four("a", "b", "lone\rreturn", "d"), "the handoff's open part holds a control character"},
      {four(" ", "\n\t", "", "\r\n"), "all four parts of the handoff are empty; nothing was written"},
  };
  for (const auto& [given, sentence] : cases) EXPECT_EQ(refusal_of(given), sentence) << given.dump();
}

TEST(HandoffParts, PartsAreStrippedCountedInCharactersAndNeverStartAHeading) {
  // 4,000 characters of two bytes each pass; white space around them is not counted.
  std::string accents;
  // Each round adds one character stored in two bytes, giving 8000 bytes in total. A limit that
  // counted bytes would refuse this text at half the permitted length.
  for (int i = 0; i < 4000; ++i) accents += "\xc3\xa9";
  const auto parts = checked_parts(four("  " + accents + "\n\n", "# Title\r\nline\r\n#tag and # mid", "", "tab\there"));
  EXPECT_EQ(parts[0], accents);
  // A number sign at the start of a line gets a backslash, while the one before "mid" stays as it
  // is. Without the backslash, a part holding a line such as "## Handoff ..." could be taken for
  // the start of another entry by the heading reader. CR LF pairs become single line feeds; a lone
  // carriage return is refused in the test above.
  EXPECT_EQ(parts[1], "\\# Title\nline\n\\#tag and # mid");
  EXPECT_EQ(parts[2], "");
  EXPECT_EQ(parts[3], "tab\there");
  // One more accented character makes 4001, the first length over the limit.
  EXPECT_EQ(refusal_of(four(accents + "\xc3\xa9", "b", "c", "d")),
            "the handoff's changed part is longer than 4000 characters");
}

TEST(HandoffText, EntryBytesAndTheSeparatorRule) {
  // The entry begins with its heading, has no blank line before it and ends in exactly one line
  // feed. The blank line between entries therefore has to come from the separator, not from the
  // entry.
  EXPECT_EQ(entry_text({"a", "b\nc", "", "d"}, "2026-03-04 05:06:07 +0100"),
            "## Handoff 2026-03-04 05:06:07 +0100\n"
            "\n### What changed\n\na\n"
            "\n### What was decided\n\nb\nc\n"
            "\n### What is open\n\n(left empty)\n"
            "\n### The next action\n\nd\n");
  // The separator is whatever the old text still needs to end in a blank line: two line feeds
  // after "x", one after "x\n", none after "x\n\n". Empty text gets none, so a file never opens
  // with a blank line.
  EXPECT_EQ(separator_after(""), "");
  EXPECT_EQ(separator_after("x\n\n"), "");
  EXPECT_EQ(separator_after("x\n"), "\n");
  EXPECT_EQ(separator_after("x"), "\n\n");
}

TEST(HandoffText, HeadingsAndTheNewestHandoffOfAText) {
  // The time must have its full 25-character shape and be followed by the end of the line or a
  // space. A colon right after the zone, a short zone, a T between date and time or a one-digit
  // month gives no time, and neither does a heading of another level.
  const std::pair<std::string, std::optional<std::string>> headings[] = {
      {"## Handoff 2026-03-04 05:06:07 +0100", "2026-03-04 05:06:07 +0100"},
      {"## Handoff 2026-03-04 05:06:07 -0530 (the session ended; handoff written x)", "2026-03-04 05:06:07 -0530"},
      {"## Handoff 2026-03-04 05:06:07 +0100 anything", "2026-03-04 05:06:07 +0100"},
      {"## Handoff 2026-03-04 05:06:07 +0100: the session ended, no handoff written  ", std::nullopt},
      {"## Handoff 2026-03-04 05:06:07 +01", std::nullopt},
      {"## Handoff 2026-03-04T05:06:07 +0100", std::nullopt},
      {"## Handoff 2026-3-04 05:06:07 +0100", std::nullopt},
      {"## No handoff 2026-03-04 05:06:07 +0100: the session ended, no handoff written", std::nullopt},
      {"### Handoff 2026-03-04 05:06:07 +0100", std::nullopt},
  };
  for (const auto& [line, time] : headings) EXPECT_EQ(heading_time(line), time) << line;

  EXPECT_FALSE(newest_in("# Resume note\n\n## What changed\n"));
  // The last heading in this text is a "No handoff" line, so the newest handoff is the second
  // section and not simply the last one. That line also ends the section, while the deeper "###"
  // headings stay inside it.
  const std::string text =
      "# Resume note\n\n## Handoff 2026-01-01 00:00:00 +0000\n\nold\n\n"
      "## Handoff 2026-03-04 05:06:07 +0100   \n\n### What changed\n\n\\# kept\n### deeper\n\n"
      "## No handoff 2026-03-05 00:00:00 +0100: the session ended, no handoff written\n";
  const std::optional<Handoff> newest = newest_in(text);
  ASSERT_TRUE(newest);
  // The heading loses its trailing spaces, but the text below keeps them and drops only the blank
  // lines at its end. The body is that text without its first line, so it begins with the line
  // feed of the blank line.
  EXPECT_EQ(newest->heading, "## Handoff 2026-03-04 05:06:07 +0100");
  EXPECT_EQ(newest->text, "## Handoff 2026-03-04 05:06:07 +0100   \n\n### What changed\n\n\\# kept\n### deeper");
  EXPECT_EQ(newest->body(), "\n### What changed\n\n\\# kept\n### deeper");
  EXPECT_EQ(newest->time(), "2026-03-04 05:06:07 +0100");
  // The time looked for is the one in the closing words of the heading, 03-04 here, not the 03-05
  // on which it was carried. A malformed heading before it and spaces after it do no harm.
  EXPECT_TRUE(
      carries("## Handoff x\n## Handoff 2026-03-05 00:00:00 +0100 (the session compacted; handoff written "
              "2026-03-04 05:06:07 +0100)  \n",
              "2026-03-04 05:06:07 +0100"));
  // The same words outside a "## Handoff" heading do not count, so ordinary text that quotes them
  // cannot make a handoff look carried.
  EXPECT_FALSE(
      carries("the session compacted; handoff written 2026-03-04 05:06:07 +0100)\n", "2026-03-04 05:06:07 +0100"));
}

// An engine folder set up as setup leaves it: engine.json and RESUME.md, sealed.
class HandoffFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = home.path() / ".local/share/pelorin";
    fs::create_directories(root / "sealed");
    write_bytes(root / "engine.json",
                R"({"v": 1, "person": "Ann", "agent": "Bo", "namespace": "pelorin-0123456789abcdef"})");
    write_bytes(root / "RESUME.md", "# Resume note\n\nstart\n");
    // The marker file is there before the SetupRun is built, and it is removed only after the
    // inner braces have ended that object's life. Keep this order when changing the fixture.
    write_bytes(root / "seal_setup.pending", "");
    {
      const SetupRun setup(engine(), std::nullopt, false, std::nullopt);
      // The sealed text equals the bytes written to RESUME.md above, so each test starts without
      // an unsealed change. Otherwise every carry in these tests would be refused.
      seal_file(engine(), "RESUME.md", "# Resume note\n\nstart\n", "setup");
    }
    fs::remove(root / "seal_setup.pending");
  }
  std::string handoff_file() { return bytes_of(root / "journal/HANDOFF.md"); }
  std::string resume() { return bytes_of(root / "RESUME.md"); }

  // Declared before the engine, so it is destroyed after it and the folder outlasts the engine
  // that works in it.
  TempFolder home;
  // Empty until SetUp assigns it, which is why the engine cannot be built as an ordinary member
  // and waits for the first call.
  fs::path root;
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root);
    return *engine_;
  }
  mutable std::optional<Engine> engine_;
  // Time moves only when a test calls set, so an expected heading can be built from the same
  // clock.now() that the call was given. Those headings go through local_text, so they hold in
  // whatever time zone the tests run.
  FixedClock clock{TimePoint(std::chrono::seconds(1772600000))};
  // Passed wherever the call has to finish without a pause; a single sleep fails the test.
  const Sleep no_sleep = [](double) { FAIL() << "nothing should wait"; };
};

TEST_F(HandoffFolder, AHandoffIsAppendedAndSealedAtOnce) {
  const std::string heading = write_handoff(engine(), four("a", "# Title", "", "d"), clock.now());
  const std::string at = local_text(clock.now());
  EXPECT_EQ(heading, "## Handoff " + at);
  // A new file opens with its starting text, then one line feed as separator, then the entry. The
  // expected entry is built from the escaped title, because entry_text does not clean the parts
  // itself; checked_parts does.
  const std::string first = std::string(HANDOFF_START) + "\n" + entry_text({"a", "\\# Title", "", "d"}, at);
  EXPECT_EQ(handoff_file(), first);
  EXPECT_NE(first.find("### What is open\n\n(left empty)\n"), std::string::npos);
  EXPECT_NE(first.find("\n\\# Title\n"), std::string::npos);
  const nlohmann::json row = ledger_rows(root).back();
  EXPECT_EQ(row["path"], "journal/HANDOFF.md");
  EXPECT_EQ(row["by"], "handoff");
  EXPECT_EQ(row["note"], "the agent's handoff");
  EXPECT_EQ(bytes_of(root / "sealed/notes/journal/HANDOFF.md"), first);

  clock.set(clock.now() + std::chrono::minutes(5));
  write_handoff(engine(), four("e", "f", "g", "h"), clock.now());
  // The second entry follows the first after one blank line, and the starting text is not written
  // again. Comparing the whole file also shows that the earlier entry was left untouched.
  EXPECT_EQ(handoff_file(), first + "\n" + entry_text({"e", "f", "g", "h"}, local_text(clock.now())));
  EXPECT_EQ(newest_handoff(engine(), "journal/HANDOFF.md")->heading, "## Handoff " + local_text(clock.now()));
}

TEST_F(HandoffFolder, NothingIsWrittenWhenARefusalStands) {
  // Counted before any handoff, so the check further down can show that of the write attempts up
  // to there only the good one added a row.
  const std::size_t rows = ledger_rows(root).size();
  EXPECT_THROW(write_handoff(engine(), four("", "", "", ""), clock.now()), Error);
  EXPECT_FALSE(fs::exists(root / "journal/HANDOFF.md"));
  // An edit nobody sealed is never sealed under the handoff's word.
  write_handoff(engine(), four("a", "b", "c", "d"), clock.now());
  const std::string sealed = handoff_file();
  write_bytes(root / "journal/HANDOFF.md", sealed + "edited by hand\n");
  try {
    write_handoff(engine(), four("a", "b", "c", "d"), clock.now());
    ADD_FAILURE() << "an unsealed edit was written over";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "journal/HANDOFF.md has a change that is not sealed yet, so nothing was added to it");
  }
  EXPECT_EQ(handoff_file(), sealed + "edited by hand\n");
  EXPECT_EQ(ledger_rows(root).size(), rows + 1);
  fs::remove(root / "engine.json");
  try {
    // The hand edit is still unsealed at this point, yet the sentence is about the missing setup,
    // so that check comes first.
    write_handoff(engine(), four("a", "b", "c", "d"), clock.now());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "the engine folder is not set up");
  }
}

// Two compactions and an end after one handoff; note_lost: the lifecycle note is deleted
// between them, so only RESUME.md's marker tells the handoff was carried.
class HandoffCarry : public HandoffFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(HandoffCarry, AHandoffIsCarriedOnceThenADatedLineSaysNoneWasWritten) {
  const bool note_lost = GetParam();
  {
    const std::string written = write_handoff(engine(), four("a", "b", "", "d"), clock.now());
    // "## Handoff " is 11 characters long, so this leaves only the time. It has to be taken now,
    // because the clock moves on before the carry.
    const std::string written_at = written.substr(11);
    const std::string before = resume();
    // Stands in for the lifecycle note: the same object goes into each call, and hand_over stores
    // in it the heading of the handoff it has used.
    nlohmann::json state = nlohmann::json::object();
    clock.set(clock.now() + std::chrono::minutes(1));
    EXPECT_EQ(hand_over(engine(), "compact", state, clock.now(), 0, no_sleep),
              "The session compacted; the agent's handoff of " + written_at + " was added to RESUME.md.");
    EXPECT_EQ(state["handoff_used"], written);
    // The carried heading takes the time of the carry and names the original time in parentheses,
    // followed by the entry's body unchanged. Those parentheses are the marker that carries()
    // looks for in RESUME.md.
    const std::string carried = before + "\n## Handoff " + local_text(clock.now()) +
                                " (the session compacted; handoff written " + written_at + ")\n" +
                                "\n### What changed\n\na\n\n### What was decided\n\nb\n\n### What is open\n\n"
                                "(left empty)\n\n### The next action\n\nd\n";
    EXPECT_EQ(resume(), carried);
    EXPECT_EQ(ledger_rows(root).back()["by"], "lifecycle");
    EXPECT_EQ(ledger_rows(root).back()["note"], "the session compacted, the agent's handoff added");
    // The packet's newest handoff is the carried one, dated when it was carried.
    EXPECT_EQ(newest_handoff(engine())->heading.substr(0, 11 + 25), "## Handoff " + local_text(clock.now()));

    // With the state emptied, handoff_used can no longer stop a second carry. The next call must
    // give the same answer from the marker in RESUME.md alone.
    if (note_lost) state = nlohmann::json::object();
    clock.set(clock.now() + std::chrono::minutes(1));
    EXPECT_EQ(hand_over(engine(), "compact", state, clock.now(), 0, no_sleep),
              "The session compacted with no handoff written; a dated line says so in RESUME.md.");
    EXPECT_EQ(resume(),
              carried + "\n## No handoff " + local_text(clock.now()) + ": the session compacted, no handoff written\n");
    EXPECT_EQ(ledger_rows(root).back()["note"], "the session compacted, no handoff written");
    clock.set(clock.now() + std::chrono::minutes(1));
    EXPECT_EQ(hand_over(engine(), "end", state, clock.now(), 0, no_sleep),
              "The session ended with no handoff written; a dated line says so in RESUME.md.");
    // Each ending adds its own dated line, even directly after another one. The expected tail
    // starts with the end of the previous line, which shows that it was kept and that one blank
    // line separates the two.
    EXPECT_TRUE(resume().ends_with("no handoff written\n\n## No handoff " + local_text(clock.now()) +
                                   ": the session ended, no handoff written\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(NoteKeptOrLost, HandoffCarry, ::testing::Bool());

TEST_F(HandoffFolder, TheAppendSeparatesEntriesByOneBlankLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"no line feed", "no line feed\n\n"}, {"one\n", "one\n\n"}, {"blank\n\n", "blank\n\n"}, {"", ""}};
  for (const auto& [old, kept] : cases) {
    SCOPED_TRACE(old);
    // Sets the file to the old text and seals it in one step, so the append finds no unsealed
    // change and with a wait of 0 goes straight through.
    seal_now(engine(), "RESUME.md", old, "lifecycle");
    // The starting text must not appear in any of these results. The last case shows that an empty
    // file still counts as present: the outcome is "added\n" alone.
    append_sealed(engine(), "RESUME.md", "added\n", "lifecycle", "n", "unused", 0, no_sleep);
    EXPECT_EQ(resume(), kept + "added\n");
  }
  // A file not there starts with the starting text.
  append_sealed(engine(), "journal/new.md", "added\n", "lifecycle", "n", "start\n", 0, no_sleep);
  EXPECT_EQ(bytes_of(root / "journal/new.md"), "start\n\nadded\n");
}

TEST_F(HandoffFolder, ACarryWaitsForTheRunningProgramToSealAnEditAndNoLonger) {
  write_bytes(root / "RESUME.md", "# Resume note\n\nrewritten by the agent\n");
  // The raw ledger bytes are kept so that the refusals below can be shown to add no row at all,
  // whatever it might say.
  const std::string ledger = bytes_of(root / "sealed/ledger.jsonl");
  nlohmann::json state = nlohmann::json::object();
  // With no program running: refused at once, and no no-handoff line either.
  try {
    hand_over(engine(), "end", state, clock.now(), 0, no_sleep);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "RESUME.md has a change that is not sealed yet, so nothing was added to it");
  }
  EXPECT_EQ(resume(), "# Resume note\n\nrewritten by the agent\n");
  EXPECT_EQ(bytes_of(root / "sealed/ledger.jsonl"), ledger);

  // A program that never seals it: twenty looks half a second apart, then refused.
  int slept = 0;
  // A limit of 10 seconds in steps of 0.5 gives the 20 pauses counted below. The sleep is passed
  // in as a function, so the test runs through them without waiting.
  EXPECT_THROW(hand_over(engine(), "end", state, clock.now(), 10,
                         [&](double s) {
                           EXPECT_EQ(s, 0.5);
                           ++slept;
                         }),
               Error);
  EXPECT_EQ(slept, 20);
  EXPECT_EQ(bytes_of(root / "sealed/ledger.jsonl"), ledger);

  // The watcher seals the edit during the second pause: the line follows the agent's text.
  slept = 0;
  // The seal happens inside the second pause, so the look after it finds the file sealed and the
  // append goes on. A count that stays at 2 shows that the rest of the limit is not waited out.
  EXPECT_EQ(hand_over(engine(), "end", state, clock.now(), 10,
                      [&](double) {
                        if (++slept == 2) seal_now(engine(), "RESUME.md", std::nullopt, "watcher");
                      }),
            "The session ended with no handoff written; a dated line says so in RESUME.md.");
  EXPECT_EQ(slept, 2);
  EXPECT_EQ(resume(), "# Resume note\n\nrewritten by the agent\n\n## No handoff " + local_text(clock.now()) +
                          ": the session ended, no handoff written\n");
}

ChildResult pelorin(const TempFolder& home, const std::vector<std::string>& words) {
  return testing::run_program(PELORIN_PROGRAM, words, home.path());
}

TEST_F(HandoffFolder, TheCommandWritesOrRefusesWithItsSentence) {
  // An empty value for --open is a part that was given, so it is accepted and shown as left empty.
  // Leaving the flag out is refused further down.
  const ChildResult written =
      pelorin(home, {"handoff", "--changed", "a", "--decided", "b", "--open", "", "--next", "d"});
  EXPECT_EQ(written.exit_code, 0) << written.out << written.err;
  ASSERT_TRUE(written.out.starts_with("handoff written and sealed in journal/HANDOFF.md: Handoff ")) << written.out;
  // The search is case-sensitive, so it skips the lower-case "handoff written" and finds the word
  // before the time. Adding 8 steps over "Handoff " and 25 is the length of the time; the size
  // check below allows those 25 and one line feed.
  const std::string time = written.out.substr(written.out.find("Handoff ") + 8, 25);
  EXPECT_TRUE(heading_time("## Handoff " + time));
  EXPECT_EQ(written.out.size(), std::string("handoff written and sealed in journal/HANDOFF.md: Handoff ").size() + 26);
  EXPECT_NE(handoff_file().find("### What is open\n\n(left empty)\n"), std::string::npos);
  EXPECT_EQ(ledger_rows(root).back()["by"], "handoff");
  EXPECT_EQ(bytes_of(root / "sealed/notes/journal/HANDOFF.md"), handoff_file());

  const fs::path json = home.path() / "handoff.json";
  write_bytes(json, R"({"changed": "from a file", "decided": "", "open": "", "next": "go on"})");
  EXPECT_EQ(pelorin(home, {"handoff", "--file", json.string()}).exit_code, 0);
  EXPECT_NE(handoff_file().find("\n\nfrom a file\n"), std::string::npos);

  const fs::path big = home.path() / "big.json", broken = home.path() / "broken.json";
  // One byte over the limit of 1048576. The content is only spaces, which is not JSON either, so
  // the sentence shows that the size is checked before the text is parsed.
  write_bytes(big, std::string(1048577, ' '));
  write_bytes(broken, "{\"changed\": ");
  const std::string before = handoff_file();
  // The first case names a file that does not exist and is still refused for giving both, so the
  // flags are compared before any file is opened. The sentences are matched by their start because
  // the one for broken JSON goes on with a detail that is not fixed here.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"handoff", "--changed", "a", "--decided", "b", "--open", "c", "--next", "d", "--file", "f.json"},
       "refused: give the four parts as flags or in a file, not both\n"},
      {{"handoff", "--file", big.string()}, "refused: " + big.string() + " is larger than 1048576 bytes\n"},
      {{"handoff", "--file", broken.string()}, "refused: " + broken.string() + " is not readable JSON: "},
      {{"handoff", "--changed", "a", "--decided", "b"},
       "refused: the handoff is missing its open, next part; give all four, even when one is empty\n"},
      {{"handoff", "--changed", "a", "--decided", "b", "--open", "c", "--next", std::string(4001, 'n')},
       "refused: the handoff's next part is longer than 4000 characters\n"},
  };
  for (const auto& [words, said] : refusals) {
    const ChildResult refused = pelorin(home, words);
    EXPECT_EQ(refused.exit_code, 2) << said;
    EXPECT_TRUE(refused.out.starts_with(said)) << refused.out;
    EXPECT_EQ(refused.err, "");
  }
  EXPECT_EQ(handoff_file(), before);

  // Words that cannot be parsed share exit code 2 with the refusals but use the other stream: the
  // usage text goes to standard error and standard output stays empty, the reverse of the loop
  // above.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"handoff", "--changed"}, {"handoff", "--bogus", "x"}, {"handoff", "stray"}}) {
    const ChildResult unparsed = pelorin(home, words);
    EXPECT_EQ(unparsed.exit_code, 2);
    EXPECT_TRUE(unparsed.err.starts_with("usage: pelorin handoff ")) << unparsed.err;
    EXPECT_EQ(unparsed.out, "");
  }
}

TEST(HandoffCommand, AFreshHomeIsNotSetUp) {
  TempFolder home;
  // Even without an engine folder, giving both flags and a file is the first thing refused.
  const ChildResult both =
      pelorin(home, {"handoff", "--changed", "a", "--decided", "b", "--open", "c", "--next", "d", "--file", "f.json"});
  EXPECT_EQ(both.out, "refused: give the four parts as flags or in a file, not both\n");
  EXPECT_EQ(both.exit_code, 2);
  const ChildResult fresh =
      pelorin(home, {"handoff", "--changed", "a", "--decided", "b", "--open", "c", "--next", "d"});
  EXPECT_EQ(fresh.out, "refused: the engine folder is not set up\n");
  EXPECT_EQ(fresh.exit_code, 2);
  // A refused command must not leave a half-made engine folder behind in a fresh home.
  EXPECT_FALSE(fs::exists(home.path() / ".local/share/pelorin"));
}

}  // namespace
}  // namespace desktop::lifecycle
