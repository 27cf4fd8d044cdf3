// Making a backup of a real engine folder into a real backup folder: the layout and the
// vouching row, the newest point confirmed or taken up, the scheduled run, health and due, the
// manifest reader, the prune's set-aside and deletions, and power cuts at every step.
#include "desktop/pelorin_desktop/backup/backup_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "backup_folder_fixture.h"
#include "desktop/pelorin_desktop/backup/backup_error.h"
#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/backup_log.h"
#include "desktop/pelorin_desktop/backup/backup_note.h"
#include "desktop/pelorin_desktop/backup/backup_point.h"
#include "desktop/pelorin_desktop/backup/backup_seam.h"
#include "desktop/pelorin_desktop/backup/backup_settings.h"
#include "desktop/pelorin_desktop/backup/prune.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/seal_now/seal_now.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "desktop/pelorin_desktop/text/json_read.h"
#include "desktop/pelorin_desktop/walk/file_digest.h"
#include "desktop/pelorin_desktop/watch/seal_pass.h"
#include "engine_folder_fixture.h"
#include "program_run.h"
#include "seal/platform/power_cut.h"

namespace desktop::backup {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::minutes;
using testing::EngineFolderTest;

// Runs f and hands back the text of the Error it throws, or "" when it throws nothing. The callers
// compare against a non-empty text, so a refusal that never came fails there too. An exception of
// another type is not caught and fails the test by itself.
template <class F>
std::string refusal_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(BackupManifest, NamesOrderAndTheReadersRefusals) {
  EXPECT_EQ(manifest_name(42), "0000000042.json");
  EXPECT_EQ(manifest_name(12345678901), "12345678901.json");
  // Names are padded to ten digits, so plain text order holds only up to 9999999999. The next
  // point has eleven digits and would sort first as text ('1' before '9'), which is why the order
  // is asked of manifest_before.
  EXPECT_TRUE(manifest_before("9999999999.json", "10000000000.json"));
  EXPECT_TRUE(manifest_before("0000000041.json", "0000000042.json"));
  EXPECT_EQ(point_words("0000000042.json"), "42");
  EXPECT_EQ(point_words("0000000000.json"), "0");

  const std::string sha(64, 'a');
  // One well-formed file entry; it is used only for the manifest that must be accepted at the end.
  const std::string entry = R"({"path":"a","sha256":")" + sha + R"(","size":1})";
  struct Case {
    std::string name;
    std::string bytes;
    std::string refusal;
  };
  // Rows go from the name to the JSON, then the point, then the entries, and each breaks one rule.
  // The point must be a JSON integer, so true and 42.0 are refused, and it must give back the very
  // name: 42.json fails since point 42 is written 0000000042.json. An entry needs a lowercase hex
  // digest and a size that is not negative.
  const std::vector<Case> cases = {
      {"a/0000000042.json", "{}", "'a/0000000042.json' is not a manifest name"},
      {"a\\b.json", "{}", "'a\\b.json' is not a manifest name"},
      {"0000000042.txt", "{}", "'0000000042.txt' is not a manifest name"},
      {"0000000042.json", "{", "manifest 0000000042.json is not readable JSON: "},
      {"0000000042.json", R"({"point":42})", "manifest 0000000042.json has no list of files"},
      {"0000000042.json", R"({"files":{},"point":42})", "manifest 0000000042.json has no list of files"},
      {"0000000042.json", R"({"files":[],"point":41})",
       "manifest 0000000042.json does not carry the point its name says"},
      {"0000000042.json", R"({"files":[],"point":true})",
       "manifest 0000000042.json does not carry the point its name says"},
      {"0000000042.json", R"({"files":[],"point":42.0})",
       "manifest 0000000042.json does not carry the point its name says"},
      {"42.json", R"({"files":[],"point":42})", "manifest 42.json does not carry the point its name says"},
      {"0000000042.json", R"({"files":[],"point":42,"store":{}})",
       "manifest 0000000042.json: field store is not a list"},
      {"0000000042.json", R"({"files":[{"path":"a","sha256":")" + std::string(64, 'A') + R"(","size":1}],"point":42})",
       "manifest 0000000042.json has a file entry that is not path, size and sha256"},
      {"0000000042.json", R"({"files":[],"point":42,"store":[{"path":"a","size":1}]})",
       "manifest 0000000042.json has a file entry that is not path, size and sha256"},
      {"0000000042.json", R"({"files":[{"path":"a","sha256":")" + sha + R"(","size":-1}],"point":42})",
       "manifest 0000000042.json has a file entry that is not path, size and sha256"},
  };
  for (const Case& c : cases) {
    const std::string said = refusal_of([&] { manifest_of(c.name, c.bytes); });
    // Only the start is compared, because the unreadable-JSON refusal goes on with the parser's
    // own words after the colon. The other rows give their refusal in full.
    EXPECT_TRUE(said.starts_with(c.refusal)) << c.name << " " << c.bytes << ": " << said;
  }
  const std::string good = R"({"files":[)" + entry + R"(],"point":12345678901})";
  const Manifest m = manifest_of("12345678901.json", good);
  // The digest is taken over the bytes as given, not over the parsed data, so it can be matched
  // with the one a ledger row carries.
  EXPECT_EQ(m.digest, sha256_text(good));
  EXPECT_EQ(entries_of(m.data, "files"), (std::vector<Entry>{{"a", sha, 1}}));
  // This manifest reads well but has no store list, so it can be listed and checked and still not
  // be restored from.
  EXPECT_FALSE(restorable(m.data));
}

// Feeds hand-written ledger lines to the two readers of the record: chained_rows, which tells the
// digests that are vouched for, and last_backed_up_of, which tells when the last good backup was.
TEST(BackupLog, RowsVouchAndDateTheBackup) {
  const std::string d1(64, '1'), d2(64, '2');
  const auto row = [](const std::string& fields) { return "{" + fields + "}\n"; };
  // Only the first row counts. The second is by another writer, the third is on another path, and
  // the fourth is a prune's row with no backup digest. The last three carry later times, so if one
  // slipped through, the date below would move from 1 March to 2 or 3 March.
  const LedgerRows rows = ledger_rows(
      row(R"("by":"backup","path":"backups.jsonl","backup":")" + d1 + R"(","ts":"2026-03-01T10:00:00.000000Z")") +
      row(R"("by":"agent","path":"backups.jsonl","backup":")" + d2 + R"(","ts":"2026-03-02T10:00:00.000000Z")") +
      row(R"("by":"backup","path":"other.jsonl","backup":")" + d2 + R"(","ts":"2026-03-02T10:00:00.000000Z")") +
      row(R"("by":"backup","path":"backups.jsonl","pruned":[],"ts":"2026-03-03T10:00:00.000000Z")"));
  // A row from before backed_up_at existed is dated by its own ts; rows by others never vouch.
  const auto chained = chained_rows(*rows);
  ASSERT_EQ(chained.size(), 1u);
  EXPECT_TRUE(chained.contains(d1));
  EXPECT_EQ(last_backed_up_of(*rows), read_ts("2026-03-01T10:00:00.000000Z"));

  // When a row has both times, backed_up_at wins: the answer is 10:00:00, not the 10:00:01 at
  // which the row itself was written.
  const LedgerRows newer =
      ledger_rows(std::string(bytes_of(*rows)) +
                  row(R"("by":"backup","path":"backups.jsonl","backup":")" + d1 +
                      R"(","backed_up_at":"2026-03-04T10:00:00.000000Z","ts":"2026-03-04T10:00:01.000000Z")"));
  EXPECT_EQ(last_backed_up_of(*newer), read_ts("2026-03-04T10:00:00.000000Z"));
  // Neither time reads: the earliest there is, so the backup counts as very old.
  const LedgerRows timeless =
      ledger_rows(row(R"("by":"backup","path":"backups.jsonl","backup":")" + d2 + R"(","backed_up_at":"soon")"));
  EXPECT_EQ(last_backed_up_of(*timeless), TimePoint::min());
  // No row at all answers nullopt, which is kept apart from the earliest time above: "never backed
  // up" and "backed up, but no one can tell when" are two different states.
  EXPECT_EQ(last_backed_up_of(*ledger_rows("")), std::nullopt);
}

// Fixture for tests that back up a real engine folder. A test seals text with change(), runs
// back_up() with a time counted from now, and then reads the result from the backup folder, the
// ledger and the state note. The helpers further down imitate a backup stopped midway, or really
// stop one, and check what it left.
class BackupMade : public testing::BackupFolderTest {
 protected:
  // Seals new text for scratch.md, which moves the record on; without a change between two backups
  // the second finds nothing new and writes no manifest.
  void change(const std::string& text) { seal_now(engine(), "scratch.md", text, "person"); }
  nlohmann::json newest_log_row() {
    // The rows stay in a local until the JSON has been taken, since row is only a pointer to one
    // of them. With no row on the log yet, a null JSON value comes back.
    const LedgerRows rows = sealed_rows(engine());
    const LedgerRow* row = newest_row_on(*rows, "backups.jsonl");
    return row ? row->json() : nlohmann::json();
  }
  std::vector<std::string> names() { return Store(backups).manifest_names(); }
  // A manifest of the point as it stands, written without its row (a backup stopped between).
  std::string unvouched_manifest_now(TimePoint made) {
    const Store store(backups);
    Point point = gather_point(engine(), store);
    // Copies go in before the manifest that names them, so what is left behind is a complete point
    // lacking only its row in the ledger.
    for (auto& [sha, bytes] : point.missing) store.put_blob(sha, bytes);
    // A point's number is the size of its head, the same tie the first-backup test checks on a
    // manifest made by back_up().
    const auto number = static_cast<std::uint64_t>(point.head.size());
    // Carries the same fields in the same canonical form as a real manifest. That matters where
    // back_up() is expected to recognise it as the present point and take it up instead of writing
    // another.
    write_whole(store.manifest_path(manifest_name(number)), canonical({{"files", entries_json(point.files)},
                                                                       {"head", point.head_json()},
                                                                       {"made", ts_text(made)},
                                                                       {"point", number},
                                                                       {"store", entries_json(point.store)},
                                                                       {"v", 1}}));
    return manifest_name(number);
  }

