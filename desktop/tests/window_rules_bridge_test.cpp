// The Rules page's operations through the bridge: a rule added as the person's own, tried
// without being counted, and listed with its firings, its text coming back exactly as given
// however much it looks like markup.
#include <gtest/gtest.h>

#include "bridge_page_fixture.h"

namespace desktop::testing {
namespace {

using window::Answer;

class RulesBridgeTest : public BridgePageTest {};

TEST_F(RulesBridgeTest, ARuleIsAddedTriedAndListedAsPlainText) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const std::string hostile = "<img src=x onerror=\"alert('x')\"> javascript:void(0)";
  const std::string reason = "<script>alert(1)</script>\nsecond line";
  const Answer added = api->call("add_rule", nlohmann::json::array({hostile, reason}));
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(added["rule"]["text"], hostile);
  EXPECT_EQ(added["rule"]["reason"], reason);
  EXPECT_EQ(added["rule"]["by"], "person");
  EXPECT_TRUE(added.contains("status"));
  const std::string id = added["rule"]["id"];
  EXPECT_EQ(rows().back()["path"], "rules/rules.json");

  const Answer blocked = api->call("try_rule", nlohmann::json::array({id, "then " + hostile + " again"}));
  ASSERT_EQ(blocked["ok"], true) << blocked.dump();
  EXPECT_EQ(blocked["verdict"], "BLOCK");
  EXPECT_TRUE(blocked["lines"].is_array());
  EXPECT_EQ(blocked["record"]["state"], "green");
  EXPECT_EQ(api->call("try_rule", nlohmann::json::array({id, "ls -la"}))["verdict"], "OK");

  // Trying counts nothing: the page lists the rule with no firing.
  const Answer page = api->call("rules", nullptr);
  ASSERT_EQ(page["ok"], true) << page.dump();
  bool listed = false;
  for (const auto& rule : page["rules"]) {
    if (rule["id"] != id) continue;
    listed = true;
    EXPECT_EQ(rule["text"], hostile);
    EXPECT_EQ(rule["reason"], reason);
    EXPECT_EQ(rule["fired"], 0);
  }
  EXPECT_TRUE(listed) << page.dump();
}

TEST_F(RulesBridgeTest, WhatIsNotARuleIsRefusedWithNothingWritten) {
  connect();
  Controller controller(page_inputs());
  const auto api = bridge(controller);
  const std::size_t before = rows().size();
  for (const nlohmann::json& given :
       {nlohmann::json::array({"", "why"}), nlohmann::json::array({5, "why"}), nlohmann::json::array({"x"}),
        nlohmann::json::array({"never do x", "why", "M99"}), nlohmann::json::array()}) {
    const Answer answer = api->call("add_rule", given);
    EXPECT_EQ(answer["ok"], false) << given;
    EXPECT_TRUE(answer["error"].is_string()) << given;
    EXPECT_FALSE(answer.contains("status")) << given;
  }
  EXPECT_EQ(rows().size(), before);
  // An id that is not text names no rule.
  for (const nlohmann::json& id : {nlohmann::json(5), nlohmann::json(nullptr), nlohmann::json("r999")}) {
    const Answer answer = api->call("try_rule", nlohmann::json::array({id, "text"}));
    EXPECT_EQ(answer["ok"], false) << id;
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with("there is no rule ")) << answer.dump();
  }
}

}  // namespace
}  // namespace desktop::testing
