// The export bundle, the one-record packet and the receipt stamp, read back the way an outside
// reader reads them: python's zipfile, unzip, and a field-by-field rebuild of the archive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>

#include "seal/contract/contract_objects.h"
#include "seal/contract/ledger_head.h"
#include "seal/core/sha256.h"
#include "seal/exports/bundle.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/member_names.h"
#include "seal/exports/packet.h"
#include "seal/exports/stamp.h"
#include "seal/notes/sealed.h"
#include "seal/tests/store_fixture.h"
#include "seal/tests/test_signer.h"

namespace seal::testing {
namespace {

// The command's standard output and its exit code.
std::pair<std::string, int> shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string zip_check(const std::filesystem::path& a, const std::optional<std::filesystem::path>& b = std::nullopt) {
  std::string command = std::string("python3 ") + SEAL_TEST_SOURCE_DIR + "/zip_check.py '" + a.string() + "'";
  if (b) command += " '" + b->string() + "'";
  return shell(command).first;
}

// One member's bytes, read by python's zipfile.
std::string member(const std::filesystem::path& zip, const std::string& name) {
  return shell(
             "python3 -c \"import sys,zipfile; "
             "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\" '" +
             zip.string() + "' '" + name + "'")
      .first;
}

std::vector<std::string> member_names(const std::filesystem::path& zip) {
  const std::string listed =
      shell("python3 -c \"import sys,zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" +
            zip.string() + "'")
          .first;
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from < listed.size()) {
    const std::size_t lf = listed.find('\n', from);
    names.push_back(listed.substr(from, lf - from));
    from = lf + 1;
  }
  return names;
}

std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExportsTest : public StoreTest {
 protected:
  std::filesystem::path out(const std::string& name) const { return scratch_.path() / name; }
  std::filesystem::path folder(const std::string& name) const {
    std::filesystem::create_directories(scratch_.path() / name);
    return scratch_.path() / name;
  }
  std::string refused(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::invalid_argument& e) {  // BundleRefused, and the store's own refusals
      return e.what();
    }
    return "(no refusal)";
  }
  // The contract head after the ledger's first n rows.
  Json head_at(std::int64_t n) { return *ledger_head_at(rows(), n); }
  // A receipts folder and statement from signer, with receipts of the heads after these row counts.
  std::filesystem::path witness_files(const TestSigner& signer, const std::vector<std::int64_t>& heads,
                                      const std::string& ns = "store") {
    const auto receipts = folder("receipts");
    std::int64_t seq = 1;
    for (auto n : heads) {
      write_text(receipts / (ns + "." + std::to_string(seq) + ".json"),
                 canonical_bytes(signer.receipt(head_at(n), ns, seq)));
      ++seq;
    }
    write_text(scratch_.path() / "statement.json", canonical_bytes(signer.statement()));
    return receipts;
  }
};

TEST_F(ExportsTest, TwoExportsOfOneStoreDifferOnlyInWhenTheyWereMade) {
  store().write("a.md", "hello");
  store().write("deep/er/b.md", "second");
  store().write("we\u2028ird.md", "odd name");
  const ExportSummary first = export_bundle(store(), out("one.zip"));
  advance(std::chrono::seconds(5));
  export_bundle(store(), out("two.zip"));
  EXPECT_EQ(zip_check(out("one.zip"), out("two.zip")), "ok\n");
  const auto [listing, code] = shell("unzip -Z '" + out("one.zip").string() + "'");
  EXPECT_EQ(code, 0) << listing;
  EXPECT_NE(listing.find(" b- stor 80-Jan-01 00:00 bundle_index.json"), std::string::npos) << listing;
  EXPECT_EQ(member_names(out("one.zip")),
            (std::vector<std::string>{"manifest.json", "bundle_index.json", "folds.jsonl", "head.json", "ledger.jsonl",
                                      "notes/a.md", "notes/deep/er/b.md", "notes/we\u2028ird.md"}));
  EXPECT_EQ(member(out("one.zip"), "ledger.jsonl"), ledger_text());
  EXPECT_EQ(first.rows, 3);
  EXPECT_EQ(first.notes, 3);
  EXPECT_EQ(first.pins, 0);
  EXPECT_EQ(member(out("one.zip"), "head.json"),
            "{\"size\": 3, \"root\": \"" + first.head["root"].get<std::string>() + "\"}\n");
  const Json index = Json::parse(member(out("one.zip"), "bundle_index.json"));
  EXPECT_EQ(index["head"], head_at(3));
  EXPECT_EQ(index["namespace"], "store");
  EXPECT_EQ(index["root_n"], 3);
  EXPECT_FALSE(index.contains("witness_key_id"));
  EXPECT_EQ(first.manifest["made"], "2026-10-17T09:00:00.000000Z");
}

