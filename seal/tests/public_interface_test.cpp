// The library's public interface, used as another program would: through its one header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "seal/public/seal.h"
#include "store_fixture.h"

namespace seal::testing {
namespace {

namespace fs = std::filesystem;
const std::string EMPTY_TREE_ROOT = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class PublicInterface : public StoreTest {
 protected:
  // The public handle over the fixture's store folder, on the fixture's clock.
  Store& handle() {
    if (!handle_) handle_.emplace(store_root(), StoreOptions{.clock = [this] { return now_; }});
    return *handle_;
  }
  std::optional<Store> handle_;
};

TEST_F(PublicInterface, HeadsAreCheckedWhenMadeAndReadFromMappingsAndPairs) {
  const std::string r(64, 'a');
  EXPECT_EQ(Head::of(nlohmann::json{{"size", 2}, {"root", r}}), Head::of(nlohmann::json::array({2, r})));
  EXPECT_EQ(Head::of(nlohmann::json::array({2, r})).as_dict().dump(), "{\"size\":2,\"root\":\"" + r + "\"}");
  EXPECT_EQ(refusal([&] { Head(2, std::string(64, 'A')); }),
            "a head's root is 64 lowercase hex characters: '" + std::string(64, 'A') + "'");
  EXPECT_EQ(refusal([&] { Head(2, std::string(63, 'a')); }),
            "a head's root is 64 lowercase hex characters: '" + std::string(63, 'a') + "'");
  EXPECT_EQ(refusal([] { Head(-1, EMPTY_TREE_ROOT); }), "a head's size is a whole number, 0 or more: -1");
  EXPECT_EQ(refusal([&] {
              Head::of(nlohmann::json::array({1, r, 3}));
            }),
            "a (size, root) pair has two parts, this has 3");
  EXPECT_EQ(refusal([&] {
              Head::of(nlohmann::json::array({true, r}));
            }),
            "a head's size is a whole number, 0 or more: true");
}

TEST_F(PublicInterface, WritesProofsAndConsistencyOnAStoreAndOnAFolder) {
  write("a.md", "one", handle());
  write("b.md", "two", store_root());
  correct("a.md", "uno", "typo", handle());
  EXPECT_EQ(history("a.md", handle()).size(), 2u);
  EXPECT_TRUE(check("a.md", handle()).empty());
  EXPECT_TRUE(verify({}, handle()).empty());

  const Head now = head(handle());
  EXPECT_EQ(now.size(), 3);
  EXPECT_TRUE(consistent(now, handle()));
  EXPECT_TRUE(consistent(Head(0, EMPTY_TREE_ROOT), handle()));
  EXPECT_FALSE(consistent(Head(4, now.root()), handle()));
  EXPECT_FALSE(consistent(Head(2, now.root()), handle()));

  const nlohmann::ordered_json proof = prove(2, handle());
  EXPECT_EQ(proof["size"], 3);
  EXPECT_EQ(proof["root"], now.root());
  EXPECT_EQ(refusal([&] { prove(-1, handle()); }), "there is no row -1, rows count from 0");
  EXPECT_EQ(refusal([&] { prove(3, handle()); }), "there is no row 3, the ledger has 3 rows");
}

TEST_F(PublicInterface, RefusalsComeBeforeTheStoreIsTouched) {
  EXPECT_EQ(refusal([] { write("a.md", "x", fs::path()); }),
            "root is an empty path; give a folder path or a Store, or leave it out for the default");
  EXPECT_EQ(refusal([&] { verify({.against_pins = false, .max_pin_age = 10}, store_root()); }),
            "max_pin_age needs against_pins");
  EXPECT_EQ(refusal([&] { verify({.max_pin_age = 10}, store_root()); }), "max_pin_age needs against_pins");
  EXPECT_EQ(refusal([&] { verify({.against_pins = fs::path()}, store_root()); }),
            "against_pins is an empty path; give a folder path, or leave it out for the default");
  EXPECT_EQ(refusal([&] { verify({.cadence = 0}, store_root()); }),
            "cadence must be a positive whole number of seconds, not 0");
  EXPECT_FALSE(fs::exists(store_root()));

  const Problems missing = verify({}, scratch_.path() / "nothing here");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].code, "EMPTY_STORE");
}

