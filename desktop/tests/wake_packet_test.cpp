// The wake packet's words and its fitting: cuts, the verdict line, exit codes, the model a hook
// input names, the mistakes count, the lifecycle note's bytes, and the fitting to 9,000
// characters as a property over generated section sizes.
#include "desktop/pelorin_desktop/lifecycle/wake_packet.h"

#include <gtest/gtest.h>

#include <random>

#include "desktop/pelorin_desktop/lifecycle/lifecycle_note.h"

namespace desktop::lifecycle {
namespace {

// Code points of a UTF-8 text.
std::size_t points(const std::string& text) {
  // Continuation bytes have the top bits 10, so the 0xC0 mask turns them into 0x80 and they are
  // skipped. Each character is counted once, by its first byte: "\xC3\xA9" is two bytes and one
  // point.
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Needed because std::string(n, c) repeats a single byte and cannot repeat a two-byte letter.
std::string repeated(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(WakePacketWords, CutsCountCharactersAndEndInThreeDots) {
  // The default limit is inclusive: 1,500 characters come back untouched, and one more makes a
  // cut. The dots count towards the limit, so 1,497 letters + 3 dots = 1,500.
  EXPECT_EQ(cut_line(std::string(1500, 'a')), std::string(1500, 'a'));
  EXPECT_EQ(cut_line(std::string(1501, 'a')), std::string(1497, 'a') + "...");
  // Characters, not bytes: 1,501 two-byte letters keep 1,497 of them.
  EXPECT_EQ(cut_line(repeated("\xC3\xA9", 1501)), repeated("\xC3\xA9", 1497) + "...");
  // A given limit replaces the default, and the dots still come out of it: 5 - 3 leaves two
  // letters.
  EXPECT_EQ(cut_line("abcdef", 5), "ab...");
  // Bytes that are not UTF-8 become the replacement character.
  EXPECT_EQ(cut_line("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(WakePacketWords, TheVerdictLineAndTheExitCodes) {
  EXPECT_EQ(verdict_line(Status::amber("x")),
            "Pelorin verdict first: the record is not green. Before any other work, say this to the person as your "
            "first words: \"Amber: x\"");
  // The whole line is held to 1,500, not only the reason. The cut falls inside the reason, so the
  // closing quote is lost and the line ends in the dots.
  const std::string long_line = verdict_line(Status::red(std::string(3000, 'r')));
  EXPECT_EQ(long_line.size(), 1500u);
  EXPECT_TRUE(long_line.ends_with("rrr..."));
  // Amber and grey share code 1, so the exit code alone cannot tell them apart.
  EXPECT_EQ(exit_code(Status::green()), 0);
  EXPECT_EQ(exit_code(Status::amber("a")), 1);
  EXPECT_EQ(exit_code(Status::grey("g")), 1);
  EXPECT_EQ(exit_code(Status::red("r")), 2);
}

TEST(WakePacketWords, TheModelAHookInputNames) {
  // An empty, null or absent id falls back to display_name, but an id of the wrong type gives no
  // model even beside a usable display_name. Outer spaces are trimmed, and a control character
  // inside becomes a question mark. The limit here is 200 characters: 250 letters become 197 + 3
  // dots, while one two-byte letter + 199 others is 201 bytes and stays whole.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"model": "claude-opus-4"})", "claude-opus-4"},
      {R"({"model": {"id": "", "display_name": "Opus 4"}})", "Opus 4"},
      {R"({"model": {"display_name": "Opus 4"}})", "Opus 4"},
      {R"({"model": {"id": null, "display_name": "Opus 4"}})", "Opus 4"},
      {R"({"model": {"id": "opus-id", "display_name": "Opus 4"}})", "opus-id"},
      {R"({"model": {"id": 7, "display_name": "Opus 4"}})", std::nullopt},
      {R"({"model": {"id": ""}})", std::nullopt},
      {R"({"model": "   "})", std::nullopt},
      {R"({"model": " a\tb\u0001c "})", "a?b?c"},
      {R"({"model": 4})", std::nullopt},
      {R"({"session_id": "s"})", std::nullopt},
      {R"(["model"])", std::nullopt},
      {"not json", std::nullopt},
      {"{\"model\": \"a\xFF\"}", std::nullopt},
      {"", std::nullopt},
      {"{\"model\": \"" + std::string(250, 'm') + "\"}", std::string(197, 'm') + "..."},
      {"{\"model\": \"\xC3\xA9" + std::string(199, 'm') + "\"}", "\xC3\xA9" + std::string(199, 'm')},
  };
  for (const auto& [raw, model] : cases) EXPECT_EQ(model_from_hook(raw), model) << raw;
}

TEST(WakePacketWords, MistakesAreOpenUntilEnforced) {
  // The first "enforced by" stands before any date line, so it belongs to no entry. Entry 1 is
  // enforced despite its capitals and the space before the colon. Entry 2 has only blanks after
  // the colon and entry 3's line is indented, so both stay open. Entry 4 ignores the tabbed line
  // but is enforced by the last one, which needs no space after the colon.
  const std::string text =
      "# Mistakes\n\nenforced by: not an entry yet\n\n"
      "date: 2026-01-01\nwhat happened: a\nEnforced By : rule r1\n\n"
      "date: 2026-01-02\nwhat happened: b\nenforced by:   \n\n"
      "date: 2026-01-03\nwhat happened: c\n  enforced by: indented, so a continued line\n"
      "date:2026-01-04\n\tenforced by: tabbed\nenforced by:x\n";
  EXPECT_EQ(count_mistakes(text), (MistakesCount{.open = 2, .total = 4}));
  EXPECT_EQ(count_mistakes("# Mistakes\n"), (MistakesCount{}));
}

TEST(LifecycleNote, BytesAndWhatReadsAsTheEmptyNote) {
  // An unknown key such as "extra" must survive the round trip, and the escaped letter in the
  // model comes out as plain UTF-8.
  const nlohmann::json state = parse_state(
      R"({"v": 1, "events": {"start": "2026-03-04T05:06:07Z"}, "model": "Opus \u00e9", "extra": [1, 2.5, null], )"
      R"("handoff_used": "## Handoff x"})");
  // json.dumps(state, sort_keys=True, ensure_ascii=False) + "\n"
  EXPECT_EQ(state_text(state),
            "{\"events\": {\"start\": \"2026-03-04T05:06:07Z\"}, \"extra\": [1, 2.5, null], \"handoff_used\": "
            "\"## Handoff x\", \"model\": \"Opus \xC3\xA9\", \"v\": 1}\n");
  const nlohmann::json empty = {{"v", 1}, {"events", nlohmann::json::object()}};
  // "v" must be the number 1, so true does not pass for it, and "events" must be present and an
  // object. Cut-off JSON and bytes that are not UTF-8 read as the empty note too, with no
  // exception.
  for (const char* bytes : {"", "[]", "{\"v\": 2, \"events\": {}}", "{\"v\": 1, \"events\": []}", "{\"v\": 1}",
                            "{\"v\": true, \"events\": {}}", "{\"v\": 1, \"events\": {}", "\xFF"}) {
    EXPECT_EQ(parse_state(bytes), empty) << bytes;
  }
  EXPECT_EQ(state_text(parse_state("")), "{\"events\": {}, \"v\": 1}\n");
}

TEST(WakePacketFit, ALeftOutSectionIsNamedAndASmallerLaterOneStillShown) {
  const std::string status(100, 'S');
  // The newline between b's two lines counts: 3000 + 1 + 999 = 4000. Only b has to be named, and
  // its path supplies the "read it in" words.
  const std::vector<Section> sections{{"the a", "", {std::string(5000, 'a')}},
                                      {"the b", "/x/B.md", {std::string(3000, 'b'), std::string(999, 'b')}},
                                      {"the c", "/x/C.md", {std::string(10, 'c')}}};
  // 101 + 5001 kept; b (4000 + 1) would pass 8,400; c (11) fits.
  EXPECT_EQ(fit_sections({status}, sections), status + "\n" + std::string(5000, 'a') + "\n" + std::string(10, 'c') +
                                                  "\nCut to fit 9,000 characters: the b (read it in /x/B.md).");
  // A status section past 8,399 characters is cut plainly and leaves room for nothing else.
  const std::string huge(9500, 'S');
  // 8,399 characters and their newline fill the 8,400 exactly, so even a one-letter section is
  // left out. With no path, only its name is given.
  EXPECT_EQ(fit_sections({huge}, {{"the c", "", {"c"}}}),
            std::string(8399, 'S') + "\nCut to fit 9,000 characters: the c.");
  EXPECT_EQ(fit_sections({"a", "b"}, {}), "a\nb");
}

TEST(WakePacketFit, NeverPastTheBudgetTheStatusKeptWholeSectionsOnly) {
  // The fixed seed repeats the same sizes on each run, so a round number printed by a failure can
  // be reproduced.
  std::mt19937 random(20261215);
  for (int round = 0; round < 400; ++round) {
    // Sizes run from 1 to 9,500, so some rounds pass 8,399 and exercise the cut of the status
    // itself.
    const std::size_t status_size = 1 + random() % 9500;
    const std::string status(status_size, 'S');
    std::vector<Section> sections;
    const std::size_t count = random() % 9;
    for (std::size_t i = 0; i < count; ++i) {
      const char letter = static_cast<char>('a' + i);
      std::vector<std::string> lines;
      const std::size_t line_count = 1 + random() % 3;
      for (std::size_t l = 0; l < line_count; ++l) lines.emplace_back(random() % 2500, letter);
      // Long names too, so the cut line is cut at 598 characters.
      sections.push_back({std::string("section ") + letter + std::string(random() % 3 == 0 ? 200 : 0, letter),
                          random() % 2 ? "/p/" + std::string(1, letter) : "", lines});
    }
    const std::string text = fit_sections({status}, sections);
    // The body takes at most 8,400 with its newline and the cut line at most 598, together 8,998.
    ASSERT_LE(points(text), BUDGET);
    ASSERT_TRUE(text.starts_with(status.substr(0, 8399)));
    // From here the test works out the expected choice itself. Each piece is charged one newline,
    // so a status cut at 8,399 brings the sum to 8,400 and even an empty section no longer fits.
    std::size_t used = std::min<std::size_t>(status_size, 8399) + 1;
    std::vector<std::string> named;
    for (const Section& section : sections) {
      std::string joined;
      for (std::size_t l = 0; l < section.lines.size(); ++l) joined += (l ? "\n" : "") + section.lines[l];
      // A section that does not fit leaves the sum unchanged, so a smaller one after it may still
      // be taken.
      const bool fits = used + joined.size() + 1 <= 8400;
      if (fits) {
        used += joined.size() + 1;
        // The newline added to the text lets a section at its very end match, and the newlines on
        // both sides rule out a section shown in part.
        EXPECT_NE((text + "\n").find("\n" + joined + "\n"), std::string::npos) << round;
      } else {
        named.push_back(section.where.empty() ? section.name : section.name + " (read it in " + section.where + ")");
      }
    }
    const std::size_t last = text.rfind('\n');
    if (named.empty()) {
      EXPECT_EQ(text.find("Cut to fit"), std::string::npos) << round;
      continue;
    }
    // Without this stop, npos + 1 would wrap to 0 and the whole text would be compared with the
    // cut line.
    ASSERT_NE(last, std::string::npos);
    std::string line = "Cut to fit 9,000 characters: ";
    for (std::size_t i = 0; i < named.size(); ++i) line += (i ? "; " : "") + named[i];
    line += ".";
    // Names and paths here are ASCII, so bytes equal characters: 595 + 3 dots = 598.
    if (line.size() > 598) line = line.substr(0, 595) + "...";
    EXPECT_EQ(text.substr(last + 1), line) << round;
  }
}

TEST(WakePacketWords, AgesInThePacket) {
  const TimePoint now{std::chrono::seconds(1772600000)};
  EXPECT_EQ(packet_age(now - std::chrono::seconds(59), now), "under a minute ago");
  // Ages round down: 49 hours is two days and one hour.
  EXPECT_EQ(packet_age(now - std::chrono::hours(49), now), "2 days ago");
  // A time up to 60 seconds ahead, that second included, counts as just now; from 61 on it is
  // called ahead of the clock.
  EXPECT_EQ(packet_age(now + std::chrono::seconds(60), now), "under a minute ago");
  EXPECT_EQ(packet_age(now + std::chrono::seconds(61), now), "dated ahead of this computer's clock");
}

}  // namespace
}  // namespace desktop::lifecycle
