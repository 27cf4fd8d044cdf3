// The bundle check: a bundle as export writes it passes; every change made to it after
// export, and every hostile archive, gives its problem, never a write outside the check's
// own folder, and leaves no folder or lock file behind.
#include "seal/exports/bundle_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>

#include "seal/contract/canonical.h"
#include "seal/core/sha256.h"
#include "seal/exports/bundle.h"
#include "seal/exports/bundle_refused.h"
#include "seal/exports/manifest.h"
#include "seal/exports/manifest_check.h"
#include "seal/tests/problem_lists.h"
#include "seal/tests/raw_zip.h"
#include "seal/tests/seal_run.h"
#include "seal/tests/store_fixture.h"
#include "seal/tests/test_signer.h"

namespace seal::testing {
namespace {

// The check's own folders in the system's temporary place.
std::vector<std::string> leftovers() {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("seal-bundle-", 0) == 0 || name.rfind("seal-packet-", 0) == 0) found.push_back(name);
  }
  return found;
}

class BundleCheckTest : public StoreTest {
 protected:
  // The check's folders go to a temporary place of this test's own, so checks that other
  // tests run at the same time cannot be mistaken for folders this one left behind. It lies
  // outside the scratch folder, whose locks are registered already.
  void SetUp() override {
    const char* was = std::getenv("TMPDIR");
    if (was != nullptr) old_tmpdir_ = was;
    ::setenv("TMPDIR", own_tmp_.path().c_str(), 1);
    set_time("2026-01-02T03:04:05.000000Z");
    store().write("a.md", "first note");
    store().write("b/c.md", "second");
  }
  void TearDown() override {
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  std::filesystem::path at(const std::string& name) const { return scratch_.path() / name; }

  ScratchFolder own_tmp_;
  std::optional<std::string> old_tmpdir_;

  // The members as export gathers them, and the manifest over them.
  Members members() { return collect_bundle(store(), {}); }
  static std::string manifest_over(const Members& m, const std::string& spec = "6") {
    auto manifest = manifest_of(m, "2026-01-02T03:04:05.000000Z");
    manifest["spec"] = spec;
    return indented_json(manifest);
  }
  static std::vector<RawEntry> entries_of(const Members& m, const std::string& manifest) {
    std::vector<RawEntry> entries{{.name = "manifest.json", .data = manifest}};
    for (const auto& [name, bytes] : m) entries.push_back({.name = name, .data = bytes});
    return entries;
  }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
    return at(name);
  }
  Checked check(const std::filesystem::path& zip, const BundleCheckOptions& options = {}) {
    const auto before = leftovers();
    Checked checked = verify_bundle(zip, options);
    EXPECT_EQ(leftovers(), before);
    return checked;
  }
};

TEST_F(BundleCheckTest, AFreshExportPassesWithItsLinesInOrder) {
  export_bundle(store(), at("b.zip"));
  const Checked c = check(at("b.zip"));
  EXPECT_TRUE(c.passed()) << (c.problems.empty() ? "" : c.problems[0].line());
  EXPECT_EQ(c.spec, "6");
  ASSERT_GE(c.lines.size(), 4u);
  EXPECT_EQ(c.lines[0], "bundle: " + at("b.zip").string() + ", spec 6, manifest lists 6 members, every one matches");
  EXPECT_EQ(c.lines[1],
            "pins: none came inside the bundle and no --pins was given, so the ledger is checked on its own");
  EXPECT_EQ(c.lines[2].substr(0, 15), "head: {\"size\": ");
  EXPECT_EQ(c.lines[3].substr(0, 15), "contract head: ");
  EXPECT_EQ(c.lines[4], "namespace: store");
  // The store the bundle came from is untouched and was never locked by the check.
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "seal-locks" / "x"));
}

TEST_F(BundleCheckTest, ACommentAddedAfterExportChangesNothing) {
  const Members m = members();
  const Checked c = check(write("c.zip", raw_zip(entries_of(m, manifest_over(m)), "a comment added later")));
  EXPECT_TRUE(c.passed()) << (c.problems.empty() ? "" : c.problems[0].line());
}