  // What must hold whatever moment a backup was stopped at: every manifest under its own name
  // reads whole, every one the record vouches for has every copy, and no copy is half written.
  void expect_whole_after_stop(const std::string& when) {
    const Store store(backups);
    // The digests the ledger vouches for now, read afresh after the stop, since the stopped run
    // may or may not have got as far as its row.
    const auto vouched = chained(engine());
    for (const std::string& name : store.manifest_names()) {
      Manifest m;
      ASSERT_NO_THROW(m = store.read_manifest(name)) << when;
      // A stop between the manifest and its row is allowed and leaves an unvouched manifest, so
      // nothing is asked of its copies here.
      if (!vouched.contains(m.digest)) continue;
      // The rebuilt files are thrown away; the calls are made because rebuild throws when it
      // cannot put a list together from its copies.
      EXPECT_NO_THROW(rebuild(store, name, "files")) << when;
      EXPECT_NO_THROW(rebuild(store, name, "store")) << when;
    }
    // The one complaint verify may raise after a stop is an unvouched manifest. A changed or
    // missing copy gives other words and fails here.
    for (const std::string& problem : verify(engine()))
      EXPECT_TRUE(problem.ends_with("is not in the chain, so it is not trusted")) << when << ": " << problem;
  }

  // Backs up in a process killed after the n-th change the file layer makes, at moments spread
  // through the whole run, until one runs to its end; what each stop leaves is checked.
  void back_up_killed_anywhere() {
    const testing::TempFolder home;
    // The kill moments grow as Fibonacci numbers: 1, 2, 3, 5, 8, 13 and so on, close together at
    // the start and wider later. The pair on the right is built from the old values before tie
    // assigns, so neither variable is read after it was changed.
    for (long at = 1, before = 1;; std::tie(at, before) = std::pair(at + before, at)) {
      // Each round needs something new to back up, or the run would only confirm the last point
      // and pass through far fewer writes.
      change("run " + std::to_string(at) + "\n");
      const ChildResult run = testing::run_program(
          DESKTOP_TEST_HELPER, {"back-up", root.string(), "--kill-at-write", std::to_string(at)}, home.path());
      // Runs before the check, so that what the killed process left in the engine folder is
      // finished or cleared first and the ledger can be read.
      seal_changes(engine());
      expect_whole_after_stop("killed at write " + std::to_string(at));
      // Exit code 0 means the run ended before reaching write number at, so every later moment
      // would be past its end as well.
      if (run.exit_code == 0) break;
      // Stops a run that never succeeds from looping for ever. The steps pass the bound at 121393,
      // the 25th run. The assert leaves only this helper; the calling test goes on.
      ASSERT_LT(at, 100000) << run.out << run.err;
    }
  }

