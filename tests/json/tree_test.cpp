/*
 * Checks the two steps that keep JSON trees shallow: a scan of the raw text for bracket depth, and
 * a parse that gives a discarded value when the text is too deep or malformed.
 */
#include "core/json/tree.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvine {
namespace {

std::string arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Depth is the largest number of brackets open at once. In ["\\",[[]]] the backslash is itself
// escaped, so the next quote ends the string and the brackets after it count, reaching 3 against a
// limit of 2.
TEST(JsonTree, NestingIsCountedOutsideStringsOnly) {
  const struct {
    const char* name;
    std::string text;
    std::size_t limit;
    bool within;
  } cases[] = {
      {"flat", R"({"a":1,"b":[1,2]})", 2, true},
      {"one level too deep", R"({"a":[{}]})", 2, false},
      {"brackets in a string", R"({"a":"[[[{{{"})", 1, true},
      {"escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, true},
      {"escaped backslash ends before the quote", R"(["\\",[[]]])", 2, false},
      {"siblings do not add up", "[[],[],[[]]]", 3, true},
      {"stray closers do not lend depth", "]]]]" + arrays(3), 3, true},
      {"at the default limit", arrays(kMaxJsonTreeDepth), kMaxJsonTreeDepth, true},
      {"past the default limit", arrays(kMaxJsonTreeDepth + 1), kMaxJsonTreeDepth, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_nesting_within(c.text, c.limit), c.within);
  }
}

// Copying and printing a tree recurse per level: what parse_json_tree gives must
// stay shallow enough for both.
TEST(JsonTree, ParseDiscardsTextsNestedTooDeep) {
  EXPECT_TRUE(parse_json_tree(arrays(1'000'000)).is_discarded());
  // The object around the arrays adds one level, so arrays that would pass alone are now one too
  // deep.
  EXPECT_TRUE(parse_json_tree(R"({"a":)" + arrays(kMaxJsonTreeDepth) + "}").is_discarded());
  EXPECT_TRUE(parse_json_tree("{not json").is_discarded());

  const nlohmann::json deepest = parse_json_tree(arrays(kMaxJsonTreeDepth));
  ASSERT_FALSE(deepest.is_discarded());
  const nlohmann::json copy = deepest;
  EXPECT_EQ(copy.dump(), arrays(kMaxJsonTreeDepth));
  EXPECT_EQ(parse_json_tree(R"({"k":"[[[","n":[1,{"m":null}]})")["n"][1], nlohmann::json({{"m", nullptr}}));
}

}  // namespace
}  // namespace tarvine
