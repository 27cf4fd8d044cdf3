// The facts of a plain row, and the verifier's ordered work on them: a row judged from its
// facts must leave exactly what the full passes leave, problems, carried state and all.
#include "seal/ledger/plain_row.h"

#include <gtest/gtest.h>

#include <functional>

#include "ledger_builder.h"
#include "seal/core/sha256.h"
#include "seal/verify/verifier.h"

namespace seal::testing {
namespace {

// The rule as it reads: split at slashes, every part judged alone.
bool clean_by_parts(const std::string& path) {
  // An empty path has no part to judge, so it is refused before the loop.
  if (path.empty()) return false;
  std::size_t from = 0;
  bool first = true;
  while (true) {
    // The find gives npos when no slash is left, and the min turns that into the end of the path,
    // so the last part is cut like the others and the test for the end below holds. For "a/" the
    // first part ends at 1, the next search starts at 2, and the part found there is empty, so a
    // slash at the end is refused.
    const std::size_t to = std::min(path.find('/', from), path.size());
    const std::string part = path.substr(from, to - from);
    // A backslash spoils a part anywhere, a colon only the first one: "a:b/c" is refused while
    // "a/b:c" is clean. Dots count only when they are the whole part, so "..." and ".hidden" pass.
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        (first && part.find(':') != std::string::npos))
      return false;
    first = false;
    if (to == path.size()) return true;
    from = to + 1;
  }
}

// Compares the function under test with the slow rule above instead of with fixed answers, so a
// change of the rule has to be made in both.
TEST(PlainRow, CleanPathsAsTheRuleReadsThemAtEveryPlaceInABlockOfSixteen) {
  const std::vector<std::string> marks = {"/", "//", "/./", "/../", "/.x/", "/..x/", "\\", ":", ".", "/."};
  int checked = 0;
  // The run of letters before the mark grows from 0 to 39, so the mark starts at every offset of a
  // block of sixteen at least twice. The run after it takes 7 lengths from 0 to 18; at 0 the mark
  // itself ends the path, which makes "/." a part of one dot, while at 3 the same mark begins the
  // clean part ".bbb".
  for (std::size_t before = 0; before < 40; ++before)
    for (std::size_t after = 0; after < 20; after += 3)
      for (const std::string& mark : marks) {
        const std::string path = std::string(before, 'a') + mark + std::string(after, 'b');
        ASSERT_EQ(plainly_clean_path(path), clean_by_parts(path)) << path;
        // The same with a slash far before it, so a colon is past the first part.
        const std::string deeper = "x/" + path;
        ASSERT_EQ(plainly_clean_path(deeper), clean_by_parts(deeper)) << deeper;
        ++checked;
      }
  // Shapes picked by hand. In the last one the colon stands at offset 33, beyond two whole blocks
  // of sixteen but still in the first part, so it must be refused.
  for (const std::string& path : std::vector<std::string>{
           "", "a", ".", "..", "./a", "a/.", "a/..", ".hidden/x", "a:b/c", "a/b:c", "projects/area-39/memory/notes.md",
           "a\\b", "/a", "a/", "...", "a/.../b", std::string(33, 'c') + ":" + std::string(20, 'd') + "/e"})
    EXPECT_EQ(plainly_clean_path(path), clean_by_parts(path)) << path;
}

// The row of a line read in the fixed form, and whether it was judged sound there.
struct ReadRow {
  // Kept beside the view read from it, so that both live equally long.
  std::string line;
  RowView view;
  bool sound = false;
};

// Returns nothing because a gtest ASSERT needs a void function. A failed ASSERT leaves only this
// function: the caller goes on, with sound still false.
void read(ReadRow& r) {
  ASSERT_TRUE(read_fixed_row_into(r.line, r.view)) << r.line;
  const FieldView& chain = r.view[Field::chain];
  const FieldView& prev = r.view[Field::prev];
  // The order matters: the text of prev is used for the chain only once prev is known to be text.
  // A row is sound when its kind is known, its chain is what its own bytes give after prev, and no
  // field has a wrong type.
  r.sound = r.view.kind() != RowKind::other && prev.is_text() && chain.plain_text() &&
            chain.inner() == chain_from(prev.text(), r.view.text_without_chain()) &&
            type_problems(r.view.kind(), r.view).empty();
}

TEST(PlainRow, OnlyANoteWriteOrHeartbeatWithNothingToSayIsPlain) {
  struct Case {
    const char* name;
    Row extra;
    bool plain;
  };
  // Each case lists what differs from the base row built in the loop. A null takes the field out
  // of the row, which is how the heartbeats lose path, sha256 and size.
  const std::vector<Case> cases = {
      {"a note write", Row::object(), true},
      {"kind write named", {{"kind", "write"}}, true},
      {"a heartbeat",
       {{"kind", "heartbeat"}, {"silence", "heartbeats"}, {"path", nullptr}, {"sha256", nullptr}, {"size", nullptr}},
       true},
      {"a bare heartbeat", {{"kind", "heartbeat"}, {"path", nullptr}, {"sha256", nullptr}, {"size", nullptr}}, true},
      {"a heartbeat with a field it may not carry",
       {{"kind", "heartbeat"}, {"by", "x"}, {"path", nullptr}, {"sha256", nullptr}, {"size", nullptr}},
       false},
      {"a heartbeat naming another silence",
       {{"kind", "heartbeat"}, {"silence", "notes"}, {"path", nullptr}, {"sha256", nullptr}, {"size", nullptr}},
       false},
      {"unsealed", {{"unsealed", true}}, false},
      {"a correction", {{"kind", "correction"}, {"reason", "r"}, {"corrects", "x"}}, true},
      {"a correction without a reason", {{"kind", "correction"}, {"reason", " "}, {"corrects", "x"}}, false},
      {"a correction naming no row", {{"kind", "correction"}, {"reason", "r"}, {"corrects", nullptr}}, false},
      {"a correction whose link has an escape", {{"kind", "correction"}, {"reason", "r"}, {"corrects", "a\tb"}}, false},
      {"a removal", {{"kind", "removed"}, {"reason", "r"}, {"corrects", "x"}}, false},
      {"a namespace", {{"namespace", "n"}}, false},
      {"witnesses", {{"witnesses", Json::array()}}, false},
      {"backdated", {{"backdated", true}, {"claimed_ts", "2026-10-17T08:00:00.000000Z"}}, false},
      {"a path leaving notes", {{"path", "../x.md"}}, false},
      {"a path with an escape", {{"path", "a\nb.md"}}, false},
      {"no seq", {{"seq", nullptr}}, false},
      {"seq past 64 bits", {{"seq", Json::parse("18446744073709551615")}}, false},
      {"a time that is none", {{"ts", "2026-02-30T00:00:00.000000Z"}}, false},
      {"no size", {{"size", nullptr}}, false},
      {"a prev with an escape", {{"prev", "a\"b"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On its own this is a plain note write with no kind named, as the first case expects.
    Row row = {{"path", "a/b.md"}, {"sha256", sha256_hex("x")},           {"size", 1},
               {"seq", 0},         {"ts", "2026-10-17T09:00:00.000000Z"}, {"prev", GENESIS}};
    for (const auto& [key, value] : c.extra.items()) row[key] = value;
    // Erasing gives back the next iterator, so the loop steps forward only when it keeps a field.
    for (auto it = row.begin(); it != row.end();) it = it->is_null() ? row.erase(it) : std::next(it);
    // Worked out after the last change to the fields. With a chain from before the change, a case
    // could fail to be plain for its chain and not for the field it is about.
    row["chain"] = chain_of(row);
    ReadRow r;
    r.line = canonical(row);
    read(r);
    PlainRow facts;
    plain_row(r.view, r.sound, facts);
    EXPECT_EQ(facts.plain, c.plain);
    // The other facts are compared only for a plain row; for the rest only the verdict is checked.
    // The time is read as exactly 27 characters and the chain as 32, so neither needs an end mark.
    if (facts.plain) {
      EXPECT_EQ(std::string_view(facts.ts, 27), row["ts"].get<std::string>());
      EXPECT_EQ(std::string_view(facts.chain, 32), row["chain"].get<std::string>());
      EXPECT_EQ(facts.prev, row["prev"].get<std::string>());
      EXPECT_EQ(facts.at, parse_ts(row["ts"].get<std::string>()).time_since_epoch().count());
    }
  }
  // A row whose chain its bytes do not give is never plain, however it looks.
  Row row = {
      {"path", "a.md"},  {"sha256", sha256_hex("x")},    {"size", 1}, {"seq", 0}, {"ts", "2026-10-17T09:00:00.000000Z"},
      {"prev", GENESIS}, {"chain", std::string(32, '0')}};
  // The chain here has the right length and form but is not the one worked out from the row, so
  // read leaves sound false, and that alone must keep the row from being plain.
  ReadRow r;
  r.line = canonical(row);
  read(r);
  PlainRow facts;
  plain_row(r.view, r.sound, facts);
  EXPECT_FALSE(facts.plain);
}

// Feeds the same lines to a verifier with each plain row's facts and to one without, row by
// row, and compares what each carries after every row and what each finds at the end.
void same_both_ways(const std::vector<std::string>& lines, std::optional<std::int64_t> cadence = 3600) {
  Verifier with(cadence), without(cadence);
  // Sized once for all lines, so no later growth moves a row after it has been read.
  std::vector<ReadRow> rows(lines.size());
  int plain = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    rows[k].line = lines[k];
    read(rows[k]);
    PlainRow facts;
    plain_row(rows[k].view, rows[k].sound, facts);
    plain += facts.plain ? 1 : 0;
    // The facts live for one turn of the loop, so the pointer is good only during this call. A row
    // that is not plain gets null here and takes the same way in both verifiers.
    with.feed_view(rows[k].view, true, std::nullopt, false, rows[k].sound, facts.plain ? &facts : nullptr);
    without.feed_view(rows[k].view, true, std::nullopt, false, rows[k].sound);
    // Compared after each row, so a failure names the first row where the two part, even if later
    // rows would bring them together again.
    ASSERT_EQ(with.state(), without.state()) << "after row " << k;
  }
  // Without one plain row both verifiers would have done the same work and the comparison would
  // show nothing.
  EXPECT_GT(plain, 0);
  const VerifierResult a = with.result(), b = without.result();
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.windows, b.windows);
  EXPECT_EQ(a.last, b.last);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.waiting, b.waiting);
  EXPECT_EQ(a.days.days(), b.days.days());
  for (const std::string& day : a.days.days()) EXPECT_EQ(a.days.body(day), b.days.body(day));
}

TEST(PlainRow, TheVerifierFindsTheSameFromFactsAsFromTheRows) {
  ScratchFolder scratch;
  struct Case {
    const char* name;
    std::function<void(LedgerBuilder&)> make;
  };
  const std::vector<Case> cases = {
      {"notes and heartbeats",
       [](LedgerBuilder& l) {
         l.add({{"kind", "heartbeat"}, {"silence", "heartbeats"}});
         // Writes n0, n1 and n2 twice each, so the later three rows replace a newest row that was
         // itself carried from facts.
         for (int i = 0; i < 6; ++i) l.note("n" + std::to_string(i % 3) + ".md", "t" + std::to_string(i));
         l.skip(3h);  // a silence under the heartbeat rule
         l.note("n0.md", "late");
         l.add({{"kind", "heartbeat"}});
         l.skip(24h);  // another day
         l.note("n1.md", "next day");
       }},
      {"a pause with writes, a note waiting and sealed again by a plain write",
       [](LedgerBuilder& l) {
         l.note("a.md", "one");
         l.add({{"kind", "pause"}, {"reason", "moving"}});
         // A row marked unsealed is not plain, so it takes the full passes between rows judged
         // from facts; what it leaves behind must be readable by both.
         l.note("a.md", "two", {{"unsealed", true}});
         l.add({{"kind", "heartbeat"}});
         l.add({{"kind", "resume"}});
         l.note("b.md", "b");
         l.note("a.md", "three");
         l.note("a.md", "four");
       }},
      {"times out of order, a seq run and a broken chain",
       [](LedgerBuilder& l) {
         l.note("a.md", "one");
         l.note("b.md", "two", {{"ts", "2026-10-17T08:00:00.000000Z"}});
         // The third row claims seq 7 where its place is 2, and the next goes on with 8, so the
         // wrong numbers form a run.
         l.note("c.md", "three", {{"seq", 7}});
         l.note("d.md", "four", {{"seq", 8}});
         l.note("e.md", "five");
         l.note("f.md", "six");
         l.rows[4]["prev"] = std::string(32, 'f');
         l.rows[4].erase("chain");
         // The chain is worked out again from the changed prev, so the row agrees with itself and
         // can still be plain, but no longer follows the row before it.
         l.rows[4]["chain"] = chain_of(l.rows[4]);
         l.note("g.md", "seven");
       }},
      {"adoption, corrections and a removal",
       [](LedgerBuilder& l) {
         l.note("a.md", "a", {{"kind", "adopted"}});
         l.note("b.md", "b", {{"kind", "adopted"}});
         l.note("a.md", "a2");
         // Rows count from 0, so this names a2, the newest row of a.md at that point.
         l.note("a.md", "a3", {{"kind", "correction"}, {"reason", "typo"}, {"corrects", l.chain(2)}});
         l.note("c.md", "c", {{"kind", "adopted"}});
         l.note("b.md", "", {{"kind", "removed"}, {"reason", "gone"}, {"corrects", l.chain(1)}});
         l.note("b.md", "back");
         l.note("b.md", "back2", {{"kind", "correction"}, {"reason", "why"}, {"corrects", l.chain(6)}});
         // Names a row of the note, but not its newest.
         l.note("b.md", "back3", {{"kind", "correction"}, {"reason", "why"}, {"corrects", l.chain(6)}});
         // Row 7 belongs to b.md, while d.md has no row yet to correct.
         l.note("d.md", "d", {{"kind", "correction"}, {"reason", "first row of its note"}, {"corrects", l.chain(7)}});
         l.note("a.md", "a4", {{"kind", "correction"}, {"reason", "why"}, {"corrects", l.chain(3)}});
       }},
      {"a correction of a note waiting to be sealed again",
       [](LedgerBuilder& l) {
         l.note("a.md", "one");
         l.add({{"kind", "pause"}, {"reason", "moving"}});
         l.note("a.md", "two", {{"unsealed", true}});
         l.add({{"kind", "resume"}});
         // Row 2 is the unsealed one, so this correction settles the waiting note; the next
         // corrects this correction, row 4.
         l.note("a.md", "three", {{"kind", "correction"}, {"reason", "settled"}, {"corrects", l.chain(2)}});
         l.note("a.md", "four", {{"kind", "correction"}, {"reason", "again"}, {"corrects", l.chain(4)}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerBuilder ledger(scratch.path() / c.name);
    c.make(ledger);
    same_both_ways(ledger.lines());
    // The same lines again with no cadence given, since facts must agree with the full passes
    // there too.
    same_both_ways(ledger.lines(), std::nullopt);
  }
}

}  // namespace
}  // namespace seal::testing