TEST_F(PublicInterface, NoPinsAreComparedUnlessTheDefaultFolderHoldsOneOrTheyAreAskedFor) {
  write("a.md", "one", handle());
  fs::create_directories(store_root() / "pins");
  write_text(store_root() / "pins" / "notes.txt", "not a pin");
  EXPECT_TRUE(verify({}, handle()).empty());
  // Asked for, an empty pins folder is a problem of its own.
  const Problems asked = verify({.against_pins = true}, handle());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].code, "NO_PINS");
  EXPECT_TRUE(verify({.against_pins = false}, handle()).empty());
}

TEST_F(PublicInterface, TheDefaultStoreIsTheCurrentFolderWhenSealRootIsEmpty) {
  fs::create_directories(store_root());
  const fs::path before = fs::current_path();
  fs::current_path(store_root());
  ::setenv("SEAL_ROOT", "", 1);
  write("a.md", "one");
  ::unsetenv("SEAL_ROOT");
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(store_root() / "ledger.jsonl"));
  EXPECT_EQ(head(store_root()).size(), 1);
}

TEST_F(PublicInterface, ExportAndTheBundleCheckRefuseBadArgumentsBeforeTouchingAnything) {
  const fs::path out = scratch_.path() / "b.zip";
  struct Case {
    std::string what;
    std::function<void()> call;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"empty out", [&] { export_store(fs::path(), {}, fs::path()); },
       "out is an empty path; give a file path, or leave it out for the default"},
      {"empty export pins", [&] { export_store(out, fs::path(), store_root()); },
       "pins is an empty path; give a folder path, or leave it out for the default"},
      {"empty bundle", [&] { verify_bundle(fs::path(), VerifyBundleArgs{}); },
       "bundle is an empty path; give a file path, or leave it out for the default"},
      {"empty pins", [&] { verify_bundle(out, VerifyBundleArgs{.pins = fs::path()}); },
       "pins is an empty path; give a folder path, or leave it out for the default"},
      {"empty export", [&] { verify_bundle(out, VerifyBundleArgs{.witness_export = fs::path()}); },
       "witness_export is an empty path; give a folder path, or leave it out for the default"},
      {"cadence", [&] { verify_bundle(out, VerifyBundleArgs{.cadence = -5}); },
       "cadence must be a positive whole number of seconds, not -5"},
      {"max_pin_age", [&] { verify_bundle(out, VerifyBundleArgs{.max_pin_age = std::nan("")}); },
       "max_pin_age must be a number of seconds, not nan"},
      {"no bundle there", [&] { verify_bundle(out, VerifyBundleArgs{}); }, out.string() + " is not a file"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.sentence) << c.what;
  EXPECT_FALSE(fs::exists(store_root()));
}

TEST_F(PublicInterface, AnExportedBundleChecksOkAndItsRefusalsAreTheLibrarysOwn) {
  write("a.md", "one", handle());
  const fs::path out = scratch_.path() / "b.zip";
  const nlohmann::ordered_json summary = export_store(out, false, handle());
  EXPECT_EQ(summary["rows"], 1);
  EXPECT_EQ(summary["head"], head(handle()).as_dict());
  const Checked checked = verify_bundle(out, VerifyBundleArgs{.cadence = 60});
  EXPECT_TRUE(checked.passed());
  EXPECT_EQ(refusal([&] { export_store(out, {}, handle()); }),
            out.string() + " is already there, export never writes over a file");
  EXPECT_EQ(refusal([&] { verify_bundle(out, VerifyBundleArgs{.max_pin_age = 5}); }),
            "--max-pin-age needs pins, inside the bundle or given with --pins");
}

