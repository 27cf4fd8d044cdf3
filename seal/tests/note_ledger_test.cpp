// What the notes adapter reads of the ledger, read the whole way (the tree, every row judged,
// as a long-lived program keeps it) and read for the notes alone (as the one-shot write and
// correct commands do): both must find the same newest rows, windows, waiting notes and
// pause, over sound ledgers and broken ones alike, and so make every refusal alike.
#include "seal/verify/note_ledger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

#include "ledger_builder.h"
#include "seal/notes/sealed.h"
#include "seal/verify/verify.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

// Everything a NoteLedger answers, gathered so two reads can be compared whole.
struct NotesSeen {
  NoteTips tips;
  std::vector<Window> windows;
  bool any_note_row = false;
  bool window_open = false;
  std::vector<std::string> paths;
  std::vector<std::pair<std::int64_t, std::string>> newest;  // (index, the row's text form)
  std::vector<bool> clears;
  bool operator==(const NotesSeen&) const = default;
};

void PrintTo(const NotesSeen& s, std::ostream* os) {
  *os << "{any " << s.any_note_row << ", open " << s.window_open << ", windows";
  for (const auto& w : s.windows) *os << " " << w.text();
  for (std::size_t i = 0; i < s.paths.size(); ++i)
    *os << "\n  " << s.paths[i] << ": row " << s.newest[i].first << (s.clears[i] ? " clears" : "") << " "
        << s.newest[i].second;
  *os << "}";
}

NotesSeen seen(const NoteLedger& ledger) {
  NotesSeen out{ledger.tips(), ledger.windows(), ledger.any_note_row(), ledger.window_open(), ledger.paths(), {}, {}};
  for (const auto& path : out.paths) {
    const auto* newest = ledger.newest_of(path);
    out.newest.emplace_back(newest->first, newest->second.text());
    out.clears.push_back(ledger.correction_clears(path));
  }
  return out;
}

// How a store object reads: the whole way, or for the notes alone on one thread or, with
// small pieces, on several; or for the notes alone once before the lock is taken and then
// under it only what was added since.
struct ReadWay {
  const char* name;
  bool whole;
  std::optional<int> threads;
  std::size_t piece;
  bool before_lock = false;
};
const ReadWay READ_WAYS[] = {
    {"whole", true, 1, LEDGER_PIECE_BYTES},
    {"notes alone", false, 1, LEDGER_PIECE_BYTES},
    {"notes alone, four threads", false, 4, 300},
    {"notes alone, read before the lock", false, 1, LEDGER_PIECE_BYTES, true},
    {"notes alone, read before the lock, four threads", false, 4, 300, true},
};

class NoteLedgerTest : public StoreTest {
 public:
  using StoreTest::store;
  using StoreTest::store_root;
  // The adapter over a store object of its own, on the test's clock.
  SealedNotes sealed() {
    return SealedNotes(std::make_unique<StoreCore>(store_root(), [this] { return now_; }), store_root() / "notes");
  }

 protected:
  LedgerBuilder& ledger() {
    if (!ledger_) ledger_.emplace(store_root());
    return *ledger_;
  }
  // A fresh store object over the same folder, reading the given way.
  StoreCore& fresh(const ReadWay& way) {
    store_.reset();
    StoreCore& s = store();
    s.whole_notes_read = way.whole;
    s.read_threads = way.threads;
    s.read_piece_bytes = way.piece;
    s.read_before_lock = way.before_lock;
    return s;
  }
  NotesSeen read(const ReadWay& way) {
    StoreCore& s = fresh(way);
    auto hold = s.locked();
    return seen(read_note_ledger(s));
  }
  std::optional<LedgerBuilder> ledger_;
};

struct LedgerCase {
  const char* name;
  std::function<void(LedgerBuilder&)> make;  // the rows; saved as they are, unless save is given
  std::function<void(LedgerBuilder&)> save = nullptr;
};

