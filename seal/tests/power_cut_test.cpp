// A power cut at every point of a write: what was acknowledged stays, and the next write
// mends the rest. Unlike a killed process, a power cut also loses every byte and every rename
// not yet synced, so this catches a missing or misordered sync.
#include "seal/platform/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "seal/core/sha256.h"
#include "seal/ledger/ledger_row.h"
#include "seal/verify/verify.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
  return out;
}

// Every line ends with its line feed, is a row, follows the one before and carries its index.
void expect_whole_chain(const std::string& ledger, int cut_at) {
  std::string prev = GENESIS;
  std::size_t from = 0;
  std::int64_t index = 0;
  ASSERT_TRUE(ledger.empty() || ledger.back() == '\n') << cut_at;
  while (from < ledger.size()) {
    const std::size_t lf = ledger.find('\n', from);
    const Row row = parse_line_body(std::string_view(ledger).substr(from, lf - from)).row;
    ASSERT_FALSE(row.contains("_unreadable")) << cut_at << " row " << index;
    EXPECT_EQ(row["prev"], prev) << cut_at << " row " << index;
    EXPECT_EQ(row["chain"], chain_of(row)) << cut_at << " row " << index;
    EXPECT_EQ(row["seq"], index) << cut_at << " row " << index;
    prev = row["chain"].get<std::string>();
    from = lf + 1;
    ++index;
  }
}

TEST_F(StoreTest, APowerCutAtAnyPointLosesNoAcknowledgedRowNoteOrVersion) {
  int points = 0;
  for (int cut_at = 1;; ++cut_at) {
    const fs::path root = scratch_.path() / ("cut-" + std::to_string(cut_at));
    std::string acked_ledger;
    std::map<std::string, std::string> acked_versions;
    bool cut = false;
    {
      // Watched from the first write, so a row or note acknowledged without its sync would be
      // lost at the cut.
      PowerCutLayer power(std::nullopt);
      StoreCore store(root, [this] { return now_; });
      store.write("a.md", "one");
      store.write("b.md", "two");
      store.correct("a.md", "uno", "typo");
      acked_ledger = read_text(root / "ledger.jsonl");
      acked_versions = files_under(root / "versions");
      const int before = power.steps();
      power.cut_after(cut_at);
      try {
        store.write("a.md", "three");  // a replacement: an old version is kept first
        store.write("c.md", "new");    // a new note
      } catch (const PowerCut&) {
        cut = true;
      }
      if (!cut) {
        points = power.steps() - before;
        break;
      }
    }
    // A new run of the program after the power came back.
    const std::string ledger_after_cut = read_text(root / "ledger.jsonl");
    ASSERT_TRUE(ledger_after_cut.starts_with(acked_ledger)) << cut_at;
    EXPECT_EQ(read_text(root / "notes" / "b.md"), "two") << cut_at;
    const std::string a = read_text(root / "notes" / "a.md");
    EXPECT_TRUE(a == "uno" || a == "three") << cut_at << ": " << a;
    const auto versions = files_under(root / "versions");
    for (const auto& [name, bytes] : acked_versions) {
      ASSERT_EQ(versions.count(name), 1u) << cut_at << " lost the kept version " << name;
      EXPECT_EQ(versions.at(name), bytes) << cut_at << " " << name;
    }
    if (a != "uno") {
      // The note's new bytes landed without their row: its acknowledged bytes are kept.
      EXPECT_TRUE(std::any_of(versions.begin(), versions.end(), [](const auto& v) { return v.second == "uno"; }))
          << cut_at;
    }

    StoreCore next(root, [this] { return now_; });
    next.write("d.md", "after");
    const std::string ledger = read_text(root / "ledger.jsonl");
    ASSERT_TRUE(ledger.starts_with(acked_ledger)) << cut_at;
    expect_whole_chain(ledger, cut_at);
    // What verify still finds is about the write the cut stopped (its note, or the temporary
    // file beside it, set aside when that note is next written), never about what was
    // acknowledged before it.
    for (const Problem& p : verify(next)) {
      EXPECT_TRUE(p.path == "a.md" || p.path == "c.md" || p.path == "a.md.sealtmp" || p.path == "c.md.sealtmp")
          << cut_at << ": " << p.line();
    }
  }
  // The two writes pass through several changes and syncs; each was a place to cut.
  EXPECT_GE(points, 8);
}

}  // namespace
}  // namespace seal::testing
