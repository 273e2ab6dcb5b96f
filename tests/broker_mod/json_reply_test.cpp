#include "core/brokers/mod/json_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvine {
namespace {

// A reply nested this deep overflowed the stack when redacted, copied or printed.
std::string deep_reply() {
  return R"({"token":"s3cret","x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') +
         "}";
}

TEST(JsonReply, DeeplyNestedRepliesAreRefusedNotWalked) {
  const std::string body = deep_reply();
  EXPECT_EQ(redact_reply_secrets(body), body);  // unreadable replies are passed on as they are
  const auto parsed = parse_json(body);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "recursion limit exceeded");
  EXPECT_TRUE(parse_json_or_empty(body).empty());

  EXPECT_EQ(redact_reply_secrets(R"({"data":[{"token":"s3cret"}]})"), R"({"data":[{"token":"***"}]})");
}

}  // namespace
}  // namespace tarvine