  // Taken once per test and handed to every call, so ages are exact offsets and a written time can
  // be compared with ts_text(now) without waiting on the real clock.
  TimePoint now = std::chrono::system_clock::now();
};

TEST_F(BackupMade, AFirstBackupLaysOutCopiesAndAManifestTheRecordVouchesFor) {
  change("first words\n");
  const BackupResult made = back_up(engine(), now);
  ASSERT_TRUE(made.ok) << made.error;
  ASSERT_TRUE(made.made);
  EXPECT_EQ(names(), std::vector<std::string>{*made.made});
  struct stat folder {};
  ASSERT_EQ(::stat(backups.c_str(), &folder), 0);
  // The backup folder holds copies of everything in the record, so it must be open to its owner
  // alone.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // The manifest's bytes are its own canonical form, and the row names their SHA-256.
  const std::string bytes = read_at(backups / "manifests" / *made.made);
  const nlohmann::json manifest = strict_json(bytes);
  EXPECT_EQ(canonical(manifest), bytes);
  EXPECT_EQ(manifest_name(manifest["point"].get<std::uint64_t>()), *made.made);
  EXPECT_EQ(manifest["v"], 1);
  EXPECT_EQ(manifest["made"], ts_text(now));
  EXPECT_EQ(manifest["head"]["size"], manifest["point"]);
  const nlohmann::json row = newest_log_row();
  EXPECT_EQ(row["by"], "backup");
  EXPECT_EQ(row["backup"], sha256_text(bytes));
  EXPECT_EQ(row["backed_up_at"], ts_text(now));
  const std::size_t files = manifest["files"].size();
  EXPECT_EQ(row["note"], "backed up " + std::to_string(files) + " files at point " +
                             std::to_string(manifest["point"].get<std::uint64_t>()));
  // The log holds one line after the first backup. Its closing newline is cut off, and the rest
  // must parse as a single JSON value, so a second line would fail here.
  const std::string log = read_at(root / "backups.jsonl");
  EXPECT_EQ(strict_json(log.substr(0, log.size() - 1)), (nlohmann::json{{"event", "backup"},
                                                                        {"files", files},
                                                                        {"manifest", *made.made},
                                                                        {"point", manifest["point"]},
                                                                        {"sha256", sha256_text(bytes)},
                                                                        {"ts", ts_text(now)}}));

  // Every copy under blobs/<first two>/<sha256> holds its bytes; the engine file's copy is its
  // sealed bytes; the log itself, the lock and the old versions are left out.
  bool scratch = false;
  for (const char* part : {"files", "store"})
    for (const nlohmann::json& e : manifest[part]) {
      const std::string sha = e["sha256"];
      EXPECT_EQ(sha256_text(read_at(backups / "blobs" / sha.substr(0, 2) / sha)), sha);
      const std::string path = e["path"];
      EXPECT_NE(path, "backups.jsonl");
      EXPECT_NE(path, "notes/backups.jsonl");
      EXPECT_NE(path, "ledger.lock");
      EXPECT_FALSE(path.starts_with("versions/"));
      if (path == "scratch.md") {
        scratch = true;
        EXPECT_EQ(read_at(backups / "blobs" / sha.substr(0, 2) / sha), "first words\n");
      }
    }
  EXPECT_TRUE(scratch);
  EXPECT_EQ(made.state["last_ok"], ts_text(now));
  EXPECT_TRUE(made.state["last_failed"].is_null());
  EXPECT_EQ(made.state["use"], Store(backups).use());
  EXPECT_EQ(standing(engine())["last_ok"], ts_text(now));
  EXPECT_EQ(health(engine(), now + minutes(1)), (std::pair<std::string, std::string>{"green", ""}));
  EXPECT_TRUE(verify(engine()).empty());
}

// Walks one engine folder through a day of scheduled runs: one that is too early, one that finds
// nothing new and one that writes a new point.
TEST_F(BackupMade, NothingNewIsCheckedAndTheScheduledRunSaysWhatItDid) {
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  // One hour after a backup the answer depends on the flag alone: not due without it, due with it.
  EXPECT_FALSE(due(engine(), false, now + hours(1)));
  EXPECT_TRUE(due(engine(), true, now + hours(1)));
  EXPECT_EQ(run_scheduled(engine(), now + hours(1)).line, NOT_DUE);

  // Only the backup log grew: a "backup-checked" line, no new manifest.
  const ScheduledBackup checked = run_scheduled(engine(), now + hours(12));
  EXPECT_TRUE(checked.ok);
  EXPECT_FALSE(checked.made);
  EXPECT_EQ(checked.line, "backed up; nothing changed since the last point");
  EXPECT_EQ(names().size(), 1u);
  const nlohmann::json row = newest_log_row();
  const std::string point = point_words(names().front());
  EXPECT_EQ(row["note"], "checked the backup of point " + point + ": nothing changed since");
  // A check that finds nothing new still moves the time of the last good backup on, so an engine
  // folder nobody changes does not turn late.
  EXPECT_EQ(row["backed_up_at"], ts_text(now + hours(12)));

  change("b\n");
  // Thirteen hours after the check, not after the first backup, since the check counts as the last
  // good one.
  const ScheduledBackup again = run_scheduled(engine(), now + hours(25));
  EXPECT_TRUE(again.made);
  ASSERT_EQ(names().size(), 2u);
  EXPECT_EQ(again.line, "backed up point " + point_words(names().back()));
}

TEST_F(BackupMade, AnUnvouchedNewestIsTakenUpOnlyWhileItIsExactlyThePoint) {
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  change("b\n");
  const std::string left = unvouched_manifest_now(now);
  const std::string digest = sha256_text(read_at(backups / "manifests" / left));
  // Makes sure of the starting point: the manifest is in the folder and the record knows nothing
  // of it.
  EXPECT_FALSE(chained(engine()).contains(digest));
  // Runs a minute after the time written in the manifest left behind, so a different "made" does
  // not keep it from being the same point. No manifest is written, hence made stays empty; only
  // the missing row is added, with the digest of the bytes already there.
  const BackupResult taken = back_up(engine(), now + minutes(1));
  ASSERT_TRUE(taken.ok) << taken.error;
  EXPECT_FALSE(taken.made);
  EXPECT_EQ(newest_log_row()["backup"], digest);
  EXPECT_EQ(newest_log_row()["note"], "sealed the backup of point " + point_words(left));
  EXPECT_TRUE(chained(engine()).contains(digest));

  // One left behind and then a new seal: a new manifest, and the old one set aside by the prune.
  change("c\n");
  const std::string stale = unvouched_manifest_now(now);
  // This seal moves the record past the manifest just left, so it no longer matches the present
  // point. It is then neither taken up nor the newest, and the prune that back_up() runs may move
  // it away.
  change("d\n");
  const BackupResult fresh = back_up(engine(), now + minutes(2));
  ASSERT_TRUE(fresh.ok) << fresh.error;
  ASSERT_TRUE(fresh.made);
  EXPECT_NE(*fresh.made, stale);
  EXPECT_EQ(fresh.pruned,
            "Set aside 1 backup point the record does not vouch for, into quarantine/ in the backup "
            "folder: " +
                stale + ".");
  EXPECT_TRUE(fs::exists(backups / "quarantine" / stale));
  EXPECT_FALSE(fs::exists(backups / "manifests" / stale));
  const nlohmann::json row = newest_log_row();
  // Setting aside is not dropping: the list of pruned points stays empty and the note alone tells
  // what was moved.
  EXPECT_EQ(row["pruned"], nlohmann::json::array());
  EXPECT_EQ(row["note"], *fresh.pruned);

  // A second set-aside of the same name lands beside the first, never over it.
  fs::copy_file(backups / "quarantine" / stale, backups / "manifests" / stale);
  const std::optional<std::string> line = prune(engine(), read_settings(engine()), now + minutes(3));
  ASSERT_TRUE(line);
  // Cuts the five characters of ".json" and puts a counter in, so 0000000042.json would become
  // 0000000042.2.json.
  const std::string second = stale.substr(0, stale.size() - 5) + ".2.json";
  EXPECT_TRUE(fs::exists(backups / "quarantine" / second));
  EXPECT_TRUE(fs::exists(backups / "quarantine" / stale));
}

TEST_F(BackupMade, PointsAndVerifyTellTrustedUnreadableAndDamagedApart) {
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  const std::string vouched = names().back();
  change("b\n");
  const std::string left = unvouched_manifest_now(now);
  // Number 1 lies below the points made from the real record, so this broken manifest must come
  // last in the newest-first list. It still gets a row, with its problem, instead of stopping the
  // listing.
  put_at(backups / "manifests" / "0000000001.json", "{");
  const std::vector<PointRow> rows = points(engine());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, left);
  EXPECT_FALSE(rows[0].trusted);
  EXPECT_EQ(rows[0].problem, "not in the chain, so it is not trusted");
  EXPECT_EQ(rows[1].name, vouched);
  EXPECT_TRUE(rows[1].trusted);
  EXPECT_EQ(rows[1].problem, "");
  EXPECT_EQ(rows[1].made, ts_text(now));
  // The time shown to a person depends on the day of the run, so only its shape is checked, as in
  // "Mar 1, 2026, 9:05 AM".
  EXPECT_TRUE(
      std::regex_match(rows[1].when, std::regex("[A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4}, [0-9]{1,2}:[0-9]{2} [AP]M")))
      << rows[1].when;
  EXPECT_EQ(rows[1].files, strict_json(read_at(backups / "manifests" / vouched))["files"].size());
  EXPECT_EQ(rows[2].name, "0000000001.json");
  EXPECT_FALSE(rows[2].trusted);
  EXPECT_TRUE(rows[2].problem.starts_with("manifest 0000000001.json is not readable JSON: ")) << rows[2].problem;

