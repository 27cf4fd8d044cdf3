// The installed program's check of its own files: the list's strict reader, its bytes, the
// walk with the uninstaller's names, the full check's verdicts and the quick key.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/install_check/file_hash.h"
#include "desktop/pelorin_desktop/install_check/file_list.h"
#include "desktop/pelorin_desktop/install_check/folder_files.h"
#include "desktop/pelorin_desktop/install_check/installed_dir.h"
#include "desktop/pelorin_desktop/install_check/own_files_verify.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace own_files;

// Parent folders are made on the way, so a test can name "w/unins000.exe" without preparing "w".
// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before the next check looks at the file. An existing file is replaced whole.
void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// SHA-256 of the three bytes "abc". Entries made with it therefore give size 3, and the fixture
// below fills its files with the same bytes.
const std::string ABC_SHA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The entries go in as raw JSON: the caller supplies the commas, and may pass something that is no
// object at all, such as 3.
std::string list_with(const std::string& entries) { return R"({"format": 1, "files": [)" + entries + "]}"; }

// The path is spliced in without escaping, so a case writes it as JSON text. The C++ literal
// "a\\\\b" is a\\b in the JSON and names the path a\b; the refusal then shows it in quotes with
// the backslash doubled again.
std::string entry(const std::string& path) {
  return R"({"path": ")" + path + R"(", "size": 3, "sha256": ")" + ABC_SHA + R"("})";
}

// The sentence a list is refused with, or "" when it reads.
std::string refusal(const std::string& bytes) {
  // Only Error is caught. Another exception type escapes and fails the test, so bad bytes must end
  // in this one kind of refusal.
  try {
    read_list(bytes);
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::refused);
    return e.what();
  }
  return "";
}

TEST(OwnFilesList, RefusesEachFaultWithItsSentence) {
  const std::string unreadable = "pelorin-files.json is not a list of the app's files this app can read";
  const std::string outside = "pelorin-files.json names a path that is not inside the app folder: ";
  // Each pair is the list's bytes and the sentence expected, with "" for a list that reads. The
  // near misses matter: true and 1.0 do not pass for format 1, a repeated key is refused, and a
  // path is refused even when its ".." comes after a folder name.
  const std::pair<std::string, std::string> cases[] = {
      {list_with(entry("a.txt")), ""},
      {"not json", unreadable},
      {"[]", unreadable},
      {"{\"format\": 1, \"files\": [], \"files\": []}", unreadable},
      {"\xff\xfe", unreadable},
      {R"({"format": 2, "files": []})", unreadable},
      {R"({"format": true, "files": []})", unreadable},
      {R"({"format": 1.0, "files": []})", unreadable},
      {R"({"format": 1, "files": {}})", unreadable},
      {R"({"format": 1})", unreadable},
      {list_with("3"), "pelorin-files.json holds an entry that is not a file"},
      {list_with(entry("../x")), outside + "'../x'"},
      {list_with(entry("a/../../x")), outside + "'a/../../x'"},
      {list_with(entry("/etc/passwd")), outside + "'/etc/passwd'"},
      {list_with(entry("C:x")), outside + "'C:x'"},
      {list_with(entry("a\\\\b")), outside + "'a\\\\b'"},
      {list_with(entry("pelorin-files.json")), outside + "'pelorin-files.json'"},
      {list_with(entry("")), outside + "''"},
      {list_with(entry("a\\nb/..")), outside + "'a\\nb/..'"},
      {list_with(R"({"size": 3, "sha256": ")" + ABC_SHA + "\"}"), outside + "''"},
      {list_with(R"({"path": "a", "size": -1, "sha256": ")" + ABC_SHA + "\"}"),
       "pelorin-files.json gives no size or SHA-256 that can be read for a"},
      {list_with(R"({"path": "a", "size": true, "sha256": ")" + ABC_SHA + "\"}"),
       "pelorin-files.json gives no size or SHA-256 that can be read for a"},
      {list_with(R"({"path": "a", "size": 3.5, "sha256": ")" + ABC_SHA + "\"}"),
       "pelorin-files.json gives no size or SHA-256 that can be read for a"},
      {list_with(R"({"path": "a", "size": 3, "sha256": "ABC"})"),
       "pelorin-files.json gives no size or SHA-256 that can be read for a"},
      {list_with(R"({"path": "a", "size": 3})"), "pelorin-files.json gives no size or SHA-256 that can be read for a"},
      {list_with(entry("a") + "," + entry("b") + "," + entry("a")), "pelorin-files.json names a twice"},
  };
  for (const auto& [bytes, sentence] : cases) EXPECT_EQ(refusal(bytes), sentence) << bytes;
}

