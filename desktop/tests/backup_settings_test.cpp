// The backup settings and the folder's check: both forms of a path on both kinds of system,
// links into and out of the engine folder, backup.json's reader and exact bytes, the person's
// sealed change of them, and the shared forms (size text, canonical line, whole-file write).
// The expected bytes were worked out with python3's json.dumps.
#include "desktop/pelorin_desktop/backup/backup_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/pelorin_desktop/backup/backup_forms.h"
#include "desktop/pelorin_desktop/backup/target_check.h"
#include "desktop/pelorin_desktop/backup/whole_write.h"
#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/setup/engine_setup.h"
#include "desktop/pelorin_desktop/store/sealed_rows.h"
#include "engine_folder_fixture.h"

namespace desktop::backup {
namespace {

namespace fs = std::filesystem;
using testing::EngineFolderTest;

// Returns the message of the refusal, or an empty string when nothing was refused, so an accepted
// value fails the comparison with a clear difference. Exceptions of other types pass through and
// fail the test.
template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(BackupPathForms, FoldedAndComparedAsEachSystemComparesNames) {
  // Folder and engine are lists because one place can have several forms, such as the path as
  // written and the path with its links resolved.
  struct Case {
    System system;
    std::vector<std::string> folder;
    std::vector<std::string> engine;
    bool inside;
    bool holds;
  };
  const std::vector<Case> cases = {
      // Windows: letter case and the two separators name the same place.
      {System::windows,
       {"C:/Users/Ana/AppData/Local/Pelorin/Backup"},
       {"c:\\users\\ana\\appdata\\local\\pelorin"},
       true,
       false},
      {System::windows, {"c:\\USERS\\ana"}, {"C:\\Users\\Ana\\AppData\\Local\\Pelorin"}, false, true},
      {System::windows, {"C:\\"}, {"C:\\Users\\Ana\\AppData\\Local\\Pelorin"}, false, true},
      {System::windows,
       {"C:\\Users\\Ana\\AppData\\Local\\Pelorin backup"},
       {"C:\\Users\\Ana\\AppData\\Local\\Pelorin"},
       false,
       false},
      // Elsewhere letter case counts, and a name that only begins with the engine's is beside it.
      {System::other, {"/home/ana/.local/share/Pelorin"}, {"/home/ana/.local/share/pelorin"}, false, false},
      {System::other, {"/home/ana/.local/share/pelorin-backup"}, {"/home/ana/.local/share/pelorin"}, false, false},
      {System::other, {"/home/ana/.local/share/pelorin/"}, {"/home/ana/.local/share/pelorin"}, true, false},
      // Any pairing of the forms counts: the folder's resolved form inside the engine's written one.
      {System::other, {"/mnt/b", "/home/ana/.local/share/pelorin/x"}, {"/home/ana/.local/share/pelorin"}, true, false},
      {System::other, {"/mnt/b"}, {"/home/ana/.local/share/pelorin", "/mnt/b/real/pelorin"}, false, true},
  };
  // Both sides are folded first, because forms_inside and forms_hold are given folded forms. A row
  // tests the folding and the comparison together.
  for (const Case& c : cases) {
    std::vector<std::string> folder, engine;
    for (const std::string& f : c.folder) folder.push_back(fold(f, c.system));
    for (const std::string& e : c.engine) engine.push_back(fold(e, c.system));
    EXPECT_EQ(forms_inside(folder, engine, c.system), c.inside) << c.folder.front();
    EXPECT_EQ(forms_hold(folder, engine, c.system), c.holds) << c.folder.front();
  }
  // Windows folding lowers letters beyond ASCII too, turns slashes into backslashes and drops the
  // closing separator.
  EXPECT_EQ(fold("C:/Users/ÅSA/", System::windows), "c:\\users\\åsa");
  // The separator of a root has to stay: without it "c:" would no longer name the top of the
  // drive. The same holds for "/" below.
  EXPECT_EQ(fold("C:\\", System::windows), "c:\\");
  // On macOS letter case is folded as on Windows, but the slash stays the separator.
  EXPECT_EQ(fold("/Users/Ana/", System::macos), "/users/ana");
  EXPECT_EQ(fold("/", System::other), "/");
}

class BackupFolderCheck : public EngineFolderTest {
 protected:
  // A sibling of the engine folder, named after it so that tests with different roots do not meet.
  // Calling it again is harmless, since an existing folder is accepted, and the tests below do so
  // freely.
  fs::path outside() {
    const fs::path made = root.parent_path() / (root.filename().string() + "-outside");
    fs::create_directories(made);
    return made;
  }
  // This folder goes first, while `root` still gives its name, and then the fixture removes its
  // own. remove_all deletes a link itself and not what it leads to, so links into the engine
  // folder are no danger here.
  void TearDown() override {
    fs::remove_all(root.parent_path() / (root.filename().string() + "-outside"));
    EngineFolderTest::TearDown();
  }
};

TEST_F(BackupFolderCheck, LinksIntoAndOutOfTheEngineFolderAreInside) {
  fs::create_directories(root / "memory");
  const fs::path away = outside();
  // A link outside that leads into the engine folder.
  fs::create_directory_symlink(root / "memory", away / "into");
  // A link inside the engine folder that leads out of it, and a folder reached through it.
  fs::create_directory_symlink(away, root / "out");
  // "deeper" does not exist, so the link above it must be resolved without the full path being
  // there. "out/b" leads out of the engine folder when resolved, yet counts as inside because of
  // the way it is written.
  for (const fs::path& given : {away / "into", away / "into" / "deeper", root / "out" / "b"}) {
    EXPECT_TRUE(inside_engine(engine(), given)) << given;
    EXPECT_EQ(refusal([&] { check_target(engine(), given.string(), std::nullopt); }), INSIDE_ENGINE) << given;
  }
  // A link outside that leads to a folder holding the engine folder.
  fs::create_directory_symlink(root.parent_path(), away / "above");
  // Only the resolved form shows this: as written, the link lies beside the engine folder and
  // holds nothing.
  EXPECT_TRUE(holds_engine(engine(), away / "above"));
  EXPECT_EQ(refusal([&] { check_target(engine(), (away / "above").string(), std::nullopt); }), HOLDS_ENGINE);
  // A plain folder next to those links is accepted and returned as given, so the links do not
  // spoil their neighbours.
  EXPECT_EQ(check_target(engine(), (away / "fine").string(), std::nullopt), away / "fine");
}

TEST_F(BackupFolderCheck, SuggestedFolderIsDocumentsPelorinBackupCheckedLikeAnyPick) {
  EXPECT_EQ(refusal([&] { suggested_folder(engine(), std::nullopt); }), NO_DOCUMENTS);
  // A path of blanks counts as no Documents folder, the same as none at all. Otherwise the
  // suggestion would be a relative path starting with a space.
  EXPECT_EQ(refusal([&] { suggested_folder(engine(), fs::path(" ")); }), NO_DOCUMENTS);
  // Documents does not exist at this point, and the next line shows that suggesting a folder
  // inside it does not create it.
  EXPECT_EQ(suggested_folder(engine(), outside() / "Documents"), outside() / "Documents" / "Pelorin backup");
  EXPECT_FALSE(fs::exists(outside() / "Documents"));
  EXPECT_EQ(refusal([&] { suggested_folder(engine(), root / "Documents"); }), INSIDE_ENGINE);
}

TEST_F(BackupFolderCheck, TheFileIsReadLiveAndEachMemberChecked) {
  const std::string folder = (outside() / "b").string();
  struct Case {
    std::string text;
    std::string refusal;
  };
  // JSON true is not taken for 1, and 5.0 is not taken for a whole number. keep_days may be 0
  // while keep_newest and the limit start at 1. A folder in the file must already be a full path:
  // "~" is refused here, though it is expanded when a person enters it.
  const std::vector<Case> refused = {
      {R"({"v": 2})", "backup.json is not version 1 backup settings"},
      {R"({"v": true})", "backup.json is not version 1 backup settings"},
      {R"([1])", "backup.json is not version 1 backup settings"},
      {R"({"v": 1, "limit_bytes": 0})", "backup.json: limit_bytes is not a whole number of at least 1"},
      {R"({"v": 1, "limit_bytes": true})", "backup.json: limit_bytes is not a whole number of at least 1"},
      {R"({"v": 1, "limit_bytes": 5.0})", "backup.json: limit_bytes is not a whole number of at least 1"},
      {R"({"v": 1, "keep_newest": 0})", "backup.json: keep_newest is not a whole number of at least 1"},
      {R"({"v": 1, "keep_days": -1})", "backup.json: keep_days is not a whole number of at least 0"},
      {R"({"v": 1, "folder": "  "})", "backup.json: folder is not a folder path"},
      {R"({"v": 1, "folder": 7})", "backup.json: folder is not a folder path"},
      {R"({"v": 1, "folder": "~/b"})", std::string(NOT_FULL_PATH)},
      {R"({"v": 1, "folder": ")" + root.string() + R"(/x"})", std::string(INSIDE_ENGINE)},
  };
  for (const Case& c : refused) {
    put("backup.json", c.text);
    EXPECT_EQ(refusal([&] { read_settings(engine()); }), c.refusal) << c.text;
  }
  // The comma before the closing brace makes this invalid JSON. Only the start of the message is
  // compared, because the rest comes from the parser.
  put("backup.json", "{\"v\": 1,}");
  EXPECT_TRUE(refusal([&] { read_settings(engine()); }).starts_with("backup.json is not readable JSON: ")) << 1;

  fs::remove(root / "backup.json");
  const Settings none = read_settings(engine());
  // With no file the defaults apply: the folder inside the engine folder, 5 GB, 30 newest, 30
  // days, and a last member of false, which says that no folder was picked.
  EXPECT_EQ(none, (Settings{root / "backup", 5 * GB, 30, 30, false}));

  put("backup.json", R"({"v": 1, "keep_days": 0, "folder": ")" + folder + R"("})");
  // The limit and keep_newest are missing from the file and take their defaults, while the 0 for
  // keep_days is kept as a real value and not mistaken for a missing one.
  EXPECT_EQ(read_settings(engine()), (Settings{folder, 5 * GB, 30, 0, true}));
}

TEST(BackupSettingsBytes, WrittenAsThePythonLayout) {
  const Settings settings{"/home/ana/Sauvegarde é\\x", GB, 30, 0, true};
  EXPECT_EQ(
      settings_bytes(settings),
      "{\n  \"v\": 1,\n  \"limit_bytes\": 1073741824,\n  \"keep_newest\": 30,\n  \"keep_days\": 0,\n  \"folder\": "
      "\"/home/ana/Sauvegarde \\u00e9\\\\x\"\n}\n");
  // The last member is false, so no folder line is written. Writing the default would turn it into
  // a pick the next time the file is read.
  EXPECT_EQ(settings_bytes(Settings{"/ignored", 7, 1, 2, false}),
            "{\n  \"v\": 1,\n  \"limit_bytes\": 7,\n  \"keep_newest\": 1,\n  \"keep_days\": 2\n}\n");
}

class BackupSettingsSaved : public BackupFolderCheck {
 protected:
  // The base goes first, because setup works on the engine folder that the base fixture prepares.
  void SetUp() override {
    BackupFolderCheck::SetUp();
    setup(engine(), {.person = "Ana", .agent = "Bo"});
  }
  nlohmann::json newest_row() {
    // The rows are kept in a local because the row found below is a pointer into them. With no row
    // the result is JSON null, and looking up a member in it gives null, so a missing row fails
    // the comparison without a crash.
    const LedgerRows rows = sealed_rows(engine());
    const LedgerRow* row = newest_row_on(*rows, "backup.json");
    return row ? row->json() : nlohmann::json();
  }
};

TEST_F(BackupSettingsSaved, ALimitAloneThenAFolderAreSealedAsThePersons) {
  // Only the limit is given, so the folder stays at the default and the settings still say that
  // none was picked.
  const Settings limited = save_settings(engine(), std::nullopt, nlohmann::json(2 * GB));
  EXPECT_EQ(limited, (Settings{root / "backup", 2 * GB, 30, 30, false}));
  EXPECT_EQ(read_at(root / "backup.json"), settings_bytes(limited));
  EXPECT_EQ(newest_row()["by"], "person");
  EXPECT_EQ(newest_row()["note"], "changed the backup settings");

  const fs::path home = outside();
  const Settings moved = save_settings(engine(), " ~/Pelorin backup ", std::nullopt, home);
  // The limit saved a moment ago must survive a change of the folder alone: each save starts from
  // the settings on disk and replaces only what it was given.
  EXPECT_EQ(moved, (Settings{home / "Pelorin backup", 2 * GB, 30, 30, true}));
  // Reading the file back gives the same settings, so the path was stored in full, with "~"
  // already expanded.
  EXPECT_EQ(read_settings(engine()), moved);
}

TEST_F(BackupSettingsSaved, ARefusedChangeWritesNothing) {
  // Taken after setup, which may add rows of its own, and compared once at the end over all the
  // refusals together.
  const std::string before = read_at(root / "sealed" / "ledger.jsonl");
  for (const nlohmann::json& limit : {nlohmann::json(0), nlohmann::json(true), nlohmann::json(-5), nlohmann::json("9")})
    EXPECT_EQ(refusal([&] { save_settings(engine(), std::nullopt, limit); }), LIMIT_REFUSED) << limit;
  EXPECT_EQ(refusal([&] { save_settings(engine(), (root / "x").string(), std::nullopt); }), INSIDE_ENGINE);
  // A file there that cannot be read is never written over.
  put("backup.json", R"({"v": 2})");
  // The limit of 10 is valid in itself, so the refusal can come only from the file already there.
  // `put` seals nothing, so the ledger must still equal the copy taken at the start.
  EXPECT_EQ(refusal([&] { save_settings(engine(), std::nullopt, nlohmann::json(10)); }),
            "backup.json is not version 1 backup settings");
  EXPECT_EQ(read_at(root / "backup.json"), R"({"v": 2})");
  EXPECT_EQ(read_at(root / "sealed" / "ledger.jsonl"), before);
}

TEST(BackupForms, SizesForPeople) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {5368709120, "5 GB"}, {1610612736, "1.5 GB"}, {1572864, "1.5 MB"},  {1048576, "1 MB"},
      {2048, "2 KB"},       {1024, "1 KB"},         {1023, "1023 bytes"}, {0, "0 bytes"},
  };
  // Units go in steps of 1024: 1610612736 is 1.5 times 1073741824. A whole number is shown without
  // a decimal part, and 1023 is still given in bytes.
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(BackupForms, CanonicalLineAndTimes) {
  const nlohmann::json manifest = {
      {"v", 1},
      {"point", 42},
      {"made", "2026-01-02T03:04:05.000006Z"},
      {"files", {{{"path", "mémoire/é.md"}, {"sha256", std::string(64, 'a')}, {"size", 3}}}},
      {"head", {{"size", 42}, {"root", std::string(64, 'b')}}}};
  // Keys are sorted at every level, there are no blanks, accented letters stay as they are and one
  // newline ends the line. The bytes must be the same on every run for a digest over them to mean
  // anything.
  EXPECT_EQ(canonical(manifest),
            "{\"files\":[{\"path\":\"mémoire/é.md\",\"sha256\":\"" + std::string(64, 'a') +
                "\",\"size\":3}],\"head\":{\"root\":\"" + std::string(64, 'b') +
                "\",\"size\":42},\"made\":\"2026-01-02T03:04:05.000006Z\",\"point\":42,\"v\":1}\n");
  // Six digits of fraction must survive the trip in both directions; a clock type coarser than
  // microseconds would lose the final 6.
  const std::optional<TimePoint> at = read_ts("2026-01-02T03:04:05.000006Z");
  ASSERT_TRUE(at);
  EXPECT_EQ(ts_text(*at), "2026-01-02T03:04:05.000006Z");
  // The refused texts lack the fraction, lack the closing Z, name a day that does not exist, or
  // are empty. The form is strict, so each time has one spelling.
  for (const char* wrong : {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05.000006", "2026-02-30T03:04:05.000006Z", ""})
    EXPECT_FALSE(read_ts(wrong)) << wrong;
}

TEST_F(BackupFolderCheck, AWholeWriteLeavesOnlyTheTargetAndRefusesALinkThere) {
  const fs::path target = outside() / "deep" / "er" / "file.json";
  // The two folders above the file do not exist yet and are made by the write. The second write
  // then replaces an existing file.
  write_whole(target, "one");
  write_whole(target, "two");
  EXPECT_EQ(read_at(target), "two");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++entries;
  // Exactly one entry shows that no helper file stays behind after either write.
  EXPECT_EQ(entries, 1u);
  put_at(outside() / "elsewhere", "kept");
  fs::create_symlink(outside() / "elsewhere", outside() / "link");
  // The write must fail at a link and not follow it, or the file it leads to would be overwritten.
  // The next line checks that this file still has its old content.
  EXPECT_ANY_THROW(write_whole(outside() / "link", "x"));
  EXPECT_EQ(read_at(outside() / "elsewhere"), "kept");
}

}  // namespace
}  // namespace desktop::backup