TEST_F(PublicInterface, TheGateNeedsItsRootNamedAndTakesAStoreOrAFolder) {
  setenv("SEAL_ROOT", store_root().c_str(), 1);
  try {
    gate(std::nullopt, GateRequest{.decisions = scratch_.path() / "decisions"});
    ADD_FAILURE() << "a gate with no root answered";
  } catch (const Unusable& e) {
    EXPECT_STREQ(e.what(), "the gate needs root named; it never reads SEAL_ROOT");
  }
  unsetenv("SEAL_ROOT");

  write("a.md", "one", handle());
  fs::create_directories(scratch_.path() / "decisions");
  const GateRequest request{.decisions = scratch_.path() / "decisions"};
  const Verdict on_store = gate(handle(), request);
  const Verdict on_folder = gate(store_root(), request);
  // No pins and no witness: refused the same way over the Store and over its folder, a row
  // written for each, and a refusal never still holds.
  EXPECT_FALSE(on_store.allowed);
  EXPECT_EQ(on_store.codes, (std::vector<std::string>{"NOT_WITNESSED", "NO_PINS"}));
  EXPECT_EQ(on_folder.codes, on_store.codes);
  EXPECT_GT(on_folder.decision_at, on_store.decision_at);
  EXPECT_FALSE(still(on_store));
}

// The head of what a verify read is given under a later hold only while the ledger is exactly
// the length read, ending in a whole line; a row added, a row cut off or a cut-off line
// written since, and a handle that never read, give none.
TEST_F(PublicInterface, TheHeadAsReadIsGivenOnlyWhileTheLedgerIsTheLengthRead) {
  write("a.md", "one", handle());
  write("b.md", "two", handle());
  const std::string whole = ledger_text();
  Store reader(store_root());
  {
    const Store::Hold hold = reader.locked_if_present();
    EXPECT_EQ(StoreReads(reader).head_as_read(hold), std::nullopt);
  }
  const auto read_then_look = [&] {
    reader.verify(VerifyArgs{.against_pins = false});
    const StoreReads::ReadCounts before = StoreReads(reader).read_counts();
    const Store::Hold hold = reader.locked_if_present();
    const std::optional<Head> as_read = StoreReads(reader).head_as_read(hold);
    // Nothing was read again for it.
    EXPECT_EQ(StoreReads(reader).read_counts().lines, before.lines);
    EXPECT_EQ(StoreReads(reader).read_counts().rebuilds, before.rebuilds);
    return as_read;
  };
  ASSERT_EQ(read_then_look(), head(store_root()));
  EXPECT_EQ(read_then_look()->size(), 2);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"a row written by another handle", [&] { write("c.md", "three", handle()); }},
      {"the last row cut off",
       [&] {
         std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc)
             << whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
       }},
      {"a cut-off line after the last",
       [&] { std::ofstream(store_root() / "ledger.jsonl", std::ios::app) << "{\"seq\""; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole;
    ASSERT_TRUE(read_then_look().has_value());
    change.make();
    const Store::Hold hold = reader.locked_if_present();
    EXPECT_EQ(StoreReads(reader).head_as_read(hold), std::nullopt);
  }
  // A verify that read a cut-off last line gives none, the ledger unchanged since.
  EXPECT_EQ(read_then_look(), std::nullopt);
}

// A row appended under a hold that read the ledger whole is added to what the handle kept: its
// head as read is the head a fresh read gives, and the next hold finds every byte kept as it
// was, with nothing built again and no row read but its own; what changed behind the handle
// since is still found, and a ledger the append had to mend first is read again. (A fresh read
// takes the lock, so each is made once the hold is let go.)
TEST_F(PublicInterface, AnAppendAddsItsRowToWhatTheHandleRead) {
  write("a.md", "one", handle());
  write("b.md", "two", handle());
  Store writer(store_root());
  const auto append_one = [&](const Store::Hold& hold, const std::string& text) {
    writer.append(hold, writer.note_row("c.md", text));
  };
  {
    const Store::Hold hold = writer.locked();
    writer.head(hold);
  }
  const StoreReads::ReadCounts before = StoreReads(writer).read_counts();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::optional<Head> as_read;
    {
      const Store::Hold hold = writer.locked();
      EXPECT_EQ(writer.head(hold).size(), 2 + i);
      append_one(hold, "row " + std::to_string(i));
      as_read = StoreReads(writer).head_as_read(hold);
    }
    ASSERT_TRUE(as_read.has_value());
    EXPECT_EQ(*as_read, head(store_root()));
    EXPECT_EQ(StoreReads(writer).read_counts().rebuilds, before.rebuilds);
    EXPECT_EQ(StoreReads(writer).read_counts().lines, before.lines + i + 1);
  }
  {
    // One earlier byte changed behind the handle, the length kept: the read under the next hold
    // builds everything again and gives the head of the bytes now.
    std::string text = ledger_text();
    const std::size_t at = text.find("\"c.md\"");
    ASSERT_NE(at, std::string::npos);
    text[at + 1] = 'd';
    std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << text;
    StoreReads(writer).warm();
    std::optional<Head> read;
    {
      const Store::Hold hold = writer.locked();
      read = writer.head(hold);
    }
    EXPECT_EQ(read, head(store_root()));
    EXPECT_GT(StoreReads(writer).read_counts().rebuilds, before.rebuilds);
  }
  {
    // A cut-off line after the last: the append mends it away first, and the head is read again.
    std::optional<Head> as_read;
    std::optional<Head> read;
    {
      const Store::Hold hold = writer.locked();
      writer.head(hold);
      std::ofstream(store_root() / "ledger.jsonl", std::ios::app) << "{\"seq\"";
      EXPECT_EQ(writer.head(hold).size(), 6);  // the cut-off line counts as a leaf until mended
      append_one(hold, "after a cut-off line");
      as_read = StoreReads(writer).head_as_read(hold);
      read = writer.head(hold);
    }
    EXPECT_EQ(as_read, std::nullopt);
    EXPECT_EQ(read, head(store_root()));
    EXPECT_EQ(read->size(), 6);
    EXPECT_EQ(ledger_text().back(), '\n');
  }
}