TEST(OwnFilesList, WrittenInTheListsExactBytesAndReadBack) {
  TempFolder folder;
  put_file(folder.path() / "a.txt", "abc");
  // The length is given because the first byte is zero: built from the literal alone, the string
  // would end there and be empty.
  put_file(folder.path() / "sub/b.bin", std::string("\x00\x01\x02", 3));
  // An old list is already in place, so writing must replace it without listing it as one of the
  // app's files.
  put_file(folder.path() / "pelorin-files.json", "old");
  // Each path once, sorted, the list's own name skipped (bytes worked out with python3's json).
  const fs::path written = write(folder.path(), {"sub/b.bin", "a.txt", "pelorin-files.json", "a.txt"});
  EXPECT_EQ(written, folder.path() / "pelorin-files.json");
  const std::string bytes = read_file(written);
  EXPECT_EQ(bytes,
            "{\n \"files\": [\n  {\n   \"path\": \"a.txt\",\n   \"sha256\": "
            "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\",\n   \"size\": 3\n  },\n  {\n   "
            "\"path\": \"sub/b.bin\",\n   \"sha256\": "
            "\"ae4b3280e56e2faf83f414a6e3dabe9d5fbe18976544c05fed121accb85b53fc\",\n   \"size\": 3\n  }\n ],\n "
            "\"format\": 1\n}\n");
  const std::vector<ListedFile> listed = read_list(bytes);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].path, "sub/b.bin");
  // Two listed files plus the list itself make 3.
  EXPECT_EQ(verify(folder.path()), Status::green("the app's 3 files match the app's list"));
  // A path that is no plain file is not listed.
  EXPECT_THROW(build(folder.path(), {"nothing-here"}), std::exception);
}

TEST(OwnFilesHash, ReadsAFileOfSeveralBlocks) {
  TempFolder folder;
  // Two full blocks and a shorter last one, so the hash has to carry over from read to read and
  // stop at the true end of a partial block.
  std::string big(HASH_BLOCK * 2 + HASH_BLOCK / 2 + 17, '\0');
  // The pattern repeats every 251 bytes, which does not divide the block size, so the blocks
  // differ and one skipped, repeated or swapped would change the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + 3) % 251);
  put_file(folder.path() / "big", big);
  // python3: hashlib.sha256(bytes((i*7+3)%251 for i in range(2621457))).hexdigest()
  EXPECT_EQ(sha256(folder.path() / "big"), "a9c05d94d12b193c0ea1fa9a2f80ef362b9a360e46ae2bef683e6dc7f9fb4ddb");
  EXPECT_THROW(sha256(folder.path() / "none"), std::system_error);
}

TEST(OwnFilesWalk, LeavesOutTheListAndTheUninstallersNamesAtTheTopOnly) {
  TempFolder folder;
  // Left out at the top are "unins", exactly three digits and exe, dat or msg, in upper or lower
  // case. Two digits, four digits or letters make an ordinary file, and so does either reserved
  // name inside "w".
  for (const char* name : {"pelorin", "unins000.exe", "UNINS123.Dat", "unins001.msg", "unins01.exe", "unins0000.exe",
                           "uninsabc.exe", "pelorin-files.json", "w/unins000.exe", "w/pelorin-files.json"}) {
    put_file(folder.path() / name, "x");
  }
  // The link is expected under its own name, beside the file it points to.
  fs::create_symlink("pelorin", folder.path() / "link");
  EXPECT_EQ(present(folder.path()),
            (std::vector<std::string>{"link", "pelorin", "unins0000.exe", "unins01.exe", "uninsabc.exe",
                                      "w/pelorin-files.json", "w/unins000.exe"}));
}

// Each test starts from a fresh folder of three files and a list that matches them, then disturbs
// it and asks for the verdict again.
class OwnFilesVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"pelorin", "seal", "pelorin-witness/pelorin-witness"}) put_file(at(name), "abc");
    // The list is taken from the folder as it stands, so the files must be written first.
    write(folder.path(), present(folder.path()));
  }
  fs::path at(const std::string& rel) const { return folder.path() / rel; }
  Status verdict() const { return verify(folder.path()); }
  TempFolder folder;
};

TEST_F(OwnFilesVerify, AnExactFolderIsGreenCountingTheList) {
  // Three files from the set-up plus the list.
  EXPECT_EQ(verdict(), Status::green("the app's 4 files match the app's list"));
  // The uninstaller's files at the top are never called added.
  put_file(at("unins000.exe"), "u");
  EXPECT_EQ(verdict().state(), State::GREEN);
}