  // A copy changed on disk and one taken away.
  const std::string changed = sha256_text("a\n");
  // The new bytes are as long as the old ones, two each, so a look at the size would miss the
  // change; only hashing the copy finds it.
  put_at(backups / "blobs" / changed.substr(0, 2) / changed, "A\n");
  const std::string gone = sha256_text("b\n");
  fs::remove(backups / "blobs" / gone.substr(0, 2) / gone);
  const std::vector<std::string> problems = verify(engine());
  const auto has = [&](const std::string& p) {
    return std::find(problems.begin(), problems.end(), p) != problems.end();
  };
  // A changed copy is named by the first 16 characters of its digest, while a missing one is named
  // by the manifest and the path that need it.
  EXPECT_TRUE(has("blob " + changed.substr(0, 16) + " does not match its name: its bytes were changed"));
  EXPECT_TRUE(has("manifest " + left + ": the copy of scratch.md is missing"));
  EXPECT_TRUE(has("manifest " + left + " is not in the chain, so it is not trusted"));
  EXPECT_TRUE(problems.front().starts_with("manifest 0000000001.json cannot be read: ")) << problems.front();
}

TEST_F(BackupMade, ALinkInTheSealedStoreStopsTheBackupBeforeItWritesAnything) {
  change("a\n");
  // Kept to show at the end that neither refused backup added a row to the ledger.
  const std::size_t before = read_at(root / "sealed" / "ledger.jsonl").size();
  fs::create_symlink("/etc/hostname", root / "sealed" / "notes" / "planted.md");
  BackupResult made = back_up(engine(), now);
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.error, "sealed/notes/planted.md is a link, and a link is not followed");
  fs::remove(root / "sealed" / "notes" / "planted.md");
  // A link to a folder is tried as well, since a walk could step through it and copy files from
  // outside the sealed store.
  fs::create_directory_symlink(backups.parent_path(), root / "sealed" / "notes" / "away");
  made = back_up(engine(), now);
  EXPECT_EQ(made.error, "sealed/notes/away is a link, and a link is not followed");
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_EQ(read_at(root / "sealed" / "ledger.jsonl").size(), before);
  // The refusal is still noted in the engine's own state, which is how health can tell of it
  // later, though the backup folder was never created.
  EXPECT_EQ(read_state(engine())["reason"], made.error);
}

