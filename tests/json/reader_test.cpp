/*
 * Checks the typed JSON reader: how it fills records, enums, maps and numbers from text, and how
 * it words its errors. The sample types are described to the reader by EnumNames and RecordFields
 * specialisations, and json::read then fills them from either an object or an array. Many cases
 * start from one valid base object that obj() extends or a replace call edits, so the edit alone
 * decides the outcome. The tests share no changing state and may run in any order.
 */
#include "core/json/reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tarvine::json_test {

enum class Shade { dark, oled, light };

struct Pair {
  std::string first;
  std::string second;
  // Lets EXPECT_EQ compare whole pairs and vectors of pairs.
  bool operator==(const Pair&) const = default;
};

struct Sample {
  std::string text;
  std::uint16_t port = 0;
  std::uint32_t count = 0;
  std::uint64_t big = 0;
  std::int32_t delta = 0;
  double ratio = 0;
  bool flag = false;
  // Light is not the zero enumerator, so a field that was zeroed instead of left alone would read
  // as dark and be noticed.
  Shade shade = Shade::light;
  std::optional<std::string> note;
  std::vector<Pair> pairs;
  std::map<Shade, Pair> by_shade;
};

}  // namespace tarvine::json_test

namespace tarvine::json {
// Specialisations must be declared in a namespace enclosing the primary template and before the
// first json::read that would instantiate them, so this block stands between the types and the
// tests.
template <>
struct EnumNames<json_test::Shade> {
  // Only position ties a name to its enumerator: names[1] is "oled" because Shade::oled is 1. A
  // new or moved enumerator needs the same change here. The unknown-variant error lists the names
  // in this order too.
  static constexpr std::array<std::string_view, 3> names = {"dark", "oled", "light"};
};
template <>
struct RecordFields<json_test::Pair> {
  // Shows up in error texts, as in "expected struct Pair with 2 elements".
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = std::make_tuple(required("first", &json_test::Pair::first),
                                                 required("second", &json_test::Pair::second));
};
template <>
struct RecordFields<json_test::Sample> {
  using S = json_test::Sample;
  static constexpr std::string_view name = "Sample";
  // Order matters, because the array form assigns values by position. The seven required fields
  // come first, so an array may stop after them; 6 values are too few and 12 are more than the 11
  // fields. An empty object is reported by the first required field, `text`.
  static constexpr auto fields = std::make_tuple(
      required("text", &S::text), required("port", &S::port), required("count", &S::count),
      required("big", &S::big), required("delta", &S::delta), required("ratio", &S::ratio),
      required("flag", &S::flag), optional("shade", &S::shade), optional("note", &S::note),
      optional("pairs", &S::pairs), optional("by_shade", &S::by_shade));
};
}  // namespace tarvine::json