TEST_F(NoteLedgerTest, ReadForTheNotesAloneFindsWhatTheWholeReadFinds) {
  const auto plain = [](LedgerBuilder& l) {
    l.note("a.md", "a");
    l.note("sub/b.md", "b");
    l.note("a.md", "a2", {{"kind", "correction"}, {"reason", "fix"}, {"corrects", l.chain(0)}});
  };
  const std::vector<LedgerCase> cases = {
      {"sound, with corrections and removals",
       [&](LedgerBuilder& l) {
         plain(l);
         l.add({{"kind", "removed"}, {"path", "sub/b.md"}, {"reason", "gone"}, {"corrects", l.chain(1)}});
         l.note("c.md", "c", {{"kind", "adopted"}, {"reason", "found"}});
       }},
      {"written and removed inside a pause that has ended",
       [&](LedgerBuilder& l) {
         plain(l);
         l.add({{"kind", "pause"}, {"reason", "moving"}});
         l.note("a.md", "paused", {{"unsealed", true}});
         l.add({{"kind", "removed"},
                {"path", "sub/b.md"},
                {"reason", "gone"},
                {"corrects", l.chain(1)},
                {"unsealed", true}});
         l.note("c.md", "c", {{"kind", "synced"}, {"reason", "moving"}, {"corrects", nullptr}, {"unsealed", true}});
         l.add({{"kind", "resume"}});
       }},
      {"synced over an unsealed write: still waiting",
       [&](LedgerBuilder& l) {
         plain(l);
         l.add({{"kind", "pause"}, {"reason", "moving"}});
         l.note("a.md", "p1", {{"unsealed", true}});
         l.note("a.md", "p2", {{"kind", "synced"}, {"reason", "moving"}, {"corrects", l.chain(4)}, {"unsealed", true}});
         l.add({{"kind", "resume"}});
       }},
      {"ends inside a pause",
       [&](LedgerBuilder& l) {
         plain(l);
         l.add({{"kind", "pause"}, {"reason", "moving"}});
         l.note("a.md", "p1", {{"unsealed", true}});
       }},
      {"ends on a pause row, after heartbeats",
       [&](LedgerBuilder& l) {
         plain(l);
         l.add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
         l.skip(std::chrono::hours(24 * 30));
         l.add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
         l.add({{"kind", "pause"}, {"reason", "moving"}});
       }},
      {"forged: chain, seq and prev broken",
       [&](LedgerBuilder& l) {
         plain(l);
         l.note("d.md", "d");
         l.rows[1]["sha256"] = sha256_hex("forged");
         l.rows[3]["seq"] = 9;
         l.rows[2]["prev"] = std::string(32, '0');
       }},
      {"unreadable lines, a line out of the fixed form, a cut-off note row", [&](LedgerBuilder& l) { plain(l); },
       [](LedgerBuilder& l) {
         std::vector<std::string> lines = l.lines();
         lines.insert(lines.begin() + 1, "{not json");
         lines.push_back("{\"chain\": \"x\", \"path\": \"a.md\", \"sha256\": \"" + sha256_hex("spaced") +
                         "\", \"size\": 6, \"ts\": \"2026-10-17T10:00:00.000000Z\"}");
         lines.push_back("{\"_unreadable\":\"a member of that name\",\"path\":\"e.md\",\"sha256\":\"" +
                         sha256_hex("e") + "\",\"size\":1,\"ts\":\"2026-10-17T10:01:00.000000Z\"}");
         lines.push_back("{\"path\":\"cut.md\",\"sha256\":\"" + sha256_hex("c") +
                         "\",\"size\":1,\"ts\":\"2026-10-17T10:02:00.000000Z\"}");
         l.save(lines, false);
       }},
      {"a cut-off pause row last", [&](LedgerBuilder& l) { plain(l); },
       [](LedgerBuilder& l) {
         std::vector<std::string> lines = l.lines();
         lines.push_back("{\"kind\":\"pause\",\"reason\":\"cut\",\"ts\":\"2026-10-17T10:00:00.000000Z\"}");
         l.save(lines, false);
       }},
      {"paths with escapes, and a path that is not text",
       [&](LedgerBuilder& l) {
         l.note("quote\"d.md", "q");
         l.note("caf\u00e9/tab\u0001.md", "t");
         l.add({{"path", 7}, {"sha256", sha256_hex("x")}, {"size", 1}});
         l.note("quote\"d.md", "q2", {{"kind", "correction"}, {"reason", "r"}, {"corrects", l.chain(0)}});
       }},
      {"many notes, over several blocks of path text, one path thousands of bytes long",
       [](LedgerBuilder& l) {
         const auto path = [](int i) {
           return "folder-" + std::to_string(i % 7) + "/a note with a longer name, " + std::to_string(i) + ".md";
         };
         for (int i = 0; i < 300; ++i)
           l.add({{"path", path(i)}, {"sha256", sha256_hex(std::to_string(i))}, {"size", 1}});
         std::string deep;
         for (int i = 0; i < 3000; ++i) deep += "d/";
         l.add({{"path", deep + "n.md"}, {"sha256", sha256_hex("deep")}, {"size", 4}});
         l.add({{"kind", "pause"}, {"reason", "moving"}});
         l.add({{"path", path(3)}, {"sha256", sha256_hex("again")}, {"size", 5}, {"unsealed", true}});
         l.add({{"kind", "resume"}});
       }},
      {"no rows", [](LedgerBuilder&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ledger_.reset();
    fs::remove_all(store_root());
    c.make(ledger());
    if (c.save)
      c.save(ledger());
    else
      ledger().save();
    // A cadence setting that does not read stops no write, either way.
    const NotesSeen whole = read(READ_WAYS[0]);
    for (const ReadWay& way : READ_WAYS) {
      SCOPED_TRACE(way.name);
      store_.reset();
      EXPECT_EQ(read(way), whole);
      store_->settings = StoreSettings{.cadence = "not a number"};
      auto hold = store_->locked();
      EXPECT_EQ(seen(read_note_ledger(*store_)), whole);
    }
  }
  // With no ledger at all, both read nothing.
  fs::remove(store_root() / "ledger.jsonl");
  for (const ReadWay& way : READ_WAYS) EXPECT_EQ(read(way), NotesSeen{});
}

// The command line's write and correct, refused or allowed alike whichever way the ledger
// is read. Each case starts from notes a.md ("one") and sub/b.md ("two") with a row each.
TEST_F(NoteLedgerTest, EveryRefusalThatHangsOnTheReadIsMadeEitherWay) {
  struct Case {
    const char* name;
    std::function<void(NoteLedgerTest&)> setup;
    std::string path, text;
    std::optional<std::string> reason;
    std::string answer;  // the refusal, or "written" / "unchanged"
  };
  const auto paused_write = [](NoteLedgerTest& t) {
    t.store().pause("moving");
    write_unless_same(t.store(), "a.md", "paused edit");
    t.store().resume();
  };
  const std::vector<Case> cases = {
      {"same text", [](NoteLedgerTest&) {}, "a.md", "one", {}, "unchanged"},
      {"new text", [](NoteLedgerTest&) {}, "a.md", "new", {}, "written"},
      {"file with no row",
       [](NoteLedgerTest& t) { write_text(t.store_root() / "notes/c.md", "x"); },
       "c.md",
       "x",
       {},
       "c.md: a file is there with no row, run sync with a reason first so what was there is sealed before it "
       "changes"},
      {"case twin of a note with a row",
       [](NoteLedgerTest&) {},
       "SUB/b.md",
       "x",
       {},
       "SUB/b.md: differs from the note sub/b.md only in letter case, or in how its accented letters are spelled, "
       "and on many systems the two name one file; rename one of them by hand"},
      {"written while paused",
       paused_write,
       "a.md",
       "paused edit",
       {},
       "a.md: the note was written while the store was paused (row 3), and a plain write cannot seal that; correct "
       "it with a reason"},
      {"written while paused, corrected with the same text", paused_write, "a.md", "paused edit", "checked", "written"},
      {"written while paused, still paused",
       [](NoteLedgerTest& t) {
         t.store().pause("moving");
         write_unless_same(t.store(), "a.md", "paused edit");
       },
       "a.md",
       "paused edit",
       {},
       "unchanged"},
      {"removed while paused",
       [](NoteLedgerTest& t) {
         t.store().pause("moving");
         t.sealed().remove("a.md", "gone");
         t.store().resume();
       },
       "a.md",
       "back",
       {},
       "a.md: the note was removed while the store was paused (row 3), and a plain write cannot seal that; correct "
       "it with a reason, or remove it again with a reason"},
      {"removed, file back",
       [](NoteLedgerTest& t) {
         t.sealed().remove("a.md", "gone");
         write_text(t.store_root() / "notes/a.md", "back");
       },
       "a.md",
       "x",
       {},
       "a.md: the note was removed, but a file is there again, run sync with a reason first so it is sealed before "
       "it changes"},
      {"removed, written again",
       [](NoteLedgerTest& t) { t.sealed().remove("a.md", "gone"); },
       "a.md",
       "again",
       {},
       "written"},
      {"file missing",
       [](NoteLedgerTest& t) { fs::remove(t.store_root() / "notes/a.md"); },
       "a.md",
       "x",
       {},
       "a.md: the file was removed outside the store, restore it, correct it with a reason, or seal the removal "
       "with remove and a reason"},
      {"file changed",
       [](NoteLedgerTest& t) { write_text(t.store_root() / "notes/a.md", "edited"); },
       "a.md",
       "x",
       {},
       "a.md: the file was changed outside the store, run sync to seal that change with a reason first"},
      {"correct with no row", [](NoteLedgerTest&) {}, "c.md", "x", "fix",
       "c.md: nothing to correct, the note has no row"},
      {"correct with the same text", [](NoteLedgerTest&) {}, "a.md", "one", "fix", "unchanged"},
      {"correct over an outside edit", [](NoteLedgerTest& t) { write_text(t.store_root() / "notes/a.md", "edited"); },
       "a.md", "one", "fix", "written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> first_ledger;
    for (const ReadWay& way : READ_WAYS) {
      SCOPED_TRACE(way.name);
      store_.reset();
      fs::remove_all(store_root());
      fs::create_directories(store_root() / "notes");
      store().set_namespace_given("team");
      write_unless_same(store(), "a.md", "one");
      write_unless_same(store(), "sub/b.md", "two");
      c.setup(*this);
      StoreCore& s = fresh(way);
      s.keep_ledger_digest = way.whole;
      const std::string before = ledger_text();
      std::string answer;
      try {
        answer = write_unless_same(s, c.path, c.text, c.reason) ? "written" : "unchanged";
      } catch (const std::invalid_argument& e) {
        answer = e.what();
        EXPECT_EQ(ledger_text(), before);
      }
      EXPECT_EQ(answer, c.answer);
      // The same rows, byte for byte, whichever way the ledger was read.
      if (!first_ledger)
        first_ledger = ledger_text();
      else
        EXPECT_EQ(ledger_text(), *first_ledger);
      const Problems found = verify(s);
      EXPECT_EQ(found, verify(fresh(READ_WAYS[0])));
    }
  }
}

// The first write into a ledger with no note row says to adopt, whichever way it is read.
TEST_F(NoteLedgerTest, AFileBeforeAnyNoteRowSaysAdoptEitherWay) {
  for (const ReadWay& way : READ_WAYS) {
    SCOPED_TRACE(way.name);
    fs::remove_all(store_root());
    fs::create_directories(store_root() / "notes");
    write_text(store_root() / "notes/a.md", "there");
    EXPECT_EQ(refusal([&] { write_unless_same(fresh(way), "a.md", "x"); }),
              "a.md: a file is there with no row, run adopt first so what was there is sealed before it changes");
  }
}

// The namespace is sealed once, on the first row, whichever way the ledger is read: the read
// for the notes alone still finds a row that sealed one.
TEST_F(NoteLedgerTest, TheNamespaceIsSealedOnceEitherWay) {
  std::optional<std::string> first;
  for (const ReadWay& way : READ_WAYS) {
    SCOPED_TRACE(way.name);
    fs::remove_all(store_root());
    fs::create_directories(store_root() / "notes");
    fresh(way).set_namespace_given("team");
    ASSERT_TRUE(write_unless_same(*store_, "a.md", "1"));
    ASSERT_TRUE(write_unless_same(fresh(way), "b.md", "2"));
    ASSERT_TRUE(write_unless_same(fresh(way), "a.md", "3", std::string("fix")));
    const std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["namespace"], "team");
    EXPECT_FALSE(all[1].contains("namespace"));
    EXPECT_FALSE(all[2].contains("namespace"));
    if (!first)
      first = ledger_text();
    else
      EXPECT_EQ(ledger_text(), *first);
  }
}

// A read for the notes alone builds no tree; the same store object asked for its head or a
// verify afterwards builds everything again from the first byte, never answers from it.
TEST_F(NoteLedgerTest, AReadForTheNotesAloneNeverAnswersForTheTree) {
  fs::create_directories(store_root() / "notes");
  for (int i = 0; i < 20; ++i) write_unless_same(store(), "n" + std::to_string(i % 7) + ".md", std::to_string(i));
  const auto head = fresh(READ_WAYS[0]).head();

  StoreCore& s = fresh(READ_WAYS[2]);
  s.keep_ledger_digest = true;  // even with the digest kept, the tree is not there to go on from
  ASSERT_TRUE(write_unless_same(s, "n1.md", "last"));
  ASSERT_TRUE(s.leaves());
  EXPECT_TRUE(s.leaves()->treeless);
  EXPECT_EQ(s.leaves()->tree.size(), 0);
  // A second such read goes on from the first, parsing only the row added since.
  const auto read_before = s.verify_stats();
  ASSERT_TRUE(write_unless_same(s, "n2.md", "last"));
  EXPECT_EQ(s.verify_stats().rebuilds, read_before.rebuilds);
  EXPECT_EQ(s.verify_stats().rows - read_before.rows, 1);
  EXPECT_TRUE(s.leaves()->treeless);
  const auto rebuilds = s.head_stats().rebuilds;
  const auto after = s.head();
  EXPECT_EQ(s.head_stats().rebuilds, rebuilds + 1);
  EXPECT_FALSE(s.leaves()->treeless);
  EXPECT_EQ(verify(s), Problems{});
  EXPECT_EQ(after, fresh(READ_WAYS[0]).head());
  EXPECT_NE(after, head);
}

// A store object that keeps verify's own verifier goes on with it even when asked to read for
// the notes alone: only the rows added since are parsed, and the tree stays whole.
TEST_F(NoteLedgerTest, AKeptWholeVerifierGoesOn) {
  fs::create_directories(store_root() / "notes");
  for (int i = 0; i < 10; ++i) write_unless_same(store(), "n" + std::to_string(i) + ".md", "x");
  StoreCore& s = fresh(READ_WAYS[0]);
  EXPECT_EQ(verify(s), Problems{});
  s.whole_notes_read = false;
  const auto before = s.verify_stats();
  ASSERT_TRUE(write_unless_same(s, "n1.md", "y"));
  EXPECT_EQ(s.verify_stats().rebuilds, before.rebuilds);
  EXPECT_EQ(s.verify_stats().rows - before.rows, 0);  // nothing was added since the verify
  EXPECT_FALSE(s.leaves()->treeless);
  const auto head = s.head();
  EXPECT_EQ(head, fresh(READ_WAYS[0]).head());
}

// What one read handed out stays as it was found when the same store object reads on over
// rows added since (a sound write, then a line that is no row): the later read works on what
// it shares with the first only through a copy of its own, and finds what a whole read finds.
TEST_F(NoteLedgerTest, AReadHandedOutStaysAsFoundWhenTheStoreReadsOn) {
  const fs::path ledger_file = store_root() / "ledger.jsonl";
  const auto whole_read = [&] {
    StoreCore whole(store_root());
    auto hold = whole.locked();
    return seen(read_note_ledger(whole));
  };
  for (const ReadWay& way : READ_WAYS) {
    SCOPED_TRACE(way.name);
    store_.reset();
    fs::remove_all(store_root());
    fs::create_directories(store_root() / "notes");
    {
      StoreCore first_writer(store_root());
      first_writer.set_namespace_given("team");
      for (int i = 0; i < 6; ++i)
        write_unless_same(first_writer, "n" + std::to_string(i % 3) + ".md", std::to_string(i));
    }
    const NotesSeen found = whole_read();
    StoreCore& s = fresh(way);
    read_note_ledger_ahead(s);
    std::optional<NoteLedger> first;
    {
      auto hold = s.locked();
      first.emplace(read_note_ledger(s));
    }
    {
      StoreCore other(store_root());
      write_unless_same(other, "n0.md", "later");
      write_unless_same(other, "new.md", "x");
    }
    std::ofstream(ledger_file, std::ios::app) << "{not a row\n";
    NotesSeen second;
    {
      auto hold = s.locked();
      second = seen(read_note_ledger(s));
    }
    EXPECT_EQ(seen(*first), found);
    EXPECT_EQ(second, whole_read());
    EXPECT_NE(second, found);
  }
}

// A writer that read the ledger before it took the lock reads under the lock only what was
// added since, and finds what a whole read finds then; a ledger whose last line read is no
// longer there as it was, or that is another file now, is read again from the first byte.
TEST_F(NoteLedgerTest, AReadBeforeTheLockGoesOnUnderItOnlyWhileTheLedgerEndsAsItWasRead) {
  struct Case {
    const char* name;
    std::function<void(NoteLedgerTest&)> between;  // what happens between the two reads
    bool read_again;                               // the read under the lock starts from row 0
    std::int64_t rows_added;                       // rows parsed under the lock when it goes on
  };
  const fs::path ledger_file = store_root() / "ledger.jsonl";
  const auto other_writes = [](NoteLedgerTest& t, const std::string& path, const std::string& text) {
    StoreCore other(t.store_root());
    write_unless_same(other, path, text);
  };
  const std::vector<Case> cases = {
      {"nothing", [](NoteLedgerTest&) {}, false, 0},
      {"another writer appends two rows",
       [&](NoteLedgerTest& t) {
         other_writes(t, "c.md", "c");
         other_writes(t, "a.md", "a2");
       },
       false, 2},
      {"a cut-off line is left after the last one",
       [&](NoteLedgerTest&) { std::ofstream(ledger_file, std::ios::app) << "{\"ts\":\"2026-"; }, false, 0},
      {"the last row is cut back and another written in its place",
       [&](NoteLedgerTest& t) {
         std::string text = read_text(ledger_file);
         text.pop_back();
         fs::resize_file(ledger_file, text.rfind('\n') + 1);
         other_writes(t, "d.md", "d");
       },
       true, 0},
      {"the ledger is replaced by a copy of itself",
       [&](NoteLedgerTest&) {
         fs::copy_file(ledger_file, store_root() / "copy");
         fs::rename(store_root() / "copy", ledger_file);
       },
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.reset();
    fs::remove_all(store_root());
    fs::create_directories(store_root() / "notes");
    store().set_namespace_given("team");
    for (int i = 0; i < 12; ++i) write_unless_same(store(), "n" + std::to_string(i % 5) + ".md", std::to_string(i));
    StoreCore& s = fresh(READ_WAYS[3]);
    s.keep_ledger_digest = false;
    read_note_ledger_ahead(s);
    ASSERT_TRUE(s.leaves());
    const VerifyStats ahead = s.verify_stats();
    c.between(*this);
    NotesSeen under;
    {
      auto hold = s.locked();
      under = seen(read_note_ledger(s));
    }
    EXPECT_EQ(s.verify_stats().rebuilds - ahead.rebuilds, c.read_again ? 1 : 0);
    if (!c.read_again) {
      EXPECT_EQ(s.verify_stats().rows - ahead.rows, c.rows_added);
    }
    EXPECT_EQ(under, read(READ_WAYS[0]));
  }
}

}  // namespace
}  // namespace seal::testing