TEST_F(ExportsTest, AnEmptyStoreExportsEmptyMembersUnderTheNamespaceGiven) {
  std::filesystem::create_directories(store_root());
  EXPECT_NE(refused([&] { export_bundle(store(), out("none.zip")); }), "(no refusal)");
  EXPECT_FALSE(std::filesystem::exists(out("none.zip")));
  export_bundle(store(), out("e.zip"), {.ns = "given"});
  EXPECT_EQ(zip_check(out("e.zip")), "ok\n");
  EXPECT_EQ(member(out("e.zip"), "ledger.jsonl"), "");
  EXPECT_EQ(member(out("e.zip"), "head.json"),
            "{\"size\": 0, \"root\": \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"}\n");
  const Json index = Json::parse(member(out("e.zip"), "bundle_index.json"));
  EXPECT_EQ(index["head"]["n"], 0);
  EXPECT_EQ(index["head"]["chain"], ZERO_CHAIN);
}

TEST_F(ExportsTest, AnOutputPathAlreadyThereIsRefusedAndLeftAlone) {
  store().write("a.md", "hello");
  write_text(out("there.zip"), "");
  std::filesystem::create_symlink(out("nowhere"), out("dangling.zip"));
  for (const char* name : {"there.zip", "dangling.zip"})
    EXPECT_EQ(refused([&] { export_bundle(store(), out(name)); }),
              out(name).string() + " is already there, export never writes over a file");
  EXPECT_EQ(read_text(out("there.zip")), "");
  EXPECT_FALSE(std::filesystem::exists(out("nowhere")));
  EXPECT_EQ(refused([&] { export_bundle(store(), store_root() / "notes" / "b.zip"); }),
            (store_root() / "notes" / "b.zip").string() + " is inside notes/, where verify would take it for a note");
  const auto pins = folder("pins");
  EXPECT_EQ(refused([&] { export_bundle(store(), pins / "b.zip", {.pins = pins}); }),
            (pins / "b.zip").string() + " is inside the pins folder, and only pins belong there");
}

TEST_F(ExportsTest, AnExportThatFailsWhileWritingLeavesNothingBehind) {
  store().write("a.md", std::string(200000, 'x'));
  const auto target = folder("exports") / "b.zip";
  // A child process whose files may not grow past 64 KiB: the archive's write fails partway.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      export_bundle(store(), target);
    } catch (const std::system_error&) {
      ::_exit(0);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(folder_listing(target.parent_path()).empty());
  export_bundle(store(), target);  // the next export is not refused
  EXPECT_EQ(zip_check(target), "ok\n");
}

TEST_F(ExportsTest, NamesThatMeetWhenCaseIsIgnoredCannotTravelTogether) {
  store().write("Readme.md", "one");
  write_text(store_root() / "notes" / "readme.md", "two");  // put there behind the store's back
  EXPECT_EQ(refused([&] { export_bundle(store(), out("b.zip")); }),
            "'notes/readme.md' and 'notes/Readme.md' are one name when case is ignored, so they cannot travel in one "
            "bundle");
  EXPECT_FALSE(std::filesystem::exists(out("b.zip")));
}