TEST_F(BackupMade, HealthAndDueReadTheRecordsTimesAndTheNotesFailure) {
  const auto amber = [](const std::string& why) { return std::pair<std::string, std::string>{"amber", why}; };
  EXPECT_EQ(health(engine(), now), amber("no backup has been made yet"));
  record_failure(engine(), now, "the disk is full");
  EXPECT_EQ(health(engine(), now), amber("no backup has been made yet; the last try failed: the disk is full"));

  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  // A failure at exactly the time of the last good backup counts as newer.
  record_failure(engine(), now, "");
  EXPECT_EQ(health(engine(), now + minutes(1)), amber("the last backup failed: no reason given"));
  // Age outranks the failure recorded above: after 25 hours the message is about lateness, and
  // after 8 days it changes to the stronger one about 7 days.
  EXPECT_TRUE(health(engine(), now + hours(25)).second.starts_with("the backup is late: the last good backup was "));
  EXPECT_TRUE(health(engine(), now + hours(24 * 8)).second.starts_with("no backup in more than 7 days (the last good"));

  // A backup dated 10 minutes ahead of the clock is not believed, and one is due.
  ASSERT_TRUE(back_up(engine(), now + minutes(10)).ok);
  EXPECT_EQ(health(engine(), now), amber(std::string(CLOCK_AHEAD)));
  EXPECT_TRUE(due(engine(), false, now));
  EXPECT_FALSE(due(engine(), false, now + minutes(6)));
  EXPECT_EQ(status_problems(engine(), now).amber.front(), CLOCK_AHEAD);

  // Settings that cannot be read stop the backup and turn its health amber.
  put("backup.json", R"({"v": 2})");
  EXPECT_EQ(health(engine(), now + minutes(11)),
            amber("the backup settings cannot be read: backup.json is not version 1 backup settings"));
  const BackupResult refused = back_up(engine(), now + minutes(12));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "backup.json is not version 1 backup settings");
  EXPECT_EQ(read_state(engine())["reason"], refused.error);
}