TEST_F(BundleCheckTest, ChangesAfterExportGiveTheirProblems) {
  const Members m = members();
  const std::string manifest = manifest_over(m);
  const std::string note = m.at("notes/a.md");
  const std::string old12 = sha256_hex(note).substr(0, 12);

  struct Case {
    std::string what;
    std::function<void(std::vector<RawEntry>&)> change;
    std::string code;
    std::string message;  // empty: only the code is compared
  };
  const std::vector<Case> cases = {
      {"an unlisted entry", [](auto& e) { e.push_back({.name = "notes/new.md", .data = "x"}); }, "MEMBER_UNLISTED",
       "notes/new.md: in the bundle but not listed in manifest.json"},
      {"a same-size edit",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.data = "FIRST NOTE";
       },
       "MEMBER_CHANGED",
       "notes/a.md: does not match manifest.json, which records 10 bytes with sha256 " + old12 +
           ", the member has 10 bytes with sha256 " + sha256_hex("FIRST NOTE").substr(0, 12)},
      {"bytes appended",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.data += "!!";
       },
       "MEMBER_CHANGED",
       "notes/a.md: does not match manifest.json, which records 10 bytes with sha256 " + old12 +
           ", the member has more bytes with sha256 " + sha256_hex("first note!").substr(0, 12)},
      {"a deflated member",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.method = 8;
       },
       "MEMBER_UNSAFE",
       "'notes/a.md': refused, the member is compressed, and a bundle only stores members as they are"},
      {"an encrypted member",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.flags = 1;
       },
       "MEMBER_UNSAFE", "'notes/a.md': refused, the member is encrypted"},
      {"a link member",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.external = 0120777u << 16;
       },
       "MEMBER_UNSAFE", "'notes/a.md': refused, the member is a link, a folder, or not a plain file"},
      {"a climbing name", [](auto& e) { e.push_back({.name = "../x", .data = "x"}); }, "MEMBER_UNSAFE", ""},
      {"a climbing name deeper", [](auto& e) { e.push_back({.name = "notes/../../seal-escape-probe", .data = "x"}); },
       "MEMBER_UNSAFE", ""},
      {"an absolute name", [](auto& e) { e.push_back({.name = "/tmp/seal-escape-probe", .data = "x"}); },
       "MEMBER_UNSAFE", ""},
      {"a drive name", [](auto& e) { e.push_back({.name = "C:x", .data = "x"}); }, "MEMBER_UNSAFE", ""},
      {"a backslash", [](auto& e) { e.push_back({.name = "a\\b", .data = "x"}); }, "MEMBER_UNSAFE", ""},
      {"an unknown name", [](auto& e) { e.push_back({.name = "extra.txt", .data = "x"}); }, "MEMBER_UNKNOWN",
       "'extra.txt': refused, a bundle holds nothing by that name"},
      {"names that meet when case is ignored", [](auto& e) { e.push_back({.name = "notes/A.md", .data = "x"}); },
       "MEMBER_UNSAFE", "'notes/A.md': refused, the name is the same as 'notes/a.md' when case is ignored"},
      {"a name given twice", [](auto& e) { e.push_back({.name = "notes/a.md", .data = "first note"}); },
       "MEMBER_UNSAFE", "'notes/a.md': refused, the name is given twice"},
      {"a wrong CRC",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.crc = 1;
       },
       "MEMBER_CHANGED", "notes/a.md: cannot be read from the zip"},
      {"a local header naming another member",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.local_name = "notes/z.md";
       },
       "MEMBER_CHANGED", "notes/a.md: cannot be read from the zip"},
      {"a member needing zip 6.4",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.version_needed = 64;
       },
       "BUNDLE_UNREADABLE", ""},
      {"two entries sharing their bytes",
       [](auto& e) {
         RawEntry twin = e.back();
         twin.name = "notes/twin.md";
         twin.offset = 0;
         e.push_back(twin);
       },
       "BUNDLE_UNREADABLE", ""},
      {"a member claiming 4 GiB in a small file",
       [](auto& e) {
         for (auto& x : e)
           if (x.name == "notes/a.md") x.size = 0xfffffff0u;
       },
       "BUNDLE_UNREADABLE", ""},
      {"no manifest", [](auto& e) { e.erase(e.begin()); }, "BUNDLE_UNREADABLE",
       "manifest.json: missing, so no member can be checked"},
  };
  for (const Case& c : cases) {
    std::vector<RawEntry> entries = entries_of(m, manifest);
    c.change(entries);
    const Checked got = check(write("t.zip", raw_zip(entries)));
    EXPECT_FALSE(got.manifest_ok) << c.what;
    ASSERT_FALSE(got.problems.empty()) << c.what;
    EXPECT_EQ(got.problems[0].code, c.code) << c.what << ": " << got.problems[0].line();
    if (!c.message.empty()) {
      EXPECT_EQ(got.problems[0].message, c.message) << c.what;
    }
    EXPECT_TRUE(got.lines.empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "seal-escape-probe")) << c.what;
    EXPECT_FALSE(std::filesystem::exists("/tmp/seal-escape-probe")) << c.what;
  }
}