TEST_F(OwnFilesVerify, NamesWhatChangedWentOrWasAdded) {
  const std::string changed(CHANGED);
  // Same size, other bytes: read and called changed.
  put_file(at("seal"), "abd");
  EXPECT_EQ(verdict(), Status::red(changed + "changed seal"));
  // Putting the listed bytes back clears the change, so the next verdict speaks of added files
  // alone.
  put_file(at("seal"), "abc");
  // Seven added files: five named and the rest counted; inside a subfolder the uninstaller's
  // name is a file like any other.
  for (const char* name : {"a1", "a2", "a3", "a4", "a5", "a6", "pelorin-witness/unins000.exe"}) put_file(at(name), "x");
  // The two left to the count are a6 and pelorin-witness/unins000.exe, last in sorted order.
  EXPECT_EQ(verdict(), Status::red(changed + "added a1, a2, a3, a4, a5 and 2 more"));
  // Changed, missing and added together, in that order.
  put_file(at("pelorin"), "longer");
  fs::remove(at("pelorin-witness/pelorin-witness"));
  EXPECT_EQ(verdict(),
            Status::red(changed + "changed pelorin; missing pelorin-witness/pelorin-witness; added a1, a2, a3, a4, a5 "
                                  "and 2 more"));
}

TEST_F(OwnFilesVerify, ALinkInAFilesPlaceIsAChange) {
  fs::remove(at("seal"));
  put_file(at("elsewhere"), "abc");
  // The link leads to the very bytes listed for seal, so a check that followed it would find a
  // match. The change has to be seen in the link itself.
  fs::create_symlink(at("elsewhere"), at("seal"));
  const Status status = verdict();
  EXPECT_EQ(status, Status::red(std::string(CHANGED) + "changed seal; added elsewhere"));
}

TEST_F(OwnFilesVerify, AMissingOrWrongListIsRedAndAnUnreadableOneAmber) {
  const std::string changed(CHANGED);
  put_file(at("pelorin-files.json"), R"({"format": 2, "files": []})");
  EXPECT_EQ(verdict(), Status::red(changed + "pelorin-files.json is not a list of the app's files this app can read"));
  put_file(at("pelorin-files.json"), list_with(entry("../x")));
  EXPECT_EQ(verdict(),
            Status::red(changed + "pelorin-files.json names a path that is not inside the app folder: '../x'"));
  fs::remove(at("pelorin-files.json"));
  EXPECT_EQ(verdict(), Status::red(changed + "missing pelorin-files.json, the list of the app's own files"));
  // A folder under the list's name exists but cannot be read as a file, which separates "cannot be
  // read" from "missing".
  fs::create_directory(at("pelorin-files.json"));
  const Status unreadable = verdict();
  EXPECT_EQ(unreadable.state(), State::AMBER);
  // Only the opening is compared, because the rest of the sentence carries the cause of the
  // failure.
  EXPECT_TRUE(unreadable.reason().starts_with("could not check: the list of the app's own files cannot be read: "))
      << unreadable.reason();
  // A folder that is not there cannot be walked: never green.
  fs::remove(at("pelorin-files.json"));
  EXPECT_THROW(verify(""), Error);
}

TEST_F(OwnFilesVerify, TheQuickKeyMovesWithAnyFilesSizeOrTimeAndWithTheList) {
  const QuickKey before = quick_key(folder.path());
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before.back().path, "pelorin-files.json");
  // An untouched folder must give an equal key twice, otherwise the differences below would prove
  // nothing.
  EXPECT_EQ(quick_key(folder.path()), before);
  // The key is taken anew just before each change, so every case is measured against what the last
  // one left behind, not against the first key.
  const auto touched = [&](const fs::path& path, auto change) {
    const QuickKey was = quick_key(folder.path());
    change(path);
    return quick_key(folder.path()) != was;
  };
  EXPECT_TRUE(touched(at("seal"), [](const fs::path& p) { put_file(p, "abcd"); }));
  // Only the time moves here, and backwards: an older time counts as a difference as much as a
  // newer one.
  EXPECT_TRUE(touched(
      at("seal"), [](const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1)); }));
  // "{}" is no list the reader accepts, yet the key is still made.
  EXPECT_TRUE(touched(at("pelorin-files.json"), [](const fs::path& p) { put_file(p, "{}"); }));
  // Even an empty file moves the key.
  EXPECT_TRUE(touched(at("new"), [](const fs::path& p) { put_file(p, ""); }));
}

TEST(OwnFilesPlace, TheBuildsMarkerSaysARunFromSource) {
  TempFolder folder;
  put_file(folder.path() / "pelorin", "");
  EXPECT_EQ(installed_dir(folder.path() / "pelorin").from_source, false);
  EXPECT_EQ(installed_dir(folder.path() / "pelorin").folder, folder.path());
  // The marker is empty, so its presence beside the program is what decides.
  put_file(folder.path() / std::string(SOURCE_MARK), "");
  EXPECT_EQ(installed_dir(folder.path() / "pelorin").from_source, true);
  // With no program path there is no folder to name, and verify refuses an empty folder by
  // throwing.
  EXPECT_TRUE(installed_dir(std::nullopt).folder.empty());
}

}  // namespace
}  // namespace desktop::testing