// A read lent by one handle is taken by another as its own read made before the lock: under
// its hold it reads only what was added since, and its heads are a fresh read's. A lender that
// never read, or read a cut-off last line, lends nothing; a ledger whose lent last line no
// longer stands where it stood is read again from the first byte.
TEST_F(PublicInterface, ALentReadIsGoneOnFromOnlyWhileItsLastLineStands) {
  write("a.md", "one", handle());
  write("b.md", "two", handle());
  const std::string whole = ledger_text();
  Store lender(store_root());
  {
    const Store::Hold hold = lender.locked_if_present();
    EXPECT_FALSE(StoreReads(lender).lend_read(hold).has_value());
  }
  const auto lent_now = [&] {
    lender.verify(VerifyArgs{.against_pins = false});
    const Store::Hold hold = lender.locked_if_present();
    return StoreReads(lender).lend_read(hold);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    bool built_again;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, false},
      {"a row written by another handle", [&] { write("c.md", "three", handle()); }, false},
      {"the last row cut off and another written in its place",
       [&] {
         std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc)
             << whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
         write("d.md", "four", handle());
       },
       true},
  };
  for (const Case& change : cases) {
    SCOPED_TRACE(change.what);
    std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole;
    std::optional<LentRead> lent = lent_now();
    ASSERT_TRUE(lent.has_value());
    change.make();
    Store writer(store_root());
    StoreReads(writer).take_read(std::move(*lent));
    std::optional<Head> read;
    std::optional<Head> after;
    {
      const Store::Hold hold = writer.locked();
      read = writer.head(hold);
      writer.append(hold, writer.note_row("e.md", "five"));
      after = writer.head(hold);
    }
    EXPECT_EQ(StoreReads(writer).read_counts().rebuilds, change.built_again ? 1 : 0);
    EXPECT_EQ(after, head(store_root()));
    EXPECT_EQ(read->size() + 1, after->size());
  }
  // A cut-off line after the last: the lender's read ends in it, and it lends nothing.
  std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole << "{\"seq\"";
  EXPECT_FALSE(lent_now().has_value());
}

