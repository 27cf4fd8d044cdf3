// The rule that keeps the app's own files out of packets and stamps, and the names the outputs
// are offered under.
#include "desktop/pelorin_desktop/own_files/output_names.h"

#include <gtest/gtest.h>

#include <chrono>

#include "desktop/pelorin_desktop/own_files/packet_refusal.h"

namespace desktop {
namespace {

// The sentence goes on straight after the refused path, so it starts with a blank. The stamp's
// refusal ends with the same words.
const std::string OWN_TAIL =
    " is one of the files the app keeps for itself, not a note. A court packet is only for your notes, such as "
    "RESUME.md or a file in memory/.";

TEST(PacketRefusal, KeepsTheAppsOwnFilesOutAndLetsNotesThrough) {
  struct Case {
    std::string rel;
    // Holds the whole expected sentence, or nullopt when the note may go into a packet.
    std::optional<std::string> sentence;
  };
  // Names are compared without regard to case, yet the sentence shows the caller's own spelling.
  // The path is tidied first: "pins/" loses its slash, and "./memory//declined.jsonl" becomes
  // memory/declined.jsonl. Only whole names count, so jobsite.md passes although jobs is refused.
  const Case cases[] = {
      {"SEAL_HEAD.JSON", "No court packet was made: SEAL_HEAD.JSON" + OWN_TAIL},
      {"Jobs/x.json", "No court packet was made: Jobs/x.json" + OWN_TAIL},
      {"receipts", "No court packet was made: receipts" + OWN_TAIL},
      {"pins/", "No court packet was made: pins" + OWN_TAIL},
      {"sealed/notes/RESUME.md", "No court packet was made: sealed/notes/RESUME.md" + OWN_TAIL},
      {"./memory//declined.jsonl", "No court packet was made: memory/declined.jsonl" + OWN_TAIL},
      {"engine.json", "No court packet was made: engine.json" + OWN_TAIL},
      {"practice/practice_note.txt", "No court packet was made: practice/practice_note.txt" + OWN_TAIL},
      // The Kelvin sign folds to "k": it cannot hide the backup folder.
      {"bac\u212Aup", "No court packet was made: bac\u212Aup" + OWN_TAIL},
      {"RESUME.md", std::nullopt},
      {"rules/rules.json", std::nullopt},
      {"memory\\x.md", std::nullopt},
      {"jobsite.md", std::nullopt},
      {"receipts.md", std::nullopt},
      {"../x", "No court packet was made: ../x is not the name of a note in your engine folder."},
      {"memory\\..\\..\\x",
       "No court packet was made: memory\\..\\..\\x is not the name of a note in your engine folder."},
      {"/etc/passwd", "No court packet was made: /etc/passwd is not the name of a note in your engine folder."},
      // A name that does not print is shown with its escapes, never as a line of its own.
      {"../a\nb\u200b", "No court packet was made: ../a\\nb\\u200b is not the name of a note in your engine folder."},
      {"", "No court packet was made: no note was named."},
      {" \t\n", "No court packet was made: no note was named."},
  };
  for (const Case& c : cases) EXPECT_EQ(packet_refusal(c.rel), c.sentence) << c.rel;
  // A backslash between folder and file is read as "/".
  EXPECT_EQ(packet_refusal("jobs\\x.json"), "No court packet was made: jobs/x.json" + OWN_TAIL);
  // Only the opening words change from packet to stamp. The dereference needs "receipts" to be
  // refused, since a nullopt has nothing to read.
  EXPECT_EQ(as_stamp_refusal(*packet_refusal("receipts")), "No stamp was made: receipts" + OWN_TAIL);
}

// Counts from midnight UTC of one fixed day, so at_utc(9, 5, 7) is 09:05:07 whatever time zone the
// machine is in.
TimePoint at_utc(int hours, int minutes, int seconds) {
  using namespace std::chrono;
  return sys_days(year(2026) / March / 5) + hours * 1h + minutes * 1min + seconds * 1s;
}

TEST(OutputNames, CutTheNotesLastNameDown) {
  const TimePoint now = at_utc(9, 5, 7);
  // The expected names are built from this value, so the test pins the stamp's length but not its
  // text.
  const std::string stamp = proof_stamp(now);
  ASSERT_EQ(stamp.size(), 17u) << stamp;
  // Only the last name of the path is used. The run ": " becomes one "_", "!" becomes another, and
  // the dot stays.
  EXPECT_EQ(packet_name("memory/facts/Trip: May!.md", now), "pelorin-packet-Trip_May_.md-" + stamp + ".zip");
  // Nothing is left of "_._" once its ends are trimmed, so a packet falls back to "file" and a
  // stamp to "note".
  EXPECT_EQ(packet_name("memory/facts/_._", now), "pelorin-packet-file-" + stamp + ".zip");
  EXPECT_EQ(stamp_name("memory/facts/_._", now), "pelorin-stamp-note-" + stamp + ".pdf");
  EXPECT_EQ(stamp_name("memory\\caf\u00e9 plan.md", now), "pelorin-stamp-caf_plan.md-" + stamp + ".pdf");
  // The slash in the closing tag splits the name: "script>" is left, its ">" turns into "_", and
  // trimming gives "script".
  EXPECT_EQ(packet_name("<script>x</script>", now), "pelorin-packet-script-" + stamp + ".zip");

  struct Case {
    std::string name, expected;
  };
  // Underscores and dots are trimmed from the ends, a hyphen is not. "a//b" gives "a_b", so
  // name_part does not split paths itself.
  for (const Case& c : {Case{"my store", "my_store"}, Case{"..x..", "x"}, Case{"@@", ""}, Case{"a//b", "a_b"},
                        Case{"_-_", "-"}, Case{"a\u00e9\u00e9b", "a_b"}})
    EXPECT_EQ(name_part(c.name, ""), c.expected) << c.name;
}

TEST(OutputNames, AddTheSuffixUnlessItIsThereInAnyCase) {
  EXPECT_EQ(with_suffix("x", ".zip").string(), "x.zip");
  EXPECT_EQ(with_suffix("/tmp/x", ".zip").string(), "/tmp/x.zip");
  EXPECT_EQ(with_suffix("/tmp/x.ZIP", ".zip").string(), "/tmp/x.ZIP");
  // Only the very end of the name counts, so a ".zip" in the middle does not stop the suffix from
  // being added.
  EXPECT_EQ(with_suffix("/tmp/x.zip.txt", ".zip").string(), "/tmp/x.zip.txt.zip");
  EXPECT_EQ(with_suffix("/tmp/card.Pdf", ".pdf").string(), "/tmp/card.Pdf");
}

}  // namespace
}  // namespace desktop
