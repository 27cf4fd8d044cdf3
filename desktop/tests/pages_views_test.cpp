// The pages' views and the Memory page's edits: the timeline's words, groups and packet rows
// over ledgers written here, Correct and Remove a fact over a real store, the Memory page's
// completeness and order, See the change of a set-aside file, and the controller's read frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_guard_fixture.h"
#include "desktop/pelorin_desktop/memory/set_aside.h"
#include "desktop/pelorin_desktop/pages/change_view.h"
#include "desktop/pelorin_desktop/pages/fact_edits.h"
#include "desktop/pelorin_desktop/pages/memory_page.h"
#include "desktop/pelorin_desktop/pages/timeline.h"
#include "seal/public/helpers.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// An offset of 0 for every instant keeps the expected days and clock times equal to the Z stamps
// in the ledger lines, whatever zone the machine is in.
const ZoneOffset UTC = [](std::int64_t) { return 0; };

// Gives each line its own newline, as in a ledger file, and runs the joined bytes through the
// ledger reader before the timeline, so row numbers count from 1 in the order given. The parsed
// rows are static: they outlive the call, and the next call replaces them, so finish with one
// result before asking for another.
std::vector<pages::TimelineRow> rows_of(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  static LedgerRows kept;
  kept = ledger_rows(bytes);
  return pages::timeline_rows(*kept, UTC);
}