// A verify under the caller's hold finds what a verify that takes the lock finds, whatever the
// store holds, and goes on from what the hold read: nothing read again, nothing built again. A
// hold that holds no lock file, or one of another store, is refused as a bug.
TEST_F(PublicInterface, AVerifyUnderTheCallersHoldFindsWhatItsOwnFinds) {
  fs::path root;  // each case's own store
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"a clean store", [] {}},
      {"a note's file changed", [&] { std::ofstream(root / "notes" / "a.md", std::ios::trunc) << "changed"; }},
      {"a row's bytes changed",
       [&] {
         std::string text = read_text(root / "ledger.jsonl");
         const std::size_t at = text.find("\"b.md\"");
         ASSERT_NE(at, std::string::npos);
         text[at + 1] = 'd';
         std::ofstream(root / "ledger.jsonl", std::ios::binary | std::ios::trunc) << text;
       }},
      {"a cut-off line after the last", [&] { std::ofstream(root / "ledger.jsonl", std::ios::app) << "{\"seq\""; }},
  };
  const VerifyArgs args{.against_pins = false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    root = folder.path() / "store";
    Store writer(root);
    writer.write("a.md", "one");
    writer.write("b.md", "two");
    c.make();
    const Problems own = Store(root).verify(args);
    EXPECT_EQ(own.empty(), std::string(c.what) == "a clean store");
    Store reader(root);
    reader.verify(args);
    const Store::Hold hold = reader.locked_if_present();
    ASSERT_TRUE(hold.holds_lock_file());
    reader.head(hold);
    const StoreReads::ReadCounts before = StoreReads(reader).read_counts();
    const Problems held = reader.verify(hold, args);
    ASSERT_EQ(held.size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(held[i].message, own[i].message);
    EXPECT_EQ(StoreReads(reader).read_counts().rebuilds, before.rebuilds);
    // A cut-off last line is read again by every read; nothing before it is.
    const bool cut_off = std::string(c.what) == "a cut-off line after the last";
    EXPECT_EQ(StoreReads(reader).read_counts().lines, before.lines + (cut_off ? 1 : 0));
  }

  write("a.md", "one", handle());
  Store other(scratch_.path() / "other");
  other.write("x.md", "x");
  {
    const Store::Hold hold = other.locked_if_present();
    EXPECT_THROW(handle().verify(hold, args), std::logic_error);
  }
  Store unlocked(scratch_.path() / "never locked");
  const Store::Hold none = unlocked.locked_if_present();
  EXPECT_FALSE(none.holds_lock_file());
  EXPECT_THROW(unlocked.verify(none, args), std::logic_error);
}

// Within one hold a second read goes on from where the first left off: rows another writer
// added are read on, and a ledger cut shorter than what was read is read again whole.
TEST_F(PublicInterface, ASecondReadInOneHoldGoesOnFromTheFirst) {
  write("a.md", "one", handle());
  write("b.md", "two", handle());
  const std::string whole = ledger_text();
  write("c.md", "three", handle());
  const std::string longer = ledger_text();
  std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole;
  Store reader(store_root());
  const Store::Hold hold = reader.locked_if_present();
  ASSERT_TRUE(hold.holds_lock_file());
  EXPECT_EQ(reader.head(hold).size(), 2);
  StoreReads::ReadCounts before = StoreReads(reader).read_counts();
  EXPECT_EQ(reader.head(hold).size(), 2);
  EXPECT_EQ(StoreReads(reader).read_counts().lines, before.lines);
  EXPECT_EQ(StoreReads(reader).read_counts().rebuilds, before.rebuilds);

  std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << longer;
  const Head three = reader.head(hold);
  EXPECT_EQ(StoreReads(reader).read_counts().lines, before.lines + 1);
  EXPECT_EQ(StoreReads(reader).read_counts().rebuilds, before.rebuilds);

  before = StoreReads(reader).read_counts();
  std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole;
  const Head two = reader.head(hold);
  EXPECT_EQ(two.size(), 2);
  EXPECT_EQ(StoreReads(reader).read_counts().rebuilds, before.rebuilds + 1);
  EXPECT_NE(two, three);
}

// Bringing a handle up to the ledger before the lock reads nothing when it already reads to the
// ledger's end; the read under the lock still finds a ledger rewritten to the same length.
TEST_F(PublicInterface, AWarmUpReadsNothingWhenTheHandleReadsToTheEnd) {
  write("a.md", "one", handle());
  write("b.md", "two", handle());
  Store writer(store_root());
  StoreReads(writer).warm();
  const StoreReads::ReadCounts warmed = StoreReads(writer).read_counts();
  EXPECT_EQ(warmed.lines, 2);
  StoreReads(writer).warm();
  EXPECT_EQ(StoreReads(writer).read_counts().lines, warmed.lines);
  EXPECT_EQ(StoreReads(writer).read_counts().rebuilds, warmed.rebuilds);
  write("c.md", "three", handle());
  StoreReads(writer).warm();
  EXPECT_EQ(StoreReads(writer).read_counts().lines, warmed.lines + 1);
  EXPECT_EQ(StoreReads(writer).read_counts().rebuilds, warmed.rebuilds);

  std::string text = ledger_text();
  const std::size_t at = text.find("\"a.md\"");
  ASSERT_NE(at, std::string::npos);
  text[at + 1] = 'z';
  std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << text;
  StoreReads(writer).warm();
  std::optional<Head> read;
  {
    const Store::Hold hold = writer.locked();
    read = writer.head(hold);
  }
  EXPECT_EQ(read, head(store_root()));
  EXPECT_GT(StoreReads(writer).read_counts().rebuilds, warmed.rebuilds);
}

