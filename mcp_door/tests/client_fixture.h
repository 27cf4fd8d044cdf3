#pragma once
// A test program's one Node client, shared by its tests, and each test's own folder with the
// built seal programs to make stores, pins and damage as a person would.
#include <gtest/gtest.h>

#include "sdk_client.h"

namespace door_testing {

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { client_ = new SdkClient(); }
  static void TearDownTestSuite() {
    delete client_;
    client_ = nullptr;
  }
  static SdkClient& client() { return *client_; }

  // The seal program and the runner, on this test's folders.
  Ran seal(const std::vector<std::string>& words, const std::map<std::string, std::optional<std::string>>& env = {}) {
    std::vector<std::string> all{SEAL_PROGRAM};
    all.insert(all.end(), words.begin(), words.end());
    return run(all, env);
  }
  void write_note(const fs::path& store, const std::string& note, const std::string& text) {
    const Ran ran = seal({"--root", store.string(), "write", note, text});
    ASSERT_EQ(ran.code, 0) << ran.said();
  }
  void pin(const fs::path& store, const fs::path& pins) {
    const Ran ran = run({SEAL_RUNNER_PROGRAM, "--root", store.string(), "--pins", pins.string(), "pin"});
    ASSERT_EQ(ran.code, 0) << ran.said();
  }
  // The door's own run, with no client: the exit and what it said.
  Ran door(const std::vector<std::string>& words, const std::map<std::string, std::optional<std::string>>& env = {},
           const std::string& input = "") {
    std::vector<std::string> all{DOOR_PROGRAM};
    all.insert(all.end(), words.begin(), words.end());
    return run(all, env, input);
  }

  static const nlohmann::ordered_json& structured(const nlohmann::ordered_json& result) {
    return result["structuredContent"];
  }
  static std::string text_of(const nlohmann::ordered_json& result) { return result["content"][0]["text"]; }

  Scratch scratch;

 private:
  inline static SdkClient* client_ = nullptr;
};

}  // namespace door_testing