TEST_F(ExportsTest, AFolderAboveANoteMeetsAnotherSpelling) {
  store().write("A/x.md", "one");
  std::filesystem::create_directories(store_root() / "notes" / "a");
  write_text(store_root() / "notes" / "a" / "y.md", "two");
  EXPECT_EQ(refused([&] { export_bundle(store(), out("b.zip")); }),
            "'notes/a/y.md' and 'notes/A' are one name when case is ignored, so they cannot travel in one bundle");
}

TEST_F(ExportsTest, PinsSendAndCompleteFilesTravelAndCountAsOnePin) {
  store().write("a.md", "hello");
  const auto pins = folder("pins");
  write_text(pins / "pin-20261017T090000000000Z.json", "{}");
  write_text(pins / "pin-20261017T090000000000Z.send.json", "{}");
  write_text(pins / "pin-20261017T090000000000Z.complete.json", "{}");
  write_text(pins / "notes.txt", "not a pin");
  const ExportSummary summary = export_bundle(store(), out("b.zip"), {.pins = pins});
  EXPECT_EQ(summary.pins, 1);
  const auto names = member_names(out("b.zip"));
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind("pins/", 0) == 0; }), 3);
  std::filesystem::create_symlink(pins / "notes.txt", pins / "linked.json");
  EXPECT_EQ(refused([&] { export_bundle(store(), out("c.zip"), {.pins = pins}); }),
            (pins / "linked.json").string() + " is a link, and export never follows a link out of the pins folder");
}

TEST_F(ExportsTest, OnlyThisNamespacesCanonicalReceiptsTravel) {
  store().write("a.md", "hello");
  const TestSigner witness(7);
  const auto receipts = witness_files(witness, {1});
  write_text(receipts / "other.1.json", canonical_bytes(witness.receipt(head_at(1), "other", 1)));
  write_text(receipts / "witness.json", witness.record());
  const ExportSummary summary = export_bundle(store(), out("b.zip"), {.receipts = receipts});
  const auto names = member_names(out("b.zip"));
  EXPECT_NE(std::find(names.begin(), names.end(), "receipts/store.1.json"), names.end());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind("receipts/", 0) == 0; }), 1);
  EXPECT_EQ(Json::parse(member(out("b.zip"), "bundle_index.json"))["witness_key_id"], witness.key_id());

  write_text(receipts / "store.2.json", canonical_bytes(witness.receipt(head_at(1), "store", 2)) + "\n");
  EXPECT_EQ(refused([&] { export_bundle(store(), out("c.zip"), {.receipts = receipts}); }),
            (receipts / "store.2.json").string() + " is not the receipt's canonical bytes, with no trailing newline");
  write_text(receipts / "store.2.json", canonical_bytes(witness.receipt(head_at(1), "store", 3)));
  EXPECT_EQ(refused([&] { export_bundle(store(), out("c.zip"), {.receipts = receipts}); }),
            (receipts / "store.2.json").string() +
                " holds a receipt of namespace store at witness_seq 3, which its name does not say");
  EXPECT_EQ(refused([&] { export_bundle(store(), out("c.zip"), {.receipts = store_root()}); }),
            "the receipts folder " + store_root().string() +
                " is inside the store root; receipts live where the ledger owner keeps them, never inside the store");
}

TEST_F(ExportsTest, TwoWitnessesNamedRefuseTheExportNamingBoth) {
  store().write("a.md", "hello");
  const TestSigner one(1), two(2);
  const auto receipts = witness_files(one, {1});
  write_text(scratch_.path() / "statement.json", canonical_bytes(two.statement()));
  std::vector<std::string> ids = {one.key_id(), two.key_id()};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(refused([&] {
              export_bundle(store(), out("b.zip"),
                            {.receipts = receipts, .statement = scratch_.path() / "statement.json"});
            }),
            "the receipts, the statement and the key_id given name 2 witnesses, " + ids[0] + ", " + ids[1] +
                "; a bundle names the one witness it was pinned to");
  EXPECT_EQ(refused([&] { export_bundle(store(), out("b.zip"), {.witness_key_id = "ABC"}); }),
            "the witness key_id 'ABC' must be exactly 64 lower case hex characters");
}

