/*
 * Fixes the text of the marker kept in seal_pending.json and how it is read back. pending_text
 * gives the bytes, write_pending puts them in the file, and read_pending returns the marker, or
 * nothing when there is no file. parse_pending is tested on bare text, without a folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/sealing/pending_marker.h"
#include "engine_folder_fixture.h"

namespace desktop {
namespace {

using testing::EngineFolderTest;
namespace fs = std::filesystem;

class PendingMarkerTest : public EngineFolderTest {};

TEST_F(PendingMarkerTest, TheFilesBytesAreExact) {
  // python3: json.dumps(fields, sort_keys=True, ensure_ascii=False) + "\n"
  const PendingMarker write{
      "agent", std::nullopt, "memory/facts/caf\xc3\xa9.md", 7, std::string(32, 'a') + std::string(32, 'b'), 5};
  PendingMarker w = write;
  w.sha256 = "abababababababababababababababababababababababababababababababab";
  EXPECT_EQ(pending_text(w),
            "{\"by\": \"agent\", \"path\": \"memory/facts/caf\xc3\xa9.md\", \"rows\": 7, \"sha256\": "
            "\"abababababababababababababababababababababababababababababababab\", \"size\": 5, \"v\": 1}\n");
  // The values stand in the order by, kind, path, rows, sha256, size. A kind is written only when
  // set, so the text above has no such key; this removal has an empty hash and size 0.
  const PendingMarker removal{"tour", "removed", "tour/a.md", 3, "", 0};
  EXPECT_EQ(pending_text(removal),
            "{\"by\": \"tour\", \"kind\": \"removed\", \"path\": \"tour/a.md\", \"rows\": 3, \"sha256\": \"\", "
            "\"size\": 0, \"v\": 1}\n");
  write_pending(engine(), removal);
  EXPECT_EQ(read_at(root / "seal_pending.json"), pending_text(removal));
  EXPECT_EQ(read_pending(engine()), removal);
  // The temporary name must be gone once the write has succeeded.
  EXPECT_FALSE(fs::exists(root / "seal_pending.json.tmp"));
}

TEST_F(PendingMarkerTest, NoFileIsNoUnfinishedSeal) { EXPECT_EQ(read_pending(engine()), std::nullopt); }

TEST_F(PendingMarkerTest, ALinkAtTheTemporaryNameFailsTheWrite) {
  put("target", "kept");
  fs::create_symlink(root / "target", root / "seal_pending.json.tmp");
  // Writing through the link would overwrite target, so the write has to fail, with target's bytes
  // as they were and no marker left behind.
  EXPECT_ANY_THROW(write_pending(engine(), {"watcher", std::nullopt, "a.md", 0, "", 0}));
  EXPECT_EQ(read_at(root / "target"), "kept");
  EXPECT_FALSE(fs::exists(root / "seal_pending.json"));
}

TEST(PendingMarkerReader, RefusesInItsOrder) {
  const std::string good_tail = R"("sha256": "", "by": "w", "size": 0, "rows": 0)";
  struct Case {
    std::string text;
    std::string refusal;
  };
  // Fields are checked in the order v, path, sha256, by, size, rows, and the first fault is the
  // one named: with sha256 and by both 3, the refusal names sha256. Numbers must be JSON integers,
  // so true and 1.0 fail as v, and 1.5 fails as size.
  const std::vector<Case> cases = {
      {"{\"v\": 1, ", "seal_pending.json is not readable JSON: "},
      {"\xff", "seal_pending.json is not readable JSON: "},
      {"[]", "seal_pending.json: field v is not 1"},
      {R"({"path": 3})", "seal_pending.json: field v is not 1"},
      {R"({"v": true, "path": "a"})", "seal_pending.json: field v is not 1"},
      {R"({"v": 1.0, "path": "a"})", "seal_pending.json: field v is not 1"},
      {R"({"v": 1, "sha256": 3})", "seal_pending.json: field path is missing or of the wrong kind"},
      {R"({"v": 1, "path": "a", "sha256": 3, "by": 3})",
       "seal_pending.json: field sha256 is missing or of the wrong kind"},
      {R"({"v": 1, "path": "a", "sha256": "", "size": 0})",
       "seal_pending.json: field by is missing or of the wrong kind"},
      {R"({"v": 1, "path": "a", "sha256": "", "by": "w", "size": true, "rows": "x"})",
       "seal_pending.json: field size is missing or of the wrong kind"},
      {R"({"v": 1, "path": "a", "sha256": "", "by": "w", "size": 1.5})",
       "seal_pending.json: field size is missing or of the wrong kind"},
      {R"({"v": 1, "path": "a", "sha256": "", "by": "w", "size": 0, "rows": false})",
       "seal_pending.json: field rows is missing or of the wrong kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_pending(c.text);
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      // Only the start is compared, since the JSON parser's own words may follow the colon.
      EXPECT_THAT(std::string(e.what()), ::testing::StartsWith(c.refusal));
    }
  }
  // An unknown field is passed over, and a missing kind is read as not set.
  EXPECT_EQ(parse_pending(R"({"v": 1, "path": "a", )" + good_tail + R"(, "other": [1]})"),
            (PendingMarker{"w", std::nullopt, "a", 0, "", 0}));
}

}  // namespace
}  // namespace desktop