// The two stamps lie 1.500001 seconds apart but on either side of midnight, so each row must take
// its day from its own stamp. The correction is the ledger's second line and comes back first,
// still numbered 2. Its time, one second and a fraction past midnight, shows as 12:00 AM.
TEST(TimelineView, ACorrectionAfterAnAgentsWriteNewestFirst) {
  const auto rows = rows_of({
      R"({"path": "notes/a.md", "by": "agent", "ts": "2026-10-17T23:59:59.5Z", "kind": "write"})",
      R"({"path": "notes/a.md", "by": "person", "ts": "2026-10-18T00:00:01.000001Z", "kind": "correction", "reason": "typo"})",
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 2u);
  EXPECT_EQ(rows[1].row, 1u);
  EXPECT_EQ(rows[0].what, "a correction: typo");
  EXPECT_EQ(rows[0].who, "You");
  EXPECT_EQ(rows[0].group, "correction");
  EXPECT_EQ(rows[0].day, "2026-10-18");
  EXPECT_EQ(rows[0].when, "Oct 18, 2026, 12:00 AM");
  EXPECT_EQ(rows[1].what, "a new version sealed");
  EXPECT_EQ(rows[1].who, "Your agent, through the pelorin command");
  EXPECT_EQ(rows[1].day, "2026-10-17");
}

// Each case is a ledger of one line. An approval's note replaces the usual words, while an empty
// note falls back to them. A row with no "by" reads as Not recorded, and an unfamiliar writer or
// kind is shown by its raw name. The last two cases differ in the sample mark as well as the path:
// only the marked row is called practice.
TEST(TimelineView, WhoWhatAndGroupOfEachKindOfRow) {
  struct Case {
    std::string line;
    std::string who;
    std::string what;
    std::string group;
  };
  const std::vector<Case> cases{
      {R"({"path": "a.md", "by": "person", "approved": true, "note": "I Approve"})", "You, approved: I Approve",
       "I Approve", "approval"},
      {R"({"path": "a.md", "by": "watcher"})", "Found on disk (your agent or another program)", "a new version sealed",
       "outside"},
      {R"({"path": "pinning_high.json", "by": "pin", "note": ""})", "Pelorin, Pin now", "a new version sealed", "pin"},
      {R"({"path": "receipts/x.json", "by": "setup"})", "Pelorin, at setup", "a new version sealed", "pin"},
      {R"({"path": "a.md", "by": "robot", "kind": "removed", "reason": "gone"})", "Unknown (robot)", "removed: gone",
       "removal"},
      {R"({"kind": "pause", "reason": "lunch", "by": "person"})", "You", "sealing paused: lunch", "system"},
      {R"({"kind": "resume"})", "Not recorded", "sealing resumed", "system"},
      {R"({"kind": "heartbeat", "by": "heartbeat"})", "Pelorin, the heartbeat job", "heartbeat", "system"},
      {R"({"path": "a.md", "kind": "synced", "by": "restore-drill"})", "Pelorin, the restore drill",
       "a row of kind synced", "correction"},
      {R"({"path": "practice/practice_note.txt", "by": "tour", "sample": true})",
       "Pelorin, the first run tour (practice, not your record)", "Practice: a new version sealed", "write"},
      {R"({"path": "a.md", "by": "tour"})", "Pelorin, the first run tour", "a new version sealed", "write"},
  };
  for (const Case& c : cases) {
    const auto rows = rows_of({c.line});
    EXPECT_EQ(rows[0].who, c.who) << c.line;
    EXPECT_EQ(rows[0].what, c.what) << c.line;
    EXPECT_EQ(rows[0].group, c.group) << c.line;
  }
  // A line that does not parse still takes its row number, so the rows around it keep theirs. The
  // whole object is compared, so one extra or missing key fails the test.
  const auto broken = rows_of({"not json at all"});
  const Json shown = broken[0].json();
  EXPECT_EQ(shown, (Json{{"row", 1},
                         {"when", ""},
                         {"ts", ""},
                         {"path", ""},
                         {"who", ""},
                         {"what", "a row that cannot be read"},
                         {"group", "unreadable"}}));
}

// Row 2 supersedes row 1, and the removal in row 4 leaves gone.md with no packet row. Row 5 is
// marked unsealed, row 6 is a sample and row 8 has no path. Row 9 drops out because row 10's
// "removes" names its file, while row 10 itself counts as the newest sealing of the index. What is
// left is 10 and 2, newest first.
TEST(TimelineView, OnlyEachNotesNewestSealingRowIsAPacketRow) {
  const auto rows = rows_of({
      R"({"path": "notes/kept.md", "kind": "write", "by": "agent"})",                    // 1: older
      R"({"path": "notes/kept.md", "kind": "correction", "by": "person"})",              // 2: newest
      R"({"path": "notes/gone.md", "kind": "write", "by": "agent"})",                    // 3
      R"({"path": "notes/gone.md", "kind": "removed", "by": "person"})",                 // 4
      R"({"path": "notes/paused.md", "kind": "write", "unsealed": true})",               // 5
      R"({"path": "practice/practice_note.txt", "by": "tour", "sample": true})",         // 6
      R"({"path": "pinning.json", "by": "person"})",                                     // 7: the app's own
      R"({"kind": "heartbeat"})",                                                        // 8
      R"({"path": "memory/facts/x.md", "kind": "write", "by": "agent"})",                // 9
      R"({"path": "memory/INDEX.md", "by": "person", "removes": "memory/facts/x.md"})",  // 10
  });
  std::vector<std::size_t> packets;
  for (const pages::TimelineRow& row : rows) {
    if (row.packet) packets.push_back(row.row);
  }
  EXPECT_EQ(packets, (std::vector<std::size_t>{10, 2}));
}

class PagesStoreTest : public ControllerGuardTest {
 protected:
  std::string add_fact(const std::string& subject) {
    return memory::add(engine(), about(subject), "Text about " + subject + ".").path;
  }
  // Digest of the file as it is on disk at the moment of the call. The edits take the digest of
  // what the page showed, so a fresh one stands for a page that is up to date.
  std::string sha(const std::string& rel) const { return seal::sha256_hex(read(rel)); }
};

TEST_F(PagesStoreTest, CorrectAFact) {
  const std::string rel = add_fact("tea");
  // A path outside the facts folder is refused, and so is the folder's own path with no file name
  // after it.
  EXPECT_EQ(refusal([&] { pages::correct_fact(engine(), "memory/x.md", "t", ""); }),
            "'memory/x.md' is not a fact file");
  EXPECT_EQ(refusal([&] { pages::correct_fact(engine(), "memory/facts/", "t", ""); }),
            "'memory/facts/' is not a fact file");
  // The digest is the right one here, so the blank text is the only ground for refusing.
  // Whitespace alone counts as empty.
  EXPECT_EQ(refusal([&] { pages::correct_fact(engine(), rel, " \n\t", sha(rel)); }), pages::EMPTY_CORRECTION);
  // The text is fine and the digest is not the file's, as when the fact changed after the page was
  // drawn. Refusing keeps the newer text from being overwritten unseen.
  EXPECT_EQ(refusal([&] { pages::correct_fact(engine(), rel, "new", std::string(64, '0')); }),
            rel + " changed since the page showed it; look again before you change it");
  // A fact that is gone gets its own sentence, not the one about a changed file, though the digest
  // given could not match either.
  EXPECT_EQ(refusal([&] { pages::correct_fact(engine(), "memory/facts/none.md", "new", ""); }),
            "memory/facts/none.md is not there any more");
  // The text is normalised before it is sealed: the CR LF becomes LF and a final newline is added.
  // The digest in the row is therefore that of the bytes on disk, not of the text passed in.
  const Json row = pages::correct_fact(engine(), rel, "a\r\nb", sha(rel));
  EXPECT_EQ(read(rel), "a\nb\n");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(row["note"], "corrected " + rel);
  // sha256 of b"a\nb\n", from python3's hashlib.
  EXPECT_EQ(row["sha256"], "911169ddaaf146aff539f58c26c489af3b892dff0fe283c1c264c65ae5aa59a2");
}

TEST_F(PagesStoreTest, RemoveAFactNamedInTwoIndexLines) {
  const std::string rel = add_fact("coffee");
  ASSERT_EQ(rel, "memory/facts/coffee.md");
  // The hand-written lines test how the name is matched. The first mentions the fact in the middle
  // of a sentence and must go with the fact's own index line, which makes the 2 in the note. The
  // second holds a longer file name that merely begins the same way, so it must stay.
  const std::string index = read("memory/INDEX.md") + "- see facts/coffee.md again\n- facts/coffee.md.old stays\n";
  {
    // The lock lives only in this block, so it is gone before remove_fact runs below.
    const memory::MemoryLock lock(engine());
    memory::seal_memory(engine(), {{"memory/INDEX.md", index}}, "person", {.note = "by hand"});
  }
  // Counted after the hand edit's own row, so the one row more is the removal's. That single row
  // seals the shortened index and names the removed fact in "removes".
  const std::size_t before = rows().size();
  const Json row = pages::remove_fact(engine(), rel, sha(rel));
  EXPECT_EQ(row["note"], "removed memory/facts/coffee.md and 2 index lines");
  EXPECT_EQ(row["removes"], rel);
  EXPECT_EQ(row["path"], "memory/INDEX.md");
  EXPECT_EQ(row["by"], "person");
  EXPECT_EQ(rows().size(), before + 1);
  EXPECT_FALSE(fs::exists(root() / rel));
  const std::string now = read("memory/INDEX.md");
  EXPECT_EQ(now.find("facts/coffee.md\n"), std::string::npos) << now;
  EXPECT_NE(now.find("- facts/coffee.md.old stays\n"), std::string::npos) << now;
  // The fact's last sealed copy stays, and shows as removed on the Memory page.
  EXPECT_TRUE(fs::exists(root() / "sealed/notes" / rel));
  const nlohmann::ordered_json page = pages::memory(engine(), clock.now(), UTC);
  ASSERT_EQ(page["removed"].size(), 1u) << page["removed"].dump();
  EXPECT_EQ(page["removed"][0]["path"], rel);
}

// The file is written straight to disk and its digest is right, so the lack of a sealed copy is
// the only reason to refuse. Neither the fact nor the index may be touched by a refused removal.
TEST_F(PagesStoreTest, AFactNeverSealedIsNotRemoved) {
  put("memory/facts/fresh.md", "---\nsubject: fresh\n---\n\nnew\n");
  const std::string index = read("memory/INDEX.md");
  EXPECT_EQ(refusal([&] { pages::remove_fact(engine(), "memory/facts/fresh.md", sha("memory/facts/fresh.md")); }),
            "memory/facts/fresh.md has never been sealed; wait a moment and try again, so a copy is kept");
  EXPECT_TRUE(fs::exists(root() / "memory/facts/fresh.md"));
  EXPECT_EQ(read("memory/INDEX.md"), index);
}

// The page is read twice: first with nothing but a sealed fact added, when it may call itself
// complete, then with three files put straight on disk, one of them not text.
TEST_F(PagesStoreTest, TheMemoryPageSaysWhatItCannotShowAndOrdersFacts) {
  const std::string sealed_fact = add_fact("older");
  {
    const nlohmann::ordered_json page = pages::memory(engine(), clock.now(), UTC);
    EXPECT_EQ(page["complete"], true) << page["why_not"].dump();
    EXPECT_EQ(page["complete_line"], pages::COMPLETE_LINE);
    EXPECT_EQ(page["index"]["path"], "memory/INDEX.md");
    EXPECT_EQ(page["clears_line"], "It has not been cleared yet.");
  }
  put("memory/facts/b.md", "no fields here\n");
  put("memory/facts/a.md", "---\nsubject: a\nstatus: pending\n---\n\nwaits\n");
  // The length is given because the last byte is a NUL, at which a plain C string would end. The
  // byte 0xff never occurs in UTF-8, so this file cannot be shown as text.
  put("notes/raw.bin", std::string("\xff\xfe\x00", 3));
  const nlohmann::ordered_json page = pages::memory(engine(), clock.now(), UTC);
  std::vector<std::string> order;
  for (const auto& card : page["facts"]) order.push_back(card["path"]);
  EXPECT_EQ(order, (std::vector<std::string>{"memory/facts/a.md", "memory/facts/b.md", sealed_fact}));
  // A fact without a header is still listed, with an empty subject and the status live. It was
  // only put on disk, and its card has no author key at all, unlike the sealed fact's.
  const auto& unparsed = page["facts"][1];
  EXPECT_EQ(unparsed["subject"], "");
  EXPECT_EQ(unparsed["status"], "live");
  EXPECT_EQ(unparsed["pending"], false);
  EXPECT_FALSE(unparsed.contains("author"));
  const auto& older = page["facts"][2];
  EXPECT_EQ(older["author"], "Your agent, through the pelorin command");
  EXPECT_EQ(older["sealed"], true);
  EXPECT_EQ(older["type"], "person");
  EXPECT_EQ(older["rank"], "2");
  EXPECT_EQ(page["complete"], false);
  EXPECT_EQ(page["complete_line"], "");
  // Stays null if no card has the path, so the is_object check stops the test before its members
  // are read.
  nlohmann::ordered_json raw;
  for (const auto& card : page["others"]) {
    if (card["path"] == "notes/raw.bin") raw = card;
  }
  ASSERT_TRUE(raw.is_object());
  EXPECT_TRUE(raw["text"].is_null());
  EXPECT_EQ(raw["readable"], false);
  // Searched rather than compared whole, since the page may give other reasons beside this one.
  const std::vector<std::string> why = page["why_not"];
  EXPECT_NE(
      std::find(why.begin(), why.end(), "some files are not plain text and cannot be shown exactly: notes/raw.bin"),
      why.end())
      << page["why_not"].dump();
}

TEST_F(PagesStoreTest, TheChangeOfASetAsideFileWhoseFirstPathIsGone) {
  put("memory/facts/stray.md", "written by hand\n");
  const memory::Quarantined moved = memory::quarantine(engine(), {.clock = &clock});
  ASSERT_EQ(moved.paths.size(), 1u);
  // Does not fail if the file is already gone. Either way nothing is left at the first path, so
  // the text shown as "after" has to come from the set-aside copy.
  fs::remove(root() / "memory/facts/stray.md");
  const nlohmann::ordered_json view = pages::change_view(engine(), moved.paths[0], UTC);
  EXPECT_TRUE(view["before"].is_null()) << view.dump();
  EXPECT_EQ(view["new"], true);
  EXPECT_EQ(view["after"], "written by hand\n");
  EXPECT_EQ(view["set_aside_from"], "memory/facts/stray.md");
  // Any other file: its sealed copy beside the file now.
  put("notes/plain.md", "now\n");
  // Sealed between the two writes, so the sealed copy holds "now" while the disk holds "later",
  // and the view has two different sides to show.
  seal_now(engine(), "notes/plain.md", std::nullopt, "agent");
  put("notes/plain.md", "later\n");
  const nlohmann::ordered_json plain = pages::change_view(engine(), "notes/plain.md", UTC);
  EXPECT_EQ(plain["before"], "now\n");
  EXPECT_EQ(plain["after"], "later\n");
  EXPECT_EQ(plain["new"], false);
  EXPECT_FALSE(plain.contains("set_aside_from"));
  // A path that climbs out of the engine folder must be refused. Any sentence will do: only the
  // helper's word for a call that went through is ruled out.
  EXPECT_NE(refusal([&] { pages::change_view(engine(), "../x", UTC); }), "(not refused)");
}

// The verdict must come first in the answer, which an ordered_json can show because it keeps
// insertion order; a plain json sorts its keys and would put "ok" before "record".
TEST_F(PagesStoreTest, TheReadFrameGivesTheVerdictFirstAndLeavesTheBoard) {
  connect();
  Controller controller(inputs());
  // Taken before any read, to show that asking for the timeline does not change the status on the
  // board.
  const Status board_before = controller.board().status();
  const nlohmann::ordered_json answer = controller.timeline();
  EXPECT_EQ(answer.begin().key(), "record");
  EXPECT_EQ(answer["record"]["state"], "green") << answer.dump();
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["rows"].size(), rows().size());
  EXPECT_EQ(controller.board().status(), board_before);
  // A request that fails still carries the verdict: the bad date makes "ok" false and leaves the
  // record green.
  const nlohmann::ordered_json day = controller.day("not a date");
  EXPECT_EQ(day["ok"], false);
  EXPECT_EQ(day["error"], "could not read the engine folder: 'not a date' is not a date");
  EXPECT_EQ(day["record"]["state"], "green");
  const nlohmann::ordered_json strip = controller.strip();
  EXPECT_EQ(strip["days"].size(), 30u);
  ControllerInputs none = inputs();
  // With no engine, only the reason is passed on. It ends up in the error, and the verdict is
  // amber, not green, since there is no record to read.
  none.engine = {nullptr, "no home"};
  Controller lost(std::move(none));
  const nlohmann::ordered_json missing = lost.memory();
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(missing["error"], "could not find the engine folder: no home");
  EXPECT_EQ(missing["record"]["state"], "amber");
}

}  // namespace
}  // namespace desktop::testing