TEST_F(BackupMade, NoFolderPickedAnswersWithoutRecordingAndNamesTheOldFolder) {
  // Takes away the settings the fixture starts with, so no backup folder is picked.
  fs::remove(root / "backup.json");
  const BackupResult none = back_up(engine(), now);
  EXPECT_EQ(none.error, NOT_PICKED);
  // Having picked no folder is not a failed backup, so no state file may appear, unlike the
  // refusals in the other tests.
  EXPECT_FALSE(fs::exists(root / "backup_state.json"));
  EXPECT_EQ(health(engine(), now).second, NOT_PICKED);
  // A folder named backup inside the engine folder is enough to change the answer.
  fs::create_directories(root / "backup");
  EXPECT_EQ(health(engine(), now).second, LEGACY);
}

TEST_F(BackupMade, ThePruneDropsOnlyRealBlobsAndAStrayInQuarantineKeepsThemAll) {
  change("only in the first point\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  const std::string first = names().front();
  const std::string only_first = sha256_text("only in the first point\n");
  change("second\n");
  ASSERT_TRUE(back_up(engine(), now + minutes(1)).ok);
  // Files of the person's own under blobs/, where a picked folder may already have had them.
  put_at(backups / "blobs" / "notes.txt", "mine");
  put_at(backups / "blobs" / "zz" / std::string(64, 'a'), "mine too");
  put_at(backups / "blobs" / "ab" / "holiday.jpg", "photo");
  // Cannot be read as a manifest, so the prune cannot know which copies it might stand for. It
  // then drops points but deletes no copy.
  put_at(backups / "quarantine" / "stray.txt", "not a manifest");

  // One byte is a limit every backup is over. It is saved, not just passed along, so the prune
  // inside the later back_up() call works with it too.
  save_settings(engine(), std::nullopt, nlohmann::json(1));
  const Settings tiny = read_settings(engine());
  const std::optional<std::string> kept_all = prune(engine(), tiny, now + minutes(2));
  ASSERT_TRUE(kept_all);
  EXPECT_EQ(*kept_all, "Dropped 1 old backup point (" + point_words(first) +
                           "). The newest point, every point from the last 24 hours and one a day for 30 days are "
                           "kept while the limit of 1 bytes allows; the size limit comes first. No copy was deleted, "
                           "since a file in quarantine/ in the backup folder cannot be read as a backup point. It is "
                           "still over the limit: raise the limit or pick a bigger folder.");
  // The first point is only two minutes old, within the 24 hours that are normally kept, and is
  // dropped all the same because the size limit comes first. Its manifest goes while its copy
  // stays.
  EXPECT_EQ(newest_log_row()["pruned"], nlohmann::json::array({first}));
  EXPECT_FALSE(fs::exists(backups / "manifests" / first));
  EXPECT_TRUE(Store(backups).has_blob(only_first));

  // With quarantine/ readable again, the next drop deletes the copies nothing names, and only them.
  fs::remove(backups / "quarantine" / "stray.txt");
  change("third\n");
  // This backup's own prune drops the second point and then deletes the copies that no manifest
  // names, among them the one held back in the earlier drop.
  ASSERT_TRUE(back_up(engine(), now + minutes(3)).ok);
  EXPECT_FALSE(Store(backups).has_blob(only_first));
  EXPECT_EQ(names().size(), 1u);
  EXPECT_EQ(read_at(backups / "blobs" / "notes.txt"), "mine");
  EXPECT_EQ(read_at(backups / "blobs" / "zz" / std::string(64, 'a')), "mine too");
  EXPECT_EQ(read_at(backups / "blobs" / "ab" / "holiday.jpg"), "photo");
  EXPECT_TRUE(verify(engine()).empty());
  // Every point left is one never dropped.
  EXPECT_EQ(*prune(engine(), tiny, now + minutes(4)),
            "The backup is over its limit of 1 bytes, and every point in it is one that is never dropped. It is still "
            "over the limit: raise the limit or pick a bigger folder.");
}

TEST_F(BackupMade, AnUnvouchedNewestIsNeverMovedAndRefusesAPruneThatDrops) {
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  change("b\n");
  // Two vouched points are needed, so that there is an old one the tiny limit would drop and the
  // refusal is really put to the test.
  ASSERT_TRUE(back_up(engine(), now).ok);
  change("c\n");
  const std::string newest = unvouched_manifest_now(now);
  const std::vector<std::string> before = names();
  Settings tiny = read_settings(engine());
  // Changed only in this object and passed straight to prune; the saved settings keep their limit.
  tiny.limit_bytes = 1;
  EXPECT_EQ(refusal_of([&] { prune(engine(), tiny, now); }),
            "the prune was refused: manifest " + newest + " is not in the chain, so it is not trusted");
  // The refusal comes before the first move or deletion, so the same manifests stand and
  // quarantine/ was not even created.
  EXPECT_EQ(names(), before);
  EXPECT_FALSE(fs::exists(backups / "quarantine"));
}

// Fixture for an engine folder in which nothing was sealed. Its backup folder sits beside root and
// not inside it, so TearDown has to remove it separately, should a backup have created it.
class BackupOfNothing : public EngineFolderTest {
 protected:
  void TearDown() override {
    fs::remove_all(backups());
    EngineFolderTest::TearDown();
  }
  fs::path backups() const { return root.parent_path() / (root.filename().string() + "-backups"); }
};

TEST_F(BackupOfNothing, NothingSealedGivesNoManifestAndNoBlob) {
  fs::create_directories(root / "sealed");
  // Opening the stream creates an empty ledger, and the temporary closes it at once: the record
  // exists but has no row.
  std::ofstream(root / "sealed" / "ledger.jsonl");
  std::ofstream(root / "backup.json") << R"({"v": 1, "folder": ")" + backups().string() + "\"}";
  const BackupResult made = back_up(engine(), std::chrono::system_clock::now());
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.error, NOTHING_SEALED);
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_EQ(read_state(engine())["reason"], NOTHING_SEALED);
}