TEST_F(ExportsTest, TimestampTokensAreTakenByTheirNamesAlone) {
  store().write("a.md", "one");
  store().write("a.md", "two");
  const auto tokens = folder("tokens");
  write_text(tokens / "2.tsr", "token");
  write_text(tokens / "list.txt", "passed over");
  export_bundle(store(), out("b.zip"), {.timestamps = tokens});
  EXPECT_EQ(member(out("b.zip"), "timestamps/2.tsr"), "token");
  const struct {
    const char* name;
    std::string sentence;
  } cases[] = {
      {"7.tsr", " is a timestamp for the head after 7 rows, and the ledger holds 2"},
      {"07.tsr",
       " is not named N.tsr for a whole number N from 1, so it cannot ride in the bundle; rename it or move "
       "it out of the folder"},
      {"1.TSR",
       " is not named N.tsr for a whole number N from 1, so it cannot ride in the bundle; rename it or move "
       "it out of the folder"},
  };
  for (const auto& c : cases) {
    write_text(tokens / c.name, "x");
    EXPECT_EQ(refused([&] { export_bundle(store(), out("c.zip"), {.timestamps = tokens}); }),
              (tokens / c.name).string() + c.sentence);
    std::filesystem::remove(tokens / c.name);
  }
}

TEST(MemberNames, TheRuleDecidesEveryName) {
  const struct {
    std::string name;
    std::optional<std::string> code;
  } cases[] = {
      {"manifest.json", std::nullopt},
      {"notes/a/b.md", std::nullopt},
      {"notes/we\u2028ird.md", std::nullopt},
      {"pins/pin-1.json", std::nullopt},
      {"receipts/store.1.json", std::nullopt},
      {"timestamps/12.tsr", std::nullopt},
      {"", "MEMBER_UNSAFE"},
      {"notes/\xed\xa0\x80", "MEMBER_UNSAFE"},
      {std::string("notes/a\0b", 9), "MEMBER_UNSAFE"},
      {"/etc/passwd", "MEMBER_UNSAFE"},
      {"c:/x", "MEMBER_UNSAFE"},
      {"notes\\a.md", "MEMBER_UNSAFE"},
      {"notes/../x", "MEMBER_UNSAFE"},
      {"notes//x", "MEMBER_UNSAFE"},
      {"notes/x.", "MEMBER_UNSAFE"},
      {"notes/CON", "MEMBER_UNSAFE"},
      {"timestamps/01.tsr", "MEMBER_UNKNOWN"},
      {"pins/a/b.json", "MEMBER_UNKNOWN"},
      {"row.json", "MEMBER_UNKNOWN"},
      {"extra.txt", "MEMBER_UNKNOWN"},
  };
  for (const auto& c : cases) {
    const auto problem = name_problem(c.name);
    EXPECT_EQ(problem ? std::optional<std::string>(problem->code) : std::nullopt, c.code) << printable_name(c.name);
  }
  EXPECT_EQ(name_problem("notes/a\\b")->reason, "the name is absolute or uses a separator other than /");
  EXPECT_FALSE(packet_name_problem("row.json"));
  EXPECT_EQ(*packet_name_problem("ledger.jsonl"),
            (NameProblem{"MEMBER_UNKNOWN", "a one record packet holds one row, never the whole ledger or its folds"}));
}

TEST(MemberNames, APrintedNameIsOneLineOfPlainAscii) {
  EXPECT_EQ(printable_name("notes/caf\u00e9.md"), "notes/caf\u00e9.md");  // prints as it is
  EXPECT_EQ(printable_name("notes/we\u2028ird.md"), "notes/we\\u2028ird.md");
  EXPECT_EQ(printable_name("notes/\u00e9\u0085.md"), "notes/\\xe9\\x85.md");
  EXPECT_EQ(printable_name("notes/it's\u200b"), "notes/it's\\u200b");
  EXPECT_EQ(printable_name("notes/a'\"\u0085"), "notes/a\\'\"\\x85");
  EXPECT_EQ(printable_name("notes/\U000F0000"), "notes/\\U000f0000");
}

