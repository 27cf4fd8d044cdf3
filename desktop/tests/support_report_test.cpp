// The support report: the two logs' lines rebuilt from their safe fields, the reason rule, the
// redaction of the system's own texts, the bounded read of a log's end and the whole report.
#include "desktop/pelorin_desktop/support/support_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "desktop/pelorin_desktop/engine/engine.h"
#include "desktop/pelorin_desktop/support/log_lines.h"
#include "desktop/pelorin_desktop/support/redact.h"
#include "desktop/pelorin_desktop/support/report_fields.h"
#include "desktop/pelorin_desktop/support/support_words.h"
#include "program_run.h"

namespace desktop::testing {
namespace {

namespace fs = std::filesystem;
using support::REASON_HIDDEN;
using support::UNREADABLE;

struct Shown {
  std::string line;
  std::string shown;
};

const std::string X = "2026-12-01T10:00:00.123456Z sealed memory/facts/x.md, row 7, 1 byte, sha256 0123456789abcdef";

TEST(SupportLogLine, ShowsOnlyTheHarmlessFieldsOfEachShape) {
  const std::string note = std::string(support::NOTE);
  const std::vector<Shown> cases{
      {X + ", by agent, added fact x", "2026-12-01T10:00:00.123456Z sealed " + note + ", row 7, 1 byte, by agent"},
      {X + ", by agent\r\n", "2026-12-01T10:00:00.123456Z sealed " + note + ", row 7, 1 byte, by agent"},
      {"2026-12-01T10:00:00Z sealed RESUME.md, row 12, 2048 bytes, sha256 fedcba9876543210, by restore-drill",
       "2026-12-01T10:00:00Z sealed " + note + ", row 12, 2048 bytes, by restore-drill"},
      {"2026-12-01T10:00:00Z sealed a.md, row 0, 5 bytes, sha256 0123456789abcdef, by setup, the first row of the "
       "record started again after it was found empty",
       "2026-12-01T10:00:00Z sealed " + note + ", row 0, 5 bytes, by setup, the first row of a record started again"},
      {"2026-12-01T10:00:00Z sealed a.md, row 0, 5 bytes, sha256 0123456789abcdef, by setup, the first row of the "
       "record started again after it was found wiped; acknowledged: my secret reason",
       "2026-12-01T10:00:00Z sealed " + note + ", row 0, 5 bytes, by setup, the first row of a record started again"},
      {"2026-12-01T10:00:00Z sealed a.md, row 0, 5 bytes, sha256 0123456789abcdef, by setup, the first row of the "
       "record started again after it was found empty and more",
       "2026-12-01T10:00:00Z sealed " + note + ", row 0, 5 bytes, by setup"},
      {"2026-12-01T10:00:00.5Z sealed the removal of memory/facts/y.md, row 9, by person, gone",
       "2026-12-01T10:00:00.5Z sealed the removal of " + note + ", row 9, by person"},
      {"2026-12-01T10:00:00Z set aside the unheaded first row of sealed/ledger.jsonl and its copy to "
       "sealed/aside-20261201, and the record was started again",
       "2026-12-01T10:00:00Z set aside the unheaded first row of the record, and the record was started again"},
      // The unit must agree with the size.
      {X.substr(0, X.find("1 byte")) + "1 bytes, sha256 0123456789abcdef, by agent", std::string(UNREADABLE)},
      {X.substr(0, X.find("1 byte")) + "2 byte, sha256 0123456789abcdef, by agent", std::string(UNREADABLE)},
      // A name that itself reads like the row field makes the line ambiguous.
      {"2026-12-01T10:00:00Z sealed a, row 3, b.md, row 7, 1 byte, sha256 0123456789abcdef, by agent",
       std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed a\tb.md, row 7, 1 byte, sha256 0123456789abcdef, by agent",
       std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed a\xe2\x80\xa8.md, row 7, 1 byte, sha256 0123456789abcdef, by agent",
       std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed a\xc2\x85.md, row 7, 1 byte, sha256 0123456789abcdef, by agent",
       std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed a.md, row 7, 1 byte, sha256 0123456789abcdef, by someone", std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed a.md, row 7, 1 byte, sha256 0123456789ABCDEF, by agent", std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed a.md, row 7, 1 byte, sha256 0123456789abcdef, by agents", std::string(UNREADABLE)},
      {"2026-12-01T10:00:00.1234567Z sealed a.md, row 7, 1 byte, sha256 0123456789abcdef, by agent",
       std::string(UNREADABLE)},
      {"2026-12-01 10:00:00Z sealed a.md, row 7, 1 byte, sha256 0123456789abcdef, by agent", std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z sealed the removal of a.md, row 7, 1 byte, sha256 0123456789abcdef, by agent",
       std::string(UNREADABLE)},
      {"2026-12-01T10:00:00Z set aside the unheaded first row of sealed/ledger.jsonl and its copy to sealed/a, b, "
       "and the record was started again",
       std::string(UNREADABLE)},
      {"free text from an agent: memory/facts/x.md", std::string(UNREADABLE)},
      {"", std::string(UNREADABLE)},
  };
  for (const Shown& c : cases) EXPECT_EQ(support::log_line(c.line), c.shown) << c.line;
}

TEST(SupportLightLine, ShowsEventsAndStatesWithOnlySafeReasons) {
  const std::vector<Shown> cases{
      {R"({"at": "2026-12-01T10:00:00Z", "state": "red", "reason": "changed, and you have not approved it: RESUME.md"})",
       "2026-12-01T10:00:00Z red: " + std::string(REASON_HIDDEN)},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "amber", "reason": "could not check since 10:42"})",
       "2026-12-01T10:00:00Z amber: could not check since: <the rest is not shown>"},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "amber", "reason": "could not check: notes.md is locked"})",
       "2026-12-01T10:00:00Z amber: could not check: <the rest is not shown>"},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "amber", "reason": "your backup is too old: 9 days"})",
       "2026-12-01T10:00:00Z amber: your backup is too old: <the rest is not shown>"},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "green", "reason": "verified"})",
       "2026-12-01T10:00:00Z green: verified"},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "grey", "reason": "the app was closed"})",
       "2026-12-01T10:00:00Z grey: the app was closed"},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "grey", "reason": 3})",
       "2026-12-01T10:00:00Z grey: " + std::string(REASON_HIDDEN)},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "grey"})",
       "2026-12-01T10:00:00Z grey: " + std::string(REASON_HIDDEN)},
      {R"({"at": "2026-12-01T10:00:00Z", "event": "open"})", "2026-12-01T10:00:00Z the app opened"},
      {R"({"at": "2026-12-01T10:00:00Z", "event": "alive"})", "2026-12-01T10:00:00Z the app was still open"},
      {R"({"at": "2026-12-01T10:00:00Z", "event": "closed", "state": "red"})", "2026-12-01T10:00:00Z the app closed"},
      {R"({"at": "2026-12-01T10:00:00Z", "event": "crashed"})", std::string(UNREADABLE)},
      {R"({"at": "2026-12-01T10:00:00.5Z", "state": "green"})", std::string(UNREADABLE)},
      {R"({"at": "RESUME.md", "state": "green"})", std::string(UNREADABLE)},
      {R"({"state": "green"})", std::string(UNREADABLE)},
      {R"({"at": "2026-12-01T10:00:00Z", "state": "purple"})", std::string(UNREADABLE)},
      {R"(["2026-12-01T10:00:00Z", "green"])", std::string(UNREADABLE)},
      {"{\"at\": \"2026-12-01T10:00:00Z\",\t\"state\": \"green\"}", std::string(UNREADABLE)},
      {"not json", std::string(UNREADABLE)},
  };
  for (const Shown& c : cases) EXPECT_EQ(support::light_line(c.line), c.shown) << c.line;
}