// The digest of what a verify read, under a later hold, on the head's terms: the SHA-256 of
// the ledger's bytes while the ledger is exactly the length read, ending in a whole line; none
// before any read, after a row added or cut off or a cut-off line written, and none from a
// handle that keeps no digest of its reads.
TEST_F(PublicInterface, TheDigestAsReadIsThatOfTheBytesReadWhileTheLedgerIsTheLengthRead) {
  write("a.md", "one", handle());
  write("b.md", "two", handle());
  const std::string whole = ledger_text();
  Sha256Pieces hash;
  hash.update(whole.data(), whole.size());
  const std::string digest = hash.hex_digest();
  Store reader(store_root());
  {
    const Store::Hold hold = reader.locked_if_present();
    EXPECT_EQ(StoreReads(reader).digest_as_read(hold), std::nullopt);
  }
  const auto read_then_look = [&] {
    reader.verify(VerifyArgs{.against_pins = false});
    const StoreReads::ReadCounts before = StoreReads(reader).read_counts();
    const Store::Hold hold = reader.locked_if_present();
    const std::optional<std::string> as_read = StoreReads(reader).digest_as_read(hold);
    EXPECT_EQ(StoreReads(reader).read_counts().lines, before.lines);
    EXPECT_EQ(StoreReads(reader).read_counts().rebuilds, before.rebuilds);
    return as_read;
  };
  EXPECT_EQ(read_then_look(), digest);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a row written by another handle", [&] { write("c.md", "three", handle()); }},
      {"the last row cut off",
       [&] {
         std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc)
             << whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1);
       }},
      {"a cut-off line after the last",
       [&] { std::ofstream(store_root() / "ledger.jsonl", std::ios::app) << "{\"seq\""; }},
  };
  for (const auto& [what, make] : changes) {
    SCOPED_TRACE(what);
    std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole;
    ASSERT_EQ(read_then_look(), digest);
    make();
    const Store::Hold hold = reader.locked_if_present();
    EXPECT_EQ(StoreReads(reader).digest_as_read(hold), std::nullopt);
  }
  // A verify that read a cut-off last line gives none, the ledger unchanged since.
  EXPECT_EQ(read_then_look(), std::nullopt);
  // A handle that keeps no digest of its reads has none to give.
  std::ofstream(store_root() / "ledger.jsonl", std::ios::binary | std::ios::trunc) << whole;
  Store thin(store_root());
  thin.core().keep_ledger_digest = false;
  thin.verify(VerifyArgs{.against_pins = false});
  const Store::Hold hold = thin.locked_if_present();
  EXPECT_EQ(StoreReads(thin).digest_as_read(hold), std::nullopt);
}

// Known answers from FIPS 180-2 and the empty string, fed whole and in uneven pieces, and the
// hash used again after a digest.
TEST_F(PublicInterface, ShaPiecesGiveTheKnownDigestsHoweverTheBytesAreCut) {
  const std::string million(1000000, 'a');
  const std::vector<std::pair<std::string, std::string>> known = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  Sha256Pieces hash;
  for (const auto& [bytes, digest] : known) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                    std::size_t{4096}, bytes.size() + 1}) {
      if (piece == 1 && bytes.size() > 1000) continue;
      SCOPED_TRACE(std::to_string(bytes.size()) + " bytes in pieces of " + std::to_string(piece));
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        hash.update(bytes.data() + at, std::min(piece, bytes.size() - at));
      }
      EXPECT_EQ(hash.hex_digest(), digest);
    }
  }
}

}  // namespace
}  // namespace seal::testing