TEST(MemberNames, PinCountLeavesOutCompleteFilesAndSendFilesBesideTheirPins) {
  EXPECT_EQ(pin_count({"p.json", "p.send.json", "p.complete.json"}), 1);
  EXPECT_EQ(pin_count({"q.send.json"}), 1);
  EXPECT_EQ(pin_count({"p.json", "q.json", "q.send.json", "r.send.json"}), 3);
  EXPECT_EQ(pin_count({}), 0);
}

// ---- The packet ----

TEST_F(ExportsTest, APacketOfTheLastRowHoldsExactlyItsMembers) {
  store().write("a.md", "hello");
  const PacketSummary s = write_packet(store(), "a.md", out("p.zip"));
  EXPECT_EQ(zip_check(out("p.zip")), "ok\n");
  EXPECT_EQ(member_names(out("p.zip")),
            (std::vector<std::string>{"manifest.json", "CERTIFICATION.txt", "EXHIBIT.txt", "bundle_index.json",
                                      "head.json", "notes/a.md", "proof.json", "row.json"}));
  EXPECT_TRUE(s.direct);
  EXPECT_FALSE(s.tied());
  EXPECT_EQ(s.members, 7);
  const std::string exhibit = member(out("p.zip"), "EXHIBIT.txt");
  EXPECT_EQ(exhibit.substr(0, exhibit.find('\n')), "EXHIBIT: ONE RECORD FROM A SEALED NOTE STORE");
  EXPECT_NE(exhibit.find("  When the packet was made, the head above was the whole record.\n"), std::string::npos);
  EXPECT_NE(exhibit.find("  3. The content existed in this record when the packet was made; nothing outside the\n"),
            std::string::npos);
  const std::string row_line = ledger_text().substr(0, ledger_text().find('\n'));
  EXPECT_EQ(member(out("p.zip"), "row.json"), row_line);
  const std::string certification = member(out("p.zip"), "CERTIFICATION.txt");
  EXPECT_NE(certification.find("I, " + std::string(30, '_') + ", declare as follows:\n"), std::string::npos);
  EXPECT_NE(certification.find("   " + std::string(60, '_') + "\n"), std::string::npos);
  EXPECT_NE(certification.find("   none; no witness receipt holds this record.\n"), std::string::npos);
  EXPECT_EQ(exhibit, exhibit_text(s));
  EXPECT_EQ(certification, certification_text(s));
}

