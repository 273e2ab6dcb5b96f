/*
 * Checks the text the JSON writer produces in pretty, compact and key-sorted form, and that the
 * reader turns it back into an equal record. One record type with enum, optional, map, list and
 * number members serves all the tests but for one hand-built tree. Whole strings are compared, so
 * a change of field order, indent or number format fails here.
 */
#include "core/json/writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/json/reader.h"

namespace tarvine::json_test {

enum class Colour { red, green };

struct Item {
  std::string name;
  Colour colour = Colour::red;
  std::uint32_t lot = 0;
  double tick = 0;
  std::optional<double> strike;
  std::map<Colour, std::string> tags;
  std::vector<std::string> list;
  bool operator==(const Item&) const = default;
};

}  // namespace tarvine::json_test

namespace tarvine::json {
template <>
struct EnumNames<json_test::Colour> {
  static constexpr std::array<std::string_view, 2> names = {"red", "green"};
};
template <>
struct RecordFields<json_test::Item> {
  using I = json_test::Item;
  static constexpr std::string_view name = "Item";
  // The pretty and compact forms write members in this order. An empty optional such as strike is
  // still written, as null.
  static constexpr auto fields = std::make_tuple(
      required("name", &I::name), required("colour", &I::colour), required("lot", &I::lot),
      required("tick", &I::tick), optional("strike", &I::strike), required("tags", &I::tags),
      required("list", &I::list));
};
}  // namespace tarvine::json

namespace tarvine::json_test {
namespace {

TEST(JsonWriter, PrettyKeepsFieldOrderAndEscapes) {
  Item item{"q\"\\/\b\f\n\r\t\x01\x1f\xC3\xA9", Colour::green, 75, 24500.0, std::nullopt, {}, {}};
  auto text = json::write_pretty(item);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"name\": \"q\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\xC3\xA9\",\n"
            "  \"colour\": \"green\",\n"
            "  \"lot\": 75,\n"
            "  \"tick\": 24500.0,\n"
            "  \"strike\": null,\n"
            "  \"tags\": {},\n"
            "  \"list\": []\n"
            "}");
}

TEST(JsonWriter, NestedPrettyIndentsByLevel) {
  Item item{"n", Colour::red, 1, 0.05, 1.5, {{Colour::green, "g"}}, {"a", "b"}};
  EXPECT_EQ(*json::write_pretty(item),
            "{\n  \"name\": \"n\",\n  \"colour\": \"red\",\n  \"lot\": 1,\n  \"tick\": 0.05,\n"
            "  \"strike\": 1.5,\n  \"tags\": {\n    \"green\": \"g\"\n  },\n"
            "  \"list\": [\n    \"a\",\n    \"b\"\n  ]\n}");
}

TEST(JsonWriter, CompactFormsAndFloats) {
  // JSON has no NaN, so it is written as null. The sum 0.1 + 0.2 needs 17 digits to read back as
  // the same double.
  Item item{"n", Colour::red, 1, std::numeric_limits<double>::quiet_NaN(), 0.1 + 0.2, {}, {}};
  EXPECT_EQ(*json::write_compact(item),
            R"({"name":"n","colour":"red","lot":1,"tick":null,"strike":0.30000000000000004,)"
            R"("tags":{},"list":[]})");
  EXPECT_EQ(*json::dump_compact_sorted(json::to_json_value(item)),
            R"({"colour":"red","list":[],"lot":1,"name":"n","strike":0.30000000000000004,)"
            R"("tags":{},"tick":null})");
  // Keys sort by byte value: "B" (0x42) comes before "a" (0x61), and the key starting with 0xC3
  // comes last.
  nlohmann::json body = {{"b", 1}, {"B", 2}, {"a", -1.0}, {"\xC3\xA9", true}};
  EXPECT_EQ(*json::dump_compact_sorted(body), "{\"B\":2,\"a\":-1.0,\"b\":1,\"\xC3\xA9\":true}");
}

TEST(JsonWriter, RejectsInvalidUtf8InsteadOfReplacing) {
  // The byte 0xFF cannot occur anywhere in valid UTF-8.
  Item item{"\xFF", Colour::red, 0, 0, std::nullopt, {}, {}};
  EXPECT_FALSE(json::write_pretty(item).ok());
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  // Covers the largest u32, a number small enough for an exponent, and empty strings. NaN must
  // stay out: it is written as null and never equals itself.
  const Item items[] = {
      {"", Colour::red, 0, 0.0, std::nullopt, {}, {}},
      {"\xE0\xA4\xA8 \"x\"", Colour::green, 4294967295u, 1e-7, -24500.25,
       {{Colour::red, "r"}, {Colour::green, ""}}, {"", "z"}},
  };
  for (const auto& item : items) {
    auto pretty = json::write_pretty(item);
    auto compact = json::write_compact(item);
    ASSERT_TRUE(pretty.ok() && compact.ok());
    EXPECT_EQ(*json::read<Item>(*pretty), item);
    EXPECT_EQ(*json::read<Item>(*compact), item);
  }
}

}  // namespace
}  // namespace tarvine::json_test