TEST(SupportLightLine, TheLightsOwnLineKeepsItsWordAndOnlyASafeReason) {
  const std::vector<Shown> cases{
      {"Green", "Green"},
      {"Green: verified", "Green: verified"},
      {"Red: changed, and you have not approved it: RESUME.md", "Red: " + std::string(REASON_HIDDEN)},
      {"Amber: could not check: the store is locked", "Amber: could not check: <the rest is not shown>"},
      {"Grey: not set up yet", "Grey: not set up yet"},
      {"Grey:not set up yet", std::string(UNREADABLE)},
      {"green: verified", std::string(UNREADABLE)},
      {"Purple", std::string(UNREADABLE)},
      {"", std::string(UNREADABLE)},
  };
  for (const Shown& c : cases) EXPECT_EQ(support::light_line_text(c.line), c.shown) << c.line;
  EXPECT_EQ(support::light_text("amber"), "amber");
  EXPECT_EQ(support::light_text("AMBER"), UNREADABLE);
}

class SupportRedact : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(SupportRedact, HidesPathsNamesKeysAndSecrets) {
  // The engine folder reached through a link, so its resolved path differs from the one given.
  const fs::path real = folder.path() / "Client Acme" / "pelorin";
  fs::create_directories(real);
  const fs::path given = folder.path() / "linked";
  fs::create_directory_symlink(real, given);
  const support::RedactFrom from{given, fs::path("/home/anabel"), {"anabel", "ana.login"}};
  const std::vector<Shown> cases{
      {"at " + given.string() + "/sealed", "at <the engine folder>/sealed"},
      {"at " + real.string() + "/jobs", "at <the engine folder>/jobs"},
      {"LINKED: " +
           [&] {
             std::string upper = given.string();
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
           }(),
       "LINKED: <the engine folder>"},
      {"x\n-----BEGIN OPENSSH PRIVATE KEY-----\nabc", "<hidden> (a private key)"},
      {"-----begin ec private key-----", "<hidden> (a private key)"},
      {"-----BEGIN PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----"},
      {"open Memory/facts/secret plan.md, then", "open memory/<a file>, then"},
      {"C:\\x\\memory\\\\facts\\a.md)", "C:\\x\\memory/<a file>)"},
      {"mymemory/facts/a.md", "mymemory/facts/a.md"},
      {"memory facts", "memory facts"},
      {"C:\\Users\\jdoe\\AppData\\Local", "C:\\Users\\<user>\\AppData\\Local"},
      {"d:/documents and settings/jdoe/x", "d:/documents and settings/<user>/x"},
      {"C:\\Users\\<user>\\x", "C:\\Users\\<user>\\x"},
      {"home=/home/jdoe/bin and (/Users/kim:1) /opt/home/x", "home=/home/<user>/bin and (/Users/<user>:1) /opt/home/x"},
      {"built by AnaBel on host", "built by <user> on host"},
      {"ana.login@example", "<user>@example"},
      {"anabelle and xanabel and anabel2", "anabelle and xanabel and anabel2"},
      {"Authorization: Bearer abcdefgh.ijk", "Authorization: <hidden> <hidden>"},
      {"basic short", "basic short"},
      {"door token=abc123 next", "door token=<hidden> next"},
      {"{\"password\": \"hunter2\", \"api-key\":\"k\"}", "{\"password\": \"<hidden>\", \"api-key\":\"<hidden>\"}"},
      {"client_secret = s3, pwd:x;", "client_secret = <hidden>, pwd:<hidden>;"},
      {"tokens=abc", "tokens=abc"},
      {"id AKIA1234567890ABCDEFGHIJ end", "id <hidden> end"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"12345678901234567890123456789", "12345678901234567890123456789"},
      {"Linux 6.1.0-18-amd64 (version #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1, x86_64)",
       "Linux 6.1.0-18-amd64 (version #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1, x86_64)"},
  };
  for (const Shown& c : cases) EXPECT_EQ(support::redact(c.line, from), c.shown) << c.line;