namespace tarvine::json_test {
namespace {

// Seven required members; each case edits this base.
constexpr const char* kBase =
    R"("text":"a","port":1,"count":2,"big":3,"delta":-4,"ratio":0.5,"flag":true)";

// The comma is added only with a non-empty extra, since a trailing comma would make the base
// itself malformed. An extra that names a base key, such as "port":1, is how the duplicate cases
// are made.
std::string obj(const std::string& extra) {
  return "{" + std::string(kBase) + (extra.empty() ? "" : "," + extra) + "}";
}

struct ErrorCase {
  const char* name;
  std::string json;
  std::string error_prefix;  // the error text must start with this
};

TEST(JsonReader, RejectsWithExactTexts) {
  const ErrorCase cases[] = {
      {"duplicate known key", obj(R"("port":1)"), "duplicate field `port`"},
      {"duplicate even before a bad second value", obj(R"("flag":"x")"), "duplicate field `flag`"},
      {"missing first required", R"({"port":1})", "missing field `text`"},
      {"empty object", "{}", "missing field `text`"},
      {"u16 above range", R"({"text":"a","port":65536})", "invalid value: integer `65536`, expected u16"},
      {"u32 negative", obj("").replace(obj("").find("\"count\":2"), 9, "\"count\":-1"),
       "invalid value: integer `-1`, expected u32"},
      {"u32 above range", obj("").replace(obj("").find("\"count\":2"), 9, "\"count\":4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"integer written as float", R"({"text":"a","port":500.0})",
       "invalid type: floating point `500.0`, expected u16"},
      {"duplicate spelled with an escape", obj(R"("t\u0065xt":"b")"), "duplicate field `text`"},
      {"integer with exponent", R"({"text":"a","port":5e2})", "invalid type: floating point"},
      {"i32 below range", obj("").replace(obj("").find("\"delta\":-4"), 10, "\"delta\":-2147483649"),
       "invalid value: integer `-2147483649`, expected i32"},
      {"string for bool", obj("").replace(obj("").find("\"flag\":true"), 11, "\"flag\":\"true\""),
       "invalid type: string \"true\", expected a boolean"},
      {"null for string", R"({"text":null})", "invalid type: null, expected a string"},
      {"unknown enum", obj(R"("shade":"Dark")"),
       "unknown variant `Dark`, expected one of `dark`, `oled`, `light`"},
      {"null enum", obj(R"("shade":null)"), "invalid type: null, expected a variant name"},
      {"enum object with value", obj(R"("shade":{"oled":1})"), "invalid type: integer `1`"},
      {"unknown map key", obj(R"("by_shade":{"DARK":{"first":"a","second":"b"}})"),
       "unknown variant `DARK`"},
      {"map not object", obj(R"("by_shade":null)"), "invalid type: null, expected a map"},
      {"sequence not array", obj(R"("pairs":{})"), "invalid type: map, expected a sequence"},
      {"nested record error", obj(R"("pairs":[{"first":"a"}])"), "missing field `second`"},
      {"record of wrong type", R"("text")", "invalid type: string \"text\", expected struct Sample"},
      {"array form too short", R"(["a",1,2,3,-4,0.5])",
       "invalid length 6, expected struct Sample with 11 elements"},
      {"array form too long",
       R"(["a",1,2,3,-4,0.5,true,"dark",null,[],{},12])",
       "invalid length 12, expected struct Sample with 11 elements"},
      {"pair of one", obj(R"("pairs":[["a"]])"), "invalid length 1, expected struct Pair with 2 elements"},
      {"trailing text", obj("") + " x", ""},
      {"second document", obj("") + " {}", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF" + obj(""), "unexpected byte-order mark"},
      {"empty text", "", "EOF while parsing a value"},
      {"malformed skipped value", obj(R"("extra":[1,tru])"), ""},
      {"malformed skipped object", obj(R"("extra":{"a" 1})"), ""},
      {"unclosed object", "{" + std::string(kBase), ""},
      {"invalid utf-8", obj("\"note\":\"\xC3\x28\""), ""},
      {"raw control character in a string", obj("\"note\":\"a\tb\""),
       "Within strings, some characters must be escaped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::read<Sample>(c.json);
    // Leaves the whole test at the first text that reads without error, so error() below is only
    // asked of a failed result.
    ASSERT_FALSE(r.ok());
    // Searching backwards from position 0 is a starts-with test. An empty prefix matches anything,
    // so those cases only demand a failure that carries a position and leave its wording free.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

TEST(JsonReader, ReportsLineAndColumn) {
  auto r = json::read<Pair>("{\n  \"first\": \"a\",\n  \"first\": \"b\"}");
  ASSERT_FALSE(r.ok());
  // Counted from 1, column 12 is the opening quote of the second value: two spaces, seven
  // characters of quoted key, a colon and a space come before it.
  EXPECT_EQ(r.error(), "duplicate field `first` at line 3 column 12");
}

TEST(JsonReader, ReadsObjectAndArrayForms) {
  struct Case {
    const char* name;
    std::string json;
  };
  // Each text must give the same values. The reordered one hides 1e400, too large for a double,
  // and a 30-digit integer under unknown keys: a skipped number is not held to any range.
  const Case cases[] = {
      {"object in order", obj("")},
      {"object reordered, unknown keys of every kind skipped",
       R"({"flag":true,"x":{"a":[1,{"b":null}]},"ratio":0.5,"delta":-4,"y":[],"big":3,)"
       R"("count":2,"z":1e400,"port":1,"w":123456789012345678901234567890,"text":"a"})"},
      {"escaped key", R"({"t\u0065xt":"a","port":1,"count":2,"big":3,"delta":-4,"ratio":0.5,"flag":true})"},
      {"array form, required only", R"(["a",1,2,3,-4,0.5,true])"},
      {"white space around", " \n\t" + obj("") + " \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::read<Sample>(c.json);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->text, "a");
    EXPECT_EQ(r->port, 1);
    EXPECT_EQ(r->count, 2u);
    EXPECT_EQ(r->big, 3u);
    EXPECT_EQ(r->delta, -4);
    EXPECT_EQ(r->ratio, 0.5);
    EXPECT_TRUE(r->flag);
    EXPECT_EQ(r->shade, Shade::light);  // absent optional keeps its default
    EXPECT_FALSE(r->note.has_value());
  }
}

// The integers sit on the edges of their types. An enum may also be written as an object with its
// name as the key and null as the value, and one list may mix pairs in array and object form.
TEST(JsonReader, ReadsValuesAtTheirLimits) {
  auto r = json::read<Sample>(
      R"({"text":"\u00e9\n","port":65535,"count":4294967295,"big":18446744073709551615,)"
      R"("delta":-2147483648,"ratio":7,"flag":false,"shade":{"oled":null},"note":null,)"
      R"("pairs":[["a","b"],{"second":"d","first":"c"}],)"
      R"("by_shade":{"dark":["x","y"],"dark":["p","q"],"light":["l","m"]}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "\xC3\xA9\n");
  EXPECT_EQ(r->port, 65535);
  EXPECT_EQ(r->count, 4294967295u);
  EXPECT_EQ(r->big, 18446744073709551615u);
  // 2147483648 does not fit a 32-bit int, so the lowest value is reached by a subtraction that
  // stays in range.
  EXPECT_EQ(r->delta, -2147483647 - 1);
  EXPECT_EQ(r->ratio, 7.0);  // an integer is a valid float
  EXPECT_EQ(r->shade, Shade::oled);
  EXPECT_FALSE(r->note.has_value());
  EXPECT_EQ(r->pairs, (std::vector<Pair>{{"a", "b"}, {"c", "d"}}));
  // Three entries give two keys because "dark" comes twice: a repeated map key is accepted, unlike
  // a repeated record field.
  ASSERT_EQ(r->by_shade.size(), 2u);
  EXPECT_EQ(r->by_shade.at(Shade::dark), (Pair{"p", "q"}));  // the later entry wins
}

// Skipping an unknown member recurses once per level: a deep one must fail as
// any unreadable text does, not overflow the stack.
TEST(JsonReader, BoundsTheNestingOfSkippedValues) {
  // Alternates arrays and objects so that skipping has to recurse through both kinds: three closed
  // levels give [{"k":[0]}].
  auto nested = [](std::size_t levels, bool closed) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += (i % 2 == 0) ? "[" : "{\"k\":";
    if (!closed) return text;
    text += "0";
    // Closes from the innermost level outwards, so each closer matches its opener. The test comes
    // before the decrement, so the body sees levels - 1 down to 0.
    for (std::size_t i = levels; i-- > 0;) text += (i % 2 == 0) ? "]" : "}";
    return text;
  };
  const struct {
    const char* name;
    std::string json;
    bool ok;
  } cases[] = {
      // Crashed a 1 MB stack, the Windows thread default.
      {"found by fuzzing: 6,000 arrays", R"({"zz":)" + std::string(6000, '[') + std::string(6000, ']') + "}",
       false},
      {"a million closed levels", obj("\"zz\":" + nested(1'000'000, true)), false},
      {"one level past the limit", obj("\"zz\":" + nested(json::kMaxSkipDepth + 1, true)), false},
      {"past the limit inside a skipped array element", R"(["a",1,2,3,-4,0.5,true,"dark",null,[],{},)" +
                                                            nested(json::kMaxSkipDepth + 1, true) + "]",
       false},
      {"at the limit", obj("\"zz\":" + nested(json::kMaxSkipDepth, true)), true},
  };
  // The record's own brace is not counted: kMaxSkipDepth levels under "zz" still read, and one
  // more fails. In the array case the surplus twelfth element is skipped before the length is
  // judged, so the depth error is reported and not "invalid length 12".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::read<Sample>(c.json);
    if (c.ok) {
      EXPECT_TRUE(r.ok()) << r.error();
      continue;
    }
    ASSERT_FALSE(r.ok());
    // The prefix stops before the column number, which depends on where the nested value starts.
    EXPECT_EQ(r.error().rfind("recursion limit exceeded at line 1 column ", 0), 0u) << r.error();
  }
}

TEST(JsonReader, ReadsScalarsAndContainersAtTheTop) {
  EXPECT_EQ(*json::read<Shade>(R"( "dark" )"), Shade::dark);
  EXPECT_EQ(*json::read<Shade>(R"({"light":null})"), Shade::light);
  // The object form of an enum needs exactly one key, so both two keys and none are refused.
  EXPECT_FALSE(json::read<Shade>(R"({"light":null,"dark":null})").ok());
  EXPECT_FALSE(json::read<Shade>(R"({})").ok());
  EXPECT_FALSE(json::read<Shade>("\"dark\" 1").ok());
  EXPECT_EQ(*json::read<std::uint16_t>("19527"), 19527);
  EXPECT_FALSE(json::read<std::uint16_t>("-1").ok());
  EXPECT_TRUE(json::read<std::vector<Pair>>("[]")->empty());
}

}  // namespace
}  // namespace tarvine::json_test