TEST_F(BackupMade, APowerCutAtAnyStepLeavesNoHalfCopyAndNoVouchedManifestMissingOne) {
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  // Cuts at the first change, then the second and so on, with no gaps, until a backup gets through
  // untouched.
  for (int cut = 1;; ++cut) {
    change("step " + std::to_string(cut) + "\n");
    bool was_cut = false;
    {
      // Put in place after change(), so the cut falls in the backup and not in that seal. The
      // block ends its life before the checks, which must read the folders as they are after the
      // cut.
      seal::testing::PowerCutLayer power(cut);
      try {
        back_up(engine(), now);
      } catch (const seal::testing::PowerCut&) {
      }
      was_cut = power.cut();
    }
    // Checked before seal_changes, so the folders are seen just as the cut left them.
    expect_whole_after_stop("cut before change " + std::to_string(cut));
    // A backup that was not cut has run through all its steps, and its result was checked just
    // above, so the loop can end.
    if (!was_cut) break;
    ASSERT_LT(cut, 400) << "the backup never ran to its end";
    // The next pass finishes or clears what a cut seal left, as the program's watcher does.
    seal_changes(engine());
  }
}

TEST_F(BackupMade, AProcessKilledAtAnyMomentLeavesNoHalfCopyAndNoVouchedManifestMissingOne) {
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  back_up_killed_anywhere();
  // And the next backup goes through.
  change("after\n");
  const BackupResult next = back_up(engine(), now);
  EXPECT_TRUE(next.ok) << next.error;
}

TEST_F(BackupMade, AProcessKilledWhileThePruneDeletesNeverTakesACopyAKeptManifestNames) {
  // A limit every backup is over: each one drops the point before it and deletes its copies.
  save_settings(engine(), std::nullopt, nlohmann::json(1));
  change("a\n");
  ASSERT_TRUE(back_up(engine(), now).ok);
  back_up_killed_anywhere();
  // Nothing was changed since the last run, yet the prune still has something to say, as the one
  // point left is over the limit of 1 byte by itself.
  const BackupResult next = back_up(engine(), now);
  EXPECT_TRUE(next.ok) << next.error;
  EXPECT_TRUE(next.pruned.has_value());
}

}  // namespace
}  // namespace desktop::backup