  // A Windows engine folder: as given, with forward slashes, and with its backslashes doubled.
  const support::RedactFrom windows{fs::path(R"(C:\Users\ana\AppData\Local\Pelorin)"), std::nullopt, {}};
  const std::vector<Shown> written{
      {R"(at C:\Users\ana\AppData\Local\Pelorin\sealed)", R"(at <the engine folder>\sealed)"},
      {R"(at c:/users/ana/appdata/local/pelorin/x)", R"(at <the engine folder>/x)"},
      {R"({"root": "C:\\Users\\ana\\AppData\\Local\\Pelorin"})", R"({"root": "<the engine folder>"})"},
  };
  for (const Shown& c : written) EXPECT_EQ(support::redact(c.line, windows), c.shown) << c.line;
}

TEST_F(SupportRedact, NoSecretSurvivesALongMixedText) {
  const support::RedactFrom from{folder.path(), fs::path("/home/zed"), {"zed"}};
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text += "token=s3cr3t" + std::to_string(i) + " " + folder.path().string() + "/memory/facts/n" + std::to_string(i) +
            ".md; Bearer QWERTYUIOP" + std::to_string(i) + " /home/zed/x zed ";
  }
  const std::string out = support::redact(text, from);
  for (const std::string secret : {"s3cr3t", "QWERTYUIOP", "/facts/", "zed"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(out.find(folder.path().string()), std::string::npos);
}

class SupportTail : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TempFolder folder;
};