TEST_F(ExportsTest, AReceiptOfTheHeadRightAfterTheRowTiesThePacket) {
  store().write("a.md", "hello");
  store().write("b.md", "later");
  const TestSigner witness(3);
  const auto receipts = witness_files(witness, {1, 2});
  const auto pins = folder("pins");
  write_text(pins / "pin-20261017T090000000000Z.json",
             Json{{"at", "2026-10-17T09:00:00.000000Z"},
                  {"fold", nullptr},
                  {"tip", {{"n", 1}, {"chain", head_at(1)["chain"]}, {"root", store().current_tree().root(1)}}}}
                 .dump());
  const PacketSummary s =
      write_packet(store(), "a.md", out("p.zip"),
                   {.pins = pins, .receipts = receipts, .statement = scratch_.path() / "statement.json"});
  EXPECT_EQ(zip_check(out("p.zip")), "ok\n");
  EXPECT_TRUE(s.tied());
  EXPECT_EQ(s.n, 1);
  EXPECT_EQ(s.receipts.size(), 1u);
  EXPECT_EQ(s.pins, (std::vector<std::string>{"pins/pin-20261017T090000000000Z.json"}));
  const auto names = member_names(out("p.zip"));
  for (const char* wanted :
       {"consistency.json", "receipts/store.1.json", "witness_statement.json", "pins/pin-20261017T090000000000Z.json"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  EXPECT_EQ(std::find(names.begin(), names.end(), "receipts/store.2.json"), names.end());
  EXPECT_NE(member(out("p.zip"), "CERTIFICATION.txt").find("   2026-10-17T09:00:00Z (time received by the witness).\n"),
            std::string::npos);
  const Json consistency = Json::parse(member(out("p.zip"), "consistency.json"));
  EXPECT_EQ(consistency["old"]["size"], 1);
  EXPECT_EQ(consistency["new"]["size"], 2);
}

TEST_F(ExportsTest, AReceiptOnlyOfALaterHeadLeavesThePacketUntied) {
  store().write("a.md", "hello");
  store().write("b.md", "later");
  store().write("c.md", "latest");
  const TestSigner witness(3);
  const auto receipts = witness_files(witness, {2});
  const PacketSummary s = write_packet(store(), "a.md", out("p.zip"),
                                       {.receipts = receipts, .statement = scratch_.path() / "statement.json"});
  EXPECT_FALSE(s.direct);
  EXPECT_FALSE(s.tied());
  EXPECT_EQ(s.n, 2);
  const std::string exhibit = member(out("p.zip"), "EXHIBIT.txt");
  EXPECT_NE(exhibit.find("  This packet alone proves nothing about time. The head the witness signed comes after\n"),
            std::string::npos);
  EXPECT_NE(exhibit.find("HOW THE WITNESS IS TIED IN\n  It is not, from this packet alone."), std::string::npos);
}

TEST_F(ExportsTest, APacketRefusesWhatCannotBeShownSealed) {
  store().write("a.md", "hello");
  store().write("gone.md", "bye");
  SealedNotes(store_root(), store_root() / "notes", [this] { return now_; }).remove("gone.md", "done");
  EXPECT_EQ(refused([&] { write_packet(store(), "gone.md", out("p.zip")); }),
            "gone.md: its newest row, row 2, removed it, so there is no note to show");
  EXPECT_EQ(refused([&] { write_packet(store(), "never.md", out("p.zip")); }),
            "never.md: the ledger holds no row for that note");
  const TestSigner witness(3);
  const auto receipts = witness_files(witness, {1});
  EXPECT_EQ(refused([&] { write_packet(store(), "a.md", out("p.zip"), {.receipts = receipts}); }),
            "--receipts needs --statement, the witness's signed statement, so the receipts' signatures can be checked "
            "by whoever gets the packet");
  write_text(store_root() / "notes" / "a.md", "changed");
  const std::string sentence = refused([&] { write_packet(store(), "a.md", out("p.zip")); });
  EXPECT_EQ(sentence.rfind("verify found 1 problem, the first ", 0), 0u) << sentence;
  EXPECT_NE(sentence.find("; a packet is handed to a stranger as proof, so it is not made from a store that fails"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(out("p.zip")));
}

// ---- The stamp ----

TEST_F(ExportsTest, TheCardIsSeventyEightColumnsWithItsFixedParts) {
  store().write("a.md", "hello");
  advance(std::chrono::hours(1));
  const Stamp s = make_stamp(store(), "a.md");
  std::size_t from = 0;
  while (from < s.card.size()) {
    const std::size_t lf = s.card.find('\n', from);
    EXPECT_LE(lf - from, CARD_WIDTH) << s.card.substr(from, lf - from);
    from = lf + 1;
  }
  EXPECT_EQ(s.card.substr(0, s.card.find('\n')), "PELORIN RECEIPT STAMP");
  EXPECT_EQ(s.sentence,
            "Recorded on this computer on 17 Oct 2026 at 09:00:00 UTC and unchanged since, as checked here on 17 Oct "
            "2026 at 10:00:00 UTC.");
  std::string code = rows()[0]["chain"].get<std::string>().substr(0, 8);
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(s.code, code);
  EXPECT_NE(s.card.find("\n+" + std::string(76, '-') + "+\n| This is a record, not a ruling."), std::string::npos);
  EXPECT_NE(s.card.find("Pins:         none at hand, so only this computer's own record was checked\n"),
            std::string::npos);
  EXPECT_NE(s.card.find("Fingerprint:  SHA-256 of the note's bytes\n              " + sha256_hex("hello") + "\n"),
            std::string::npos);
  EXPECT_EQ(s.card.back(), '\n');
  EXPECT_EQ(s.card, s.front + "\n" + s.details);
}

TEST_F(ExportsTest, AFolderWithOnlyTheWitnessRecordGivesNoReceipt) {
  store().write("a.md", "hello");
  const auto receipts = folder("receipts");
  write_text(receipts / "witness.json", TestSigner(4).record());
  Stamp s = make_stamp(store(), "a.md", {.receipts = receipts});
  EXPECT_FALSE(s.receipts_given);
  EXPECT_NE(s.details.find("no receipt at hand"), std::string::npos);
  write_text(receipts / "other.1.json", canonical_bytes(TestSigner(4).receipt(head_at(1), "other", 1)));
  s = make_stamp(store(), "a.md", {.receipts = receipts});
  EXPECT_TRUE(s.receipts_given);
  EXPECT_NE(s.details.find("a receipt was given and did not check against this row"), std::string::npos);
}

TEST_F(ExportsTest, ATiedReceiptNamesTheWitnessTimeAndWhetherItIsTrusted) {
  store().write("a.md", "hello");
  const TestSigner witness(5);
  const auto receipts = witness_files(witness, {1});
  StampOptions options{.receipts = receipts, .statement = scratch_.path() / "statement.json"};
  Stamp s = make_stamp(store(), "a.md", options);
  EXPECT_EQ(s.witnessed_at, "17 Oct 2026 at 09:00:00 UTC");
  EXPECT_NE(s.sentence.find("confirmed by the witness whose key is " + witness.key_id().substr(0, 16)),
            std::string::npos);
  options.trusted_key_id = witness.key_id();
  s = make_stamp(store(), "a.md", options);
  EXPECT_NE(s.sentence.find("confirmed by the outside witness with key " + witness.key_id().substr(0, 16)),
            std::string::npos);
  EXPECT_NE(s.details.find("Witness key:  " + witness.key_id()), std::string::npos);
}

TEST_F(ExportsTest, PinsThatDisagreeRefuseTheStamp) {
  store().write("a.md", "hello");
  const auto pins = folder("pins");
  write_text(pins / "pin-20261017T090000000000Z.json",
             Json{{"at", "2026-10-17T09:00:00.000000Z"},
                  {"fold", nullptr},
                  {"tip", {{"n", 1}, {"chain", std::string(64, 'a')}, {"root", std::string(64, 'b')}}}}
                 .dump());
  const std::string sentence = refused([&] { make_stamp(store(), "a.md", {.pins = pins}); });
  EXPECT_EQ(sentence.rfind("verify against the pins found ", 0), 0u) << sentence;
  EXPECT_NE(sentence.find("; a stamp says the record has not changed, so none is made"), std::string::npos);
}

TEST(StampText, WrappingKeepsLongWordsWholeAndTimesShowInOneForm) {
  EXPECT_EQ(wrap("aa bb cc", 5), (std::vector<std::string>{"aa bb", "cc"}));
  EXPECT_EQ(wrap(std::string(10, 'x') + " y", 4), (std::vector<std::string>{std::string(10, 'x'), "y"}));
  EXPECT_EQ(wrap("a  b", 10), (std::vector<std::string>{"a  b"}));
  EXPECT_EQ(wrap("\u00e9\u00e9\u00e9 \u00e9", 5), (std::vector<std::string>{"\u00e9\u00e9\u00e9 \u00e9"}));
  EXPECT_EQ(shown_time("2026-03-05T07:08:09.123456Z"), "5 Mar 2026 at 07:08:09 UTC");
  EXPECT_EQ(shown_time("2026-12-31T23:59:59Z"), "31 Dec 2026 at 23:59:59 UTC");
  EXPECT_EQ(shown_time("2026-02-30T00:00:00Z"), std::nullopt);
  EXPECT_EQ(shown_time("yesterday"), std::nullopt);
}

}  // namespace
}  // namespace seal::testing
