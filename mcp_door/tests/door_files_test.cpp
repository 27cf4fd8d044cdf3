// The small JSON files two processes hand each other: read only when a plain file of at most
// 4096 bytes holding one JSON object, never through a link; written whole through a temporary
// name, in the sorted one-line form, refusing a link or anything but a file at either name.
#include "mcp_door/seal_door/platform/door_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "door_test_support.h"
#include "mcp_door/seal_door/core/errors.h"

namespace door_testing {
namespace {

TEST(DoorFiles, ASmallFileIsReadOnlyWhenPlainSmallUtf8AndOneObject) {
  Scratch scratch;
  const auto read = [&](const std::string& name) { return door::files::read_small(scratch / name); };
  write_file(scratch / "ok.json", "{\"id\": \"a\", \"v\": 1}");
  EXPECT_EQ(read("ok.json"), (nlohmann::json{{"id", "a"}, {"v", 1}}));
  // The text around the padding is 11 bytes, 9 before it and 2 after, so 4085 letters bring the
  // file to exactly 4096.
  std::string full = "{\"pad\": \"" + std::string(4096 - 11, 'x') + "\"}";
  ASSERT_EQ(full.size(), 4096u);
  write_file(scratch / "full.json", full);
  EXPECT_TRUE(read("full.json"));
  // The added space leaves the JSON valid, so only the size of 4097 bytes can be the reason to
  // refuse it.
  write_file(scratch / "over.json", full + " ");
  write_file(scratch / "list.json", "[1]");
  write_file(scratch / "text.json", "not json");
  // The byte 0xff occurs nowhere in UTF-8, so this is well-formed JSON but for its encoding.
  write_file(scratch / "bytes.json", "{\"a\": \"\xff\"}");
  fs::create_directories(scratch / "folder.json");
  // The link leads to a file that reads well by its own name, so it is the link that is refused.
  fs::create_symlink(scratch / "ok.json", scratch / "link.json");
  ::mkfifo((scratch / "pipe.json").c_str(), 0600);
  // The pipe has no writer, so a reader that opened it in the usual blocking way would hang here
  // and not merely fail.
  for (const char* name :
       {"over.json", "list.json", "text.json", "bytes.json", "folder.json", "link.json", "pipe.json", "missing.json"})
    EXPECT_FALSE(read(name)) << name;
}

TEST(DoorFiles, AnAtomicWriteRefusesLinksAndWhatIsNoFile) {
  Scratch scratch;
  const nlohmann::json object{{"v", 1}, {"id", "\u00e9"}, {"asked_at", "2026-01-05T10:00:00Z"}};
  // A temporary file left by a broken run must not stop the next write, nor may its bytes reach
  // the result.
  write_file(scratch / "request.json.tmp", "left over");
  door::files::write_atomic(scratch.path(), "request.json", "request.json.tmp", object);
  EXPECT_EQ(read_file(scratch / "request.json"),
            "{\"asked_at\": \"2026-01-05T10:00:00Z\", \"id\": \"\\u00e9\", \"v\": 1}\n");
  EXPECT_FALSE(fs::exists(scratch / "request.json.tmp"));
  EXPECT_EQ(fs::status(scratch / "request.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const auto refusal = [&](const std::string& name, const std::string& tmp) -> std::string {
    try {
      door::files::write_atomic(scratch.path(), name, tmp, object);
    } catch (const door::Refusal& r) {
      return r.what();
    }
    return "written";
  };
  // The link's target does not exist, so a check that followed links would see nothing at this
  // name and go on to write.
  fs::create_symlink(scratch / "elsewhere.json", scratch / "linked.json");
  EXPECT_EQ(refusal("linked.json", "linked.json.tmp"), "linked.json or linked.json.tmp is a link");
  fs::create_symlink(scratch / "elsewhere.json", scratch / "plain.json.tmp");
  EXPECT_EQ(refusal("plain.json", "plain.json.tmp"), "plain.json or plain.json.tmp is a link");
  // Neither refused write may have made the file its link points to.
  EXPECT_FALSE(fs::exists(scratch / "elsewhere.json"));
  fs::create_directories(scratch / "folder.json");
  EXPECT_EQ(refusal("folder.json", "folder.json.tmp"), "folder.json is not a file");
}

}  // namespace
}  // namespace door_testing