TEST_F(SupportTail, ALargeLogShowsItsLastWholeLinesOnly) {
  // 300,000 bytes of numbered lines: the part read begins inside a line, which is never shown.
  std::string bytes;
  int count = 0;
  while (bytes.size() < 300000) bytes += "line " + std::to_string(count++) + " " + std::string(90, 'x') + "\n";
  bytes.resize(300000);
  bytes.back() = '\n';
  const auto lines = support::tail(write("big.txt", bytes), 40);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 40u);
  EXPECT_TRUE(lines->back().starts_with("line " + std::to_string(count - 1) + " ")) << lines->back();
  for (const std::string& line : *lines) EXPECT_TRUE(line.starts_with("line ")) << line;

  // Fewer lines than asked in a log longer than the part read: the cut first piece is dropped.
  const auto long_lines = support::tail(write("long.txt", std::string(300000, 'y') + "\nlast\n"), 40);
  ASSERT_TRUE(long_lines);
  EXPECT_EQ(*long_lines, std::vector<std::string>{"last"});
}

TEST_F(SupportTail, SmallLogsMissingLogsAndLinks) {
  EXPECT_FALSE(support::tail(folder.path() / "none.txt", 40));
  EXPECT_EQ(*support::tail(write("empty.txt", ""), 40), std::vector<std::string>{});
  EXPECT_EQ(*support::tail(write("crlf.txt", "a\r\nb\r\r\nc"), 40), (std::vector<std::string>{"a", "b\r", "c"}));
  EXPECT_EQ(*support::tail(write("bad.txt", "\xff\n"), 40), std::vector<std::string>{"\xef\xbf\xbd"});
  fs::create_symlink(write("real.txt", "x\n"), folder.path() / "link.txt");
  EXPECT_THROW(support::tail(folder.path() / "link.txt", 40), std::system_error);
}

TEST(SupportFields, TheDoorLineSaysWhereTheDoorIs) {
  TempFolder folder;
  const own_files::ProgramFolder installed{false, folder.path()};
  const own_files::ProgramFolder source{true, folder.path()};
  const support::RedactFrom from{};
  EXPECT_EQ(support::door_text(installed, from, System::other), "pelorin-seal-mcp: not found beside the app");
  EXPECT_EQ(support::door_text(source, from, System::other),
            "pelorin-seal-mcp: not found (running from source, with no mcp_door folder)");
  std::ofstream(folder.path() / "pelorin-seal-mcp") << "door";
  EXPECT_EQ(support::door_text(installed, from, System::other), "pelorin-seal-mcp: present, file version not given");
  EXPECT_EQ(support::door_text(source, from, System::other),
            "pelorin-seal-mcp: present from source, version 0.1.5, its MCP server built into it");
  // On Windows the door's name ends in .exe.
  EXPECT_EQ(support::door_text(installed, from, System::windows), "pelorin-seal-mcp: not found beside the app");
}