TEST_F(BundleCheckTest, ArchivesThatAreNoZipAreUnreadable) {
  const Members m = members();
  const std::string whole = raw_zip(entries_of(m, manifest_over(m)));
  struct Case {
    std::string what, bytes;
  };
  std::string lying = raw_zip(entries_of(m, manifest_over(m)), "", 3);
  const std::vector<Case> cases = {{"empty", ""},
                                   {"text", "not a zip at all"},
                                   {"truncated", whole.substr(0, whole.size() / 2)},
                                   {"cut before its end record", whole.substr(0, whole.size() - 1)},
                                   {"a directory that counts wrong", lying}};
  for (const Case& c : cases) {
    const Checked got = check(write("u.zip", c.bytes));
    ASSERT_EQ(got.problems.size(), 1u) << c.what;
    EXPECT_EQ(got.problems[0].line(),
              "BUNDLE_UNREADABLE: " + at("u.zip").string() + ": not a zip file a bundle is written as")
        << c.what;
  }
  EXPECT_THROW(verify_bundle(at("missing.zip")), std::system_error);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(BundleCheckTest, TheManifestIsHeldToItsRules) {
  const Members m = members();
  struct Case {
    std::string what, manifest, line;
  };
  const std::string big(MANIFEST_CAP + 1, ' ');
  const std::vector<Case> cases = {
      {"spec 7", manifest_over(m, "7"),
       "BUNDLE_SPEC: manifest.json: spec version '7' is not one this code knows (1, 2, 3, 4, 5, 6)"},
      {"spec a number", R"({"members": [], "spec": 6})",
       "BUNDLE_SPEC: manifest.json: spec version 6 is not one this code knows (1, 2, 3, 4, 5, 6)"},
      {"not JSON", "{", "BUNDLE_UNREADABLE: manifest.json: not readable JSON"},
      {"a repeated key", R"({"spec": "6", "spec": "6", "members": []})",
       "BUNDLE_UNREADABLE: manifest.json: not readable JSON"},
      {"no members", R"({"spec": "6"})", "BUNDLE_UNREADABLE: manifest.json: does not hold spec and a list of members"},
      {"a bad entry", R"({"spec": "6", "members": [{"name": "ledger.jsonl", "sha256": "ab", "size": true}]})",
       "BUNDLE_UNREADABLE: manifest.json: entry 0 is not a name, sha256, and size"},
      {"too large", big,
       "BUNDLE_UNREADABLE: manifest.json: 1048577 bytes, more than the 1048576 a bundle's manifest may have, so it "
       "was not read"},
  };
  for (const Case& c : cases) {
    const Checked got = check(write("m.zip", raw_zip(entries_of(m, c.manifest))));
    ASSERT_FALSE(got.problems.empty()) << c.what;
    EXPECT_EQ(got.problems[0].line(), c.line) << c.what;
    if (c.what.starts_with("spec")) {
      EXPECT_EQ(got.problems.size(), 1u) << c.what;
    }
  }
}

TEST_F(BundleCheckTest, OlderSpecsAreHeldToWhatTheyMayCarry) {
  const Members m = members();  // holds bundle_index.json
  Checked got = check(write("s.zip", raw_zip(entries_of(m, manifest_over(m, "4")))));
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(
      got.problems[0].line(),
      "BUNDLE_SPEC: manifest.json: field spec: it names spec 4, but bundle_index.json is a contract object, and a "
      "bundle carries that only from spec 5; the spec was changed after export, so the bundle is not read under "
      "the older rules");
  Members without = m;
  without.erase("bundle_index.json");
  got = check(write("s4.zip", raw_zip(entries_of(without, manifest_over(without, "4")))));
  EXPECT_TRUE(got.passed()) << (got.problems.empty() ? "" : got.problems[0].line());
  got = check(write("s5.zip", raw_zip(entries_of(without, manifest_over(without, "5")))));
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].line(), "MEMBER_MISSING: bundle_index.json: missing, every bundle of spec 5 holds it");
  Members token = m;
  token.emplace("timestamps/1.tsr", "not a token");
  got = check(write("t5.zip", raw_zip(entries_of(token, manifest_over(token, "5")))));
  EXPECT_EQ(codes_in(got.problems), std::vector<std::string>{"MEMBER_UNKNOWN"});
  got = check(write("t6.zip", raw_zip(entries_of(token, manifest_over(token, "6")))));
  EXPECT_TRUE(got.passed()) << (got.problems.empty() ? "" : got.problems[0].line());
  EXPECT_EQ(got.lines.back(), "timestamp 1: not checked, give --tsa-roots FILE with the authority roots you trust");
}

