// engine.json: its reader and refusals, the name rule, the namespace and the bytes setup writes.
#include "desktop/pelorin_desktop/config/engine_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "desktop/pelorin_desktop/core/error.h"
#include "desktop/pelorin_desktop/engine/engine.h"
#include "seal/platform/temporary_folder.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// Runs the step and returns the text of the Error it throws. A step that succeeds gives "(no
// refusal)", which fails the caller's comparison with a readable message. Other exception types
// pass through and fail the test.
std::string config_refusal(const std::function<void()>& step) {
  try {
    step();
  } catch (const Error& refused) {
    return refused.what();
  }
  return "(no refusal)";
}

class EngineConfigFile : public ::testing::Test {
 protected:
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the bytes are on disk before the next read.
  void write(const std::string& bytes) {
    std::ofstream(root / "engine.json", std::ios::binary | std::ios::trunc) << bytes;
  }
  // Must stay declared before root, which is initialised from it; members are initialised in the
  // order they are declared.
  seal::TemporaryFolder folder{"config"};
  fs::path root = folder.path();
  // The engine on that folder, made on first use.
  Engine& engine() const {
    if (!engine_) engine_.emplace(root);
    return *engine_;
  }
  // Mutable because the const engine() fills it on first use. Being declared after folder, it is
  // destroyed before the temporary folder goes.
  mutable std::optional<Engine> engine_;
};

// A missing engine.json gives an empty optional and not an Error, which is how a folder not yet
// set up differs from a broken one.
TEST_F(EngineConfigFile, ReadsTheFieldsAsTheFileHoldsThem) {
  EXPECT_FALSE(read_config(engine())) << "a folder not set up";
  write(
      "{\"agent\": \" Bo \", \"v\": 1, \"person\": \"Ann\", \"namespace\": \"pelorin-0123456789abcdef\", "
      "\"outside_tools\": [\"x\"], \"later\": {\"a\": 1}}");
  const std::optional<EngineConfig> config = read_config(engine());
  ASSERT_TRUE(config);
  // The reader leaves the spaces round the name in place, while clean_name trims them.
  EXPECT_EQ(config->agent(), " Bo ");
  EXPECT_EQ(config->person(), "Ann");
  // The fields keep the order of the file, and keys such as "later" are kept too.
  EXPECT_EQ(config->fields.begin().key(), "agent");
  EXPECT_EQ(config->fields["later"]["a"], 1);
}

TEST_F(EngineConfigFile, Refusals) {
  // Field v has to be the number 1: true, "1" and a missing v get the same refusal as 2. A name of
  // spaces counts as empty, while a missing or numeric one is "must be text".
  const struct {
    std::string bytes;
    std::string sentence;
  } cases[] = {
      {"{\"v\": 1,", "engine.json is not readable JSON: "},
      {"\xff", "engine.json is not readable JSON: it is not UTF-8 text"},
      {"{\"v\": 1, \"v\": 1}", "engine.json is not readable JSON: it holds the key 'v' twice in one object"},
      {"[1]", "engine.json is not a JSON object"},
      {"{\"v\": 2, \"person\": \"A\", \"agent\": \"B\"}", "engine.json: field v is not 1"},
      {"{\"v\": true, \"person\": \"A\", \"agent\": \"B\"}", "engine.json: field v is not 1"},
      {"{\"v\": \"1\", \"person\": \"A\", \"agent\": \"B\"}", "engine.json: field v is not 1"},
      {"{\"person\": \"A\", \"agent\": \"B\"}", "engine.json: field v is not 1"},
      {"{\"v\": 1, \"person\": \"  \", \"agent\": \"B\"}", "engine.json: field person is empty"},
      {"{\"v\": 1, \"agent\": \"B\"}", "engine.json: field person must be text"},
      {"{\"v\": 1, \"person\": \"A\", \"agent\": 7}", "engine.json: field agent must be text"},
      {"{\"v\": 1, \"person\": \"A\", \"agent\": \"B\\nC\"}",
       "engine.json: field agent holds a line break or another control character"},
  };
  for (const auto& c : cases) {
    // The same engine serves all the cases, so each read has to see the bytes just written.
    write(c.bytes);
    const std::string said = config_refusal([&] { read_config(engine()); });
    // Compares only the start, because the first sentence is followed by details of the parse
    // error.
    EXPECT_TRUE(said.starts_with(c.sentence)) << c.bytes << " gave " << said;
  }
}

TEST_F(EngineConfigFile, AFileThatCannotBeReadFailsWithTheSystemsWords) {
  // A folder in the file's place exists but cannot be read as a file, so the failure is of kind
  // system and not a complaint about content.
  fs::create_directory(root / "engine.json");
  try {
    read_config(engine());
    ADD_FAILURE() << "a folder was read";
  } catch (const Error& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::system);
    EXPECT_STREQ(failure.what(), "engine.json: Is a directory");
  }
}

TEST(CleanName, TheNameRule) {
  EXPECT_EQ(clean_name(std::string_view("  Zoë  \t"), "the person's name"), "Zoë");
  EXPECT_EQ(clean_name(std::string_view("A $agent"), "the agent's name"), "A $agent");
  EXPECT_EQ(clean_name(std::string_view(std::string(80, 'x')), "the agent's name"), std::string(80, 'x'));
  std::string eighty_accents;
  for (int i = 0; i < 80; ++i) eighty_accents += "é";
  // The limit counts characters, not bytes: 80 accented letters take more than 80 bytes in UTF-8
  // and still pass.
  EXPECT_EQ(clean_name(std::string_view(eighty_accents), "n"), eighty_accents);
  // Holds JSON values so that null and 5 can be tried as well as text. The wide space U+3000 is
  // trimmed like a plain one, 81 letters are one too many, and 0x7f counts as a control character.
  const struct {
    nlohmann::ordered_json value;
    std::string sentence;
  } cases[] = {
      {nullptr, "the person's name must be text"},
      {5, "the person's name must be text"},
      {"", "the person's name is empty"},
      {" \u3000 ", "the person's name is empty"},
      {std::string(81, 'x'), "the person's name is longer than 80 characters"},
      {"Ann\nLee", "the person's name holds a line break or another control character"},
      {"Ann\x7f", "the person's name holds a line break or another control character"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config_refusal([&] { clean_name(c.value, "the person's name"); }), c.sentence) << c.value.dump();
  }
}

TEST(Namespace, NewNamespacesAreRandomAndWellFormed) {
  const std::regex shape("^pelorin-[0-9a-f]{16}$");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string name = new_namespace();
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    seen.insert(name);
  }
  // The set drops duplicates, so a size of 20 means no name came twice. With 16 hex digits a
  // chance repeat in so few draws is negligible.
  EXPECT_EQ(seen.size(), 20u);
}

// Pins the exact bytes: the key order, the two-space indent, "ë" kept as UTF-8 and not escaped,
// and the closing newline.
TEST(ConfigBytes, AsPythonWritesThem) {
  // From python3: json.dumps({...}, indent=2, ensure_ascii=False) + "\n".
  EXPECT_EQ(config_bytes("Zoë $x", "Bo", "pelorin-0123456789abcdef"),
            "{\n  \"v\": 1,\n  \"person\": \"Zoë $x\",\n  \"agent\": \"Bo\",\n  \"namespace\": "
            "\"pelorin-0123456789abcdef\"\n}\n");
}

}  // namespace
}  // namespace desktop
