#include "seal/contract/namespace_for.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "seal/core/refused.h"

namespace seal {
namespace {

TEST(NamespaceRule, WhatPasses) {
  for (const std::string& ok :
       std::vector<std::string>{"a", "0", "ops", "pelorin-0123456789abcdef", "a.b_c-d", std::string(64, 'z')})
    EXPECT_TRUE(is_namespace(std::string_view(ok))) << ok;
  for (const std::string& bad :
       std::vector<std::string>{"", "-a", ".a", "_a", "Ops", "a b", "a/b", "é", std::string(65, 'z'), "a\n"})
    EXPECT_FALSE(is_namespace(std::string_view(bad))) << bad;
}

TEST(NamespaceRule, NamespaceFor) {
  EXPECT_EQ(namespace_for("ops", "ops"), "ops");
  EXPECT_EQ(namespace_for("ops", std::nullopt), "ops");
  EXPECT_EQ(namespace_for(std::nullopt, "dev"), "dev");
  const auto message = [](const std::optional<std::string>& sealed, const std::optional<std::string>& given) {
    try {
      namespace_for(sealed, given);
    } catch (const Refused& e) {
      return std::string(e.what());
    }
    return std::string("(no refusal)");
  };
  EXPECT_EQ(message("ops", "dev"),
            "namespace: the store sealed the namespace ops, and 'dev' was given; the sealed one is the store's until "
            "seal namespace --move changes it");
  EXPECT_EQ(message(std::nullopt, "Bad Name"),
            "the namespace 'Bad Name' must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, "
            "starting with a letter or digit");
  EXPECT_EQ(message(std::nullopt, "it's\n"),
            "the namespace \"it's\\n\" must be 1 to 64 characters from a to z, 0 to 9, dot, underscore and hyphen, "
            "starting with a letter or digit");
  EXPECT_EQ(message(std::nullopt, std::nullopt),
            "namespace: the store has sealed no namespace, and none was given; its next write or pin seals one, or run "
            "seal namespace NAME");
}

}  // namespace
}  // namespace seal