TEST(SupportFields, ClipboardTextAndThePagesCopy) {
  EXPECT_EQ(support::clipboard_text("a\nb\r\nc\xf0\x9f\x98\x80"), std::u16string(u"a\r\nb\r\nc\U0001F600") + u'\0');
  EXPECT_EQ(support::page_copy_script("say \"hi\"\n</script>"), R"(copyText("say \"hi\"\n</script>"))");
  // This system gives the program no clipboard of its own: the page copies.
  EXPECT_FALSE(support::copy_to_clipboard("x"));
}

TEST(SupportReport, WithoutAnEngineFolderEverySectionSaysSo) {
  TempFolder home;
  support::ReportInputs inputs;
  inputs.state = "red";
  inputs.line = "Red: changed, and you have not approved it: RESUME.md";
  inputs.home = home.path();
  inputs.now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + std::chrono::hours(19) +
               std::chrono::minutes(20) + std::chrono::seconds(59);
  inputs.computer.system = {"Linux", "6.1", "#1 " + home.path().string(), "x86_64"};
  Engine absent(home.path() / "nowhere");
  inputs.engine = &absent;
  const std::string text = support::report(inputs);
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0], "Pelorin support report");
  EXPECT_EQ(lines[1], "Made: 2026-12-13 19:20 UTC");
  EXPECT_TRUE(lines[2].starts_with("This report holds only: the time it was made;")) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "App: Pelorin 0.1.5");
  EXPECT_EQ(lines[5], "Seal: 1.4.1");
  // The home folder's own name is the person's; the folders above it are the system's.
  EXPECT_EQ(lines[6], "System: Linux 6.1 (version #1 " + home.path().parent_path().string() + "/<user>, x86_64)");
  EXPECT_TRUE(
      std::regex_match(lines[7], std::regex(R"([A-Za-z+]+: [0-9.]+ \[(release|debug), \d{4}-\d\d-\d\d, 64bit\])")))
      << lines[7];
  EXPECT_EQ(lines[9], "Light: red");
  EXPECT_EQ(lines[10], "Light's line: Red: " + std::string(REASON_HIDDEN));
  EXPECT_EQ(lines[12], "Witness: could not be read: there is no engine folder");
  EXPECT_EQ(lines[14], "seal_log.txt, last 40 lines:");
  EXPECT_EQ(lines[15], "  (there is no engine folder)");
  EXPECT_EQ(lines[17], "jobs/light.jsonl (the app's own log, the light's history), last 40 lines:");
  EXPECT_EQ(lines[18], "  (there is no engine folder)");
  EXPECT_TRUE(text.ends_with("(there is no engine folder)\n"));
  EXPECT_EQ(text.find(home.path().string()), std::string::npos);
}

TEST(SupportReport, TheLogSectionsShowEachLineThroughItsRule) {
  TempFolder root;
  Engine engine(root.path());
  fs::create_directories(root.path() / "jobs");
  std::ofstream(root.path() / "seal_log.txt") << X << ", by agent, added fact x\nmy note\twith a tab\n";
  std::ofstream(root.path() / "jobs/light.jsonl");
  support::ReportInputs inputs{.state = "green", .line = "Green: verified", .engine = &engine};
  std::string text = support::report(inputs);
  EXPECT_NE(text.find("Witness: not set up\n"), std::string::npos) << text;
  EXPECT_NE(text.find("last 40 lines:\n  2026-12-01T10:00:00.123456Z sealed <a note>, row 7, 1 byte, by agent\n  " +
                      std::string(UNREADABLE) + "\n\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("last 40 lines:\n  (empty)\n")) << text;
  fs::remove(root.path() / "jobs/light.jsonl");
  text = support::report(inputs);
  EXPECT_TRUE(text.ends_with("last 40 lines:\n  (no file yet)\n")) << text;
  fs::create_directory(root.path() / "jobs/light.jsonl");
  text = support::report(inputs);
  EXPECT_TRUE(text.ends_with("last 40 lines:\n  (could not be read: a system error)\n")) << text;
  std::ofstream(root.path() / "pinning.json") << "{";
  EXPECT_NE(support::report(inputs).find(
                "Witness: could not be read: its settings file is not usable; set the witness again in Settings\n"),
            std::string::npos);
}

}  // namespace
}  // namespace desktop::testing
