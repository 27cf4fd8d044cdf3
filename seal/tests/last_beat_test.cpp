// Finding the time of the newest heartbeat or resume row, read from the ledger's end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "seal/ledger/ledger_open.h"
#include "seal/store/store.h"

namespace seal::testing {
namespace {

// T1 is one hour before T2. Cases that expect T1 from a ledger that also holds T2 show that a
// row's place and kind decide the answer, not the larger time.
const std::string T1 = "2026-10-17T09:00:00.000000Z";
const std::string T2 = "2026-10-17T10:00:00.000000Z";

std::string beat(const std::string& ts) { return "{\"kind\":\"heartbeat\",\"seq\":1,\"ts\":\"" + ts + "\"}\n"; }
std::string resume(const std::string& ts) { return "{\"kind\":\"resume\",\"seq\":1,\"ts\":\"" + ts + "\"}\n"; }
// The row has a valid time, T2, but no kind. A search that took the last time in the file,
// whatever its row, would answer T2 and fail the cases that put these rows last.
std::string write_row(int i) {
  return "{\"path\":\"n" + std::to_string(i) + ".md\",\"seq\":" + std::to_string(i) + ",\"ts\":\"" + T2 + "\"}\n";
}
// nest(2) gives "[[]]". The object around the value adds one level, so nest(99) makes a row 100
// deep and nest(299) one 300 deep.
std::string nest(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(LastBeat, TheNewestHeartbeatOrResumeInFileOrder) {
  ScratchFolder scratch;
  // The 2000 rows are 60 to 66 bytes each with their LF, 129,780 bytes in all, so a heartbeat
  // before them lies outside the last 64 KiB.
  std::string many_writes;  // past one 64 KiB block read from the end
  for (int i = 0; i < 2000; ++i) many_writes += write_row(i);
  struct Case {
    const char* what;
    std::string ledger;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"an empty ledger", "", std::nullopt},
      {"no heartbeat or resume", write_row(0) + write_row(1), std::nullopt},
      {"a heartbeat before a write", beat(T1) + write_row(1), T1},
      {"a resume after a heartbeat", beat(T1) + resume(T2), T2},
      {"the last in the file, not the latest time", resume(T2) + beat(T1), T1},
      {"a heartbeat without a valid time is passed over", beat(T1) + beat("2026-10-17 10:00"), T1},
      {"a kind that is not text is passed over", beat(T1) + "{\"kind\":[\"heartbeat\"],\"ts\":\"" + T2 + "\"}\n", T1},
      {"a pause whose reason names a heartbeat is passed over",
       beat(T1) + "{\"kind\":\"pause\",\"reason\":\"heartbeat\",\"ts\":\"" + T2 + "\"}\n", T1},
      {"a line that is not JSON is passed over", beat(T1) + "{\"kind\":\"heartbeat\",\"ts\":\"" + T2 + "\"\n", T1},
      {"white space and keys out of order", "{ \"ts\" : \"" + T1 + "\", \"kind\" : \"heartbeat\" }\n", T1},
      {"CR LF endings", "{\"kind\":\"heartbeat\",\"ts\":\"" + T1 + "\"}\r\n" + write_row(1), T1},
      {"a last line without its LF", "{\"kind\":\"resume\",\"ts\":\"" + T1 + "\"}", T1},
      {"a heartbeat nested 100 deep", "{\"kind\":\"heartbeat\",\"ts\":\"" + T1 + "\",\"x\":" + nest(99) + "}\n", T1},
      {"a heartbeat nested 300 deep", "{\"kind\":\"heartbeat\",\"ts\":\"" + T1 + "\",\"x\":" + nest(299) + "}\n", T1},
      {"a heartbeat far from the end", write_row(0) + beat(T1) + many_writes, T1},
      {"the first line of a long ledger", beat(T1) + many_writes, T1},
  };
  // One path serves all the cases, so the ledger is written before it is opened, and the
  // descriptor lives for a single case.
  for (const Case& c : cases) {
    const auto ledger = scratch.path() / "ledger.jsonl";
    write_text(ledger, c.ledger);
    const UniqueFd fd = open_ledger_to_read(ledger);
    ASSERT_TRUE(fd) << c.what;
    EXPECT_EQ(last_beat_of(fd.get()), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace seal::testing