TEST_F(BundleCheckTest, HeadFileIsComparedAsAValue) {
  Members m = members();
  const auto head = nlohmann::json::parse(m.at("head.json"));
  const std::string root = head["root"].get<std::string>();
  m["head.json"] = "{\"root\":\"" + root + "\",\n \"size\":2}";
  Checked got = check(write("h.zip", raw_zip(entries_of(m, manifest_over(m)))));
  EXPECT_TRUE(got.passed()) << (got.problems.empty() ? "" : got.problems[0].line());
  m["head.json"] = "{\"size\": 2.0, \"root\": \"" + root + "\"}\n";
  got = check(write("h2.zip", raw_zip(entries_of(m, manifest_over(m)))));
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].line(), "HEAD_MISMATCH: head.json: the bundle's head is {\"size\": 2.0, \"root\": \"" +
                                        root + "\"}, the ledger in the bundle gives {\"size\": 2, \"root\": \"" + root +
                                        "\"}");
}

TEST_F(BundleCheckTest, RefusalsOfTheCallersInputsLeaveNothingBehind) {
  export_bundle(store(), at("b.zip"));
  const auto before = leftovers();
  EXPECT_THROW(
      {
        try {
          verify_bundle(at("b.zip"), {.ns = "x"});
        } catch (const BundleRefused& e) {
          EXPECT_STREQ(e.what(), "namespace goes with witness_export: without an export nothing can check it");
          throw;
        }
      },
      BundleRefused);
  EXPECT_THROW(
      {
        try {
          verify_bundle(at("b.zip"), {.max_pin_age = 10});
        } catch (const BundleRefused& e) {
          EXPECT_STREQ(e.what(), "--max-pin-age needs pins, inside the bundle or given with --pins");
          throw;
        }
      },
      BundleRefused);
  EXPECT_THROW(verify_bundle(at("b.zip"), {.witness_key_id = std::string(64, 'a')}), BundleRefused);
  EXPECT_EQ(leftovers(), before);
}

TEST_F(BundleCheckTest, TheCommandPrintsLinesProblemsAndVerdict) {
  export_bundle(store(), at("b.zip"));
  Ran ran = seal_run({"verify-bundle", at("b.zip").string()});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.out.find("\nOK 0 problems\n"), std::string::npos) << ran.out;

  const Members m = members();
  std::vector<RawEntry> entries = entries_of(m, manifest_over(m));
  entries.push_back({.name = "notes/new.md", .data = "x"});
  ran = seal_run({"verify-bundle", write("bad.zip", raw_zip(entries)).string()});
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.out,
            "MEMBER_UNLISTED: notes/new.md: in the bundle but not listed in manifest.json\n"
            "FAIL 1 problem in the bundle's manifest, so its contents were not verified\n");

  ran = seal_run({"verify-bundle", at("nothing.zip").string()});
  EXPECT_EQ(ran.code, 2);
  EXPECT_EQ(ran.err, "refused: " + at("nothing.zip").string() + " is not a file\n");
  ran = seal_run({"verify-bundle", at("b.zip").string(), "--namespace", "x"});
  EXPECT_EQ(ran.err, "refused: --namespace goes with --witness-export\n");
  ran = seal_run({"verify-bundle", at("b.zip").string(), "--cadence", "0"});
  EXPECT_EQ(ran.err, "refused: --cadence must be a positive number of seconds\n");
}

TEST_F(BundleCheckTest, ReceiptsAreCheckedUnderTheCarriedStatementAndAnExpectedWitness) {
  const TestSigner witness(3);
  const auto receipts = at("receipts");
  std::filesystem::create_directories(receipts);
  write_text(receipts / "store.1.json", canonical_bytes(witness.receipt(*ledger_head_at(rows(), 1), "store", 1)));
  write_text(at("statement.json"), canonical_bytes(witness.statement()));
  const ExportOptions options{.receipts = receipts, .statement = at("statement.json")};
  export_bundle(store(), at("w.zip"), options);

  Checked got = check(at("w.zip"), {.witness_key_id = witness.key_id()});
  EXPECT_TRUE(got.passed()) << (got.problems.empty() ? "" : got.problems[0].line());
  EXPECT_EQ(got.lines.back(), "witness key_id: the one given, " + witness.key_id() +
                                  ", signed the bundle's witness_statement.json and 1 receipt it carries");
  EXPECT_NE(std::find(got.lines.begin(), got.lines.end(),
                      "spec: the manifest's spec is under no signature; the receipts the witness signed came with spec "
                      "5, so a bundle holding them that names an older spec is refused"),
            got.lines.end());
  const TestSigner other(4);
  EXPECT_THROW(verify_bundle(at("w.zip"), {.witness_key_id = other.key_id()}), BundleRefused);

  // The receipts without the statement: one problem, and no receipt is judged.
  Members m = collect_bundle(store(), options);
  m.erase("witness_statement.json");
  got = check(write("n.zip", raw_zip(entries_of(m, manifest_over(m)))));
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_EQ(got.problems[0].line(),
            "RECEIPT_UNREADABLE: receipts: the bundle carries receipts but no witness_statement.json, so no receipt's "
            "sig can be checked");
}

}  // namespace
}  // namespace seal::testing
