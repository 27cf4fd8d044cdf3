// The export check over a good folder made by export_vectors.py, and over copies of it
// spoiled one way each.
#include "witness/lib/exports/export_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "witness/lib/exports/export_page.h"
#include "witness/lib/keys/note.h"
#include "witness/tests/export_fixture.h"
#include "witness/tests/export_writer.h"

namespace witness::exports {
namespace {

using ::testing::ElementsAre;
using testing::Fixture;
using ::testing::IsEmpty;

// An empty result means nothing was found wrong; otherwise there is one line per problem, giving
// file, place, field and reason.
std::vector<std::string> check(const Fixture& f, const CheckOptions& options = {}) {
  return check_files(f.files, options);
}

TEST(ExportCheck, TheGoodFolderChecksOut) {
  Fixture f;
  CheckOptions options;
  options.key_id = testing::VECTOR_KEY_ID;
  // The list is read from the feed's own first cosignature, so its cosigner counts as listed and
  // unlisted has to stay 0.
  options.cosigners =
      note::read_vkeys(f.get("feed.json").find("cosignatures")->as_array()[0].find("vkey")->as_string());
  options.require_feed = true;
  Problems problems;
  EXPECT_THAT(check_files(f.files, options, &problems), IsEmpty());
  EXPECT_EQ(problems.unlisted, 0U);
  EXPECT_EQ(to_hex(*export_public_key(f.files)), to_hex(public_bytes(testing::witness_key())));
}

TEST(ExportCheck, TheFixtureWriterMakesTheSameFolderAsTheScript) {
  // The library's own row, fold, usage and page makers agree byte for byte with the
  // folder made apart from them.
  Fixture f;
  ExportFiles made = testing::write_vector_export();
  // The loop below looks up the names of f.files in made, so without this an extra file in made
  // would go unnoticed.
  ASSERT_EQ(made.size(), f.files.size());
  for (const auto& [name, entry] : f.files) {
    ASSERT_TRUE(made.contains(name)) << name;
    EXPECT_EQ(made.at(name).kind, entry.kind) << name;
    EXPECT_EQ(made.at(name).bytes, entry.bytes) << name;
  }
}

TEST(ExportCheck, AnIndexWithoutKindIsTheOneLine) {
  Fixture f;
  Json index = f.get("index.json");
  index.as_object().erase("kind");
  f.put("index.json", index);
  f.put("folds.json", Json(JsonArray{Json("not a fold")}));  // nothing past the index is looked at
  EXPECT_THAT(check(f), ElementsAre("index.json: field kind: is missing; the export's index is a traveling object of "
                                    "kind witness_export, and an export made before the contract has none, so it is "
                                    "refused"));
}

TEST(ExportCheck, IndexShape) {
  struct Case {
    std::function<void(Json&)> spoil;
    std::string want;
  };
  std::vector<Case> cases = {
      {[](Json& i) { i["id"] = "did:key:z6Mk"; },
       "index.json: field id: is not a field of the export index; the witness is named by key_id alone, and any "
       "other field is refused"},
      {[](Json& i) { i["kind"] = "Witness_export"; },
       "index.json: field kind: must be witness_export, got 'Witness_export'"},
      {[](Json& i) { i["v"] = 1; },
       "index.json: field v: must be the integer 2, since rows carry the pinner's public key"},
      {[](Json& i) { i.as_object().erase("namespaces"); }, "index.json: field namespaces: is missing"},
      {[](Json& i) { i["key_id"] = "AB"; },
       "index.json: field key_id: must be exactly 64 lower case hex characters, the SHA-256 of the witness's public "
       "key"},
      {[](Json& i) { i["namespaces"] = JsonArray{}; }, "index.json: field namespaces: must be an object"},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps one case's fault out of the next.
    Fixture f;
    Json index = f.get("index.json");
    c.spoil(index);
    f.put("index.json", index);
    // ElementsAre is an exact match, so a misshapen index must bring this one line and no
    // follow-on lines about other files.
    EXPECT_THAT(check(f), ElementsAre(c.want));
  }
}

TEST(ExportCheck, FilesAndNames) {
  Fixture f;
  // Sound content under a name with a capital letter, so the name alone is at fault.
  f.files["pins/Upper.json"] = f.files.at("pins/beta.json");
  f.files["notes.txt"] = FileEntry{FileEntry::Kind::file, "x"};
  // A space after the opening bracket leaves the JSON value as it was, but the bytes are no longer
  // the canonical ones.
  f.files["folds.json"].bytes.insert(1, " ");
  CheckOptions given;
  given.key_id = std::string(64, 'a');
  std::vector<std::string> lines = check(f, given);
  // Several faults at once bring further lines, so this asks for the named ones and leaves room
  // for others.
  EXPECT_THAT(lines, ::testing::IsSupersetOf({
                         "notes.txt: field file: is not a file an export makes",
                         "index.json: field key_id: is not the witness key_id given to check against",
                         "folds.json: field file: the file is not in canonical form",
                         "statement.json: field key_id: names another key than the witness key_id in index.json",
                         "pins/Upper.json: field file: is not a namespace file",
                     }));
  // With no key known, every fold's by is reported.
  EXPECT_THAT(lines, ::testing::Contains("folds.json: fold 3: field by: is not the witness identifier being checked "
                                         "against"));
}

TEST(ExportCheck, AOneDayGapInTheFolds) {
  Fixture f;
  JsonArray folds = f.get("folds.json").as_array();
  // Takes out the fold of 2026-03-02, so the list goes from 03-01 to 03-03. Indexes count from 0
  // and reported folds from 1, so the new folds[1] is "fold 2".
  folds.erase(folds.begin() + 1);
  // Brings the rest of the export in line with the edited list, which leaves the gap as the one
  // thing to report.
  f.reseal_folds(folds);
  EXPECT_THAT(check(f), ElementsAre("folds.json: fold 2: field day: is not the day after the fold before it"));
}

TEST(ExportCheck, AnEmptyDaysDigest) {
  Fixture f;
  JsonArray folds = f.get("folds.json").as_array();
  // The case means something only while fold 2 covers a day without rows; if the vectors change
  // that, the test stops here.
  ASSERT_EQ(folds[1].find("rows")->integer_text(), "0");
  // The SHA-256 of nothing, not of "[]".
  folds[1]["digest"] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  f.reseal_folds(folds);
  EXPECT_THAT(check(f), ElementsAre("folds.json: fold 2: field digest: does not match the row chains in the export "
                                    "for 2026-03-02"));
}

TEST(ExportCheck, ANamespaceTakenOutOfAFoldedDay) {
  // Without a feed, only the folds show rows taken out of a day they cover.
  Fixture f;
  f.files.erase("feed.json");
  f.files.erase("pins/beta.json");
  Json index = f.get("index.json");
  index["namespaces"].as_object().erase("beta");
  f.put("index.json", index);
  // The page is drawn from the index and the namespace files, so it has to follow the removal. The
  // folds are left as they were: fold 1 still counts 3 rows, 2 of alpha and 1 of beta, and the one
  // missing namespace shows in four of its fields.
  f.repage();
  EXPECT_THAT(
      check(f),
      ElementsAre("folds.json: fold 1: field rows: counts 3 rows but the export holds 2 for 2026-03-01",
                  "folds.json: fold 1: field namespaces: does not match the namespaces with rows on 2026-03-01",
                  "folds.json: fold 1: field digest: does not match the row chains in the export for 2026-03-01",
                  "folds.json: fold 1: field usage: does not match the rows in the export for 2026-03-01: "
                  "namespace beta is listed but has no rows that day"));
}

TEST(ExportCheck, RowsAreCheckedOneByOne) {
  Fixture f;
  f.files.erase("feed.json");
  Json alpha = f.get("pins/alpha.json");
  // A space in place of the T. The next row chains over this one, so the edit also breaks prev in
  // row 3. Folds and page depend on the rows too, hence the superset match below.
  alpha.as_array()[1]["received_at"] = "2026-03-01 12:00:00Z";
  f.put("pins/alpha.json", alpha);
  std::vector<std::string> lines = check(f);
  EXPECT_THAT(lines, ::testing::IsSupersetOf({
                         "pins/alpha.json: row 2: field received_at: is not a time in the form YYYY-MM-DDTHH:MM:SSZ",
                         "pins/alpha.json: row 3: field prev: does not match the chain of the row before it",
                     }));
}

TEST(ExportCheck, TheVectorsPageIsTheOneTheLibraryWrites) {
  Fixture f;
  Json index = f.get("index.json");
  NamespaceRows logs;
  // The index and these rows are all that render_page is given, so a checker can draw the page
  // again from the export itself and compare bytes.
  for (const char* ns : {"alpha", "beta"}) logs[ns] = f.get(std::string("pins/") + ns + ".json").as_array();
  EXPECT_EQ(render_page(index, logs), f.files.at("index.html").bytes);
}

TEST(ExportCheck, AOneByteChangeToThePage) {
  Fixture f;
  std::string& page = f.files.at("index.html").bytes;
  // Changes W to w in place; the length stays the same, so it takes a comparison of the bytes to
  // show it.
  page[page.find("Witness record")] = 'w';
  EXPECT_THAT(check(f), ElementsAre("index.html: field file: is not the page that index.json and the namespace files "
                                    "give"));
  f.files.at("index.html") = FileEntry{FileEntry::Kind::folder, {}};
  EXPECT_THAT(check(f), ElementsAre("index.html: field file: is a folder, not a file"));
  f.files.erase("index.html");
  EXPECT_THAT(check(f), ElementsAre("index.html: field file: the file is missing"));
}

TEST(ExportCheck, APageNotComparedWhenTheIndexCannotDrawIt) {
  Fixture f;
  f.reseal_folds({});
  Json index = f.get("index.json");
  // A null still counts as a given field, which is the fault reported below.
  index["latest_fold"] = nullptr;
  f.put("index.json", index);
  // With a sound index this alone would bring an index.html line. Its absence below shows that the
  // page comparison is left out.
  f.files.at("index.html").bytes += " ";
  std::vector<std::string> lines = check(f);
  EXPECT_THAT(lines, ::testing::Contains("index.json: field latest_fold: is given, but folds.json holds no fold; an "
                                         "absent value is an absent field"));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::StartsWith("index.html"))));
}

TEST(ExportCheck, AFileOverTheCapIsNotRead) {
  // The vectors' index.json is 1924 bytes, feed.json 1351; without its index nothing else
  // of the export can be tied to a witness.
  ExportFiles files = read_folder(testing::vectors_folder(), 1400);
  // The cap of 1400 falls between the two sizes, so one read shows both outcomes. A file over the
  // cap keeps its entry, marked too_large, and is not dropped as if it were missing.
  EXPECT_EQ(files.at("feed.json").kind, FileEntry::Kind::file);
  EXPECT_EQ(files.at("index.json").kind, FileEntry::Kind::too_large);
  EXPECT_THAT(check_files(files), ElementsAre("index.json: field file: the file is larger than 1400 bytes, more than "
                                              "an export file can hold, so it was not read"));
}

}  // namespace
}  // namespace witness::exports
