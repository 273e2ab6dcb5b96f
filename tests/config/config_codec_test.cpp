/*
 * Checks that the JSON reader for the app's configuration accepts and rejects exactly the expected
 * inputs, and that written records read back unchanged. The helpers at the top build valid JSON
 * for a config, a set of credentials and a watchlist row, and the tests then alter one detail at a
 * time. `expect_cases` runs such a table against one `deserialize_...` function and compares the
 * start of the error text. Separate tests look at the values produced: defaults, repeated keys,
 * and records given as arrays instead of objects.
 */
#include "core/config/config_codec.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

// The thirteen required keys of AppConfig; `extra` members are appended.
std::string app(const std::string& extra = "", const std::string& credentials = "{}",
                const std::string& watchlist = "[]") {
  // `credentials` and `watchlist` are inserted as raw JSON, so a test can also pass a value of the
  // wrong type. The three optional keys, theme, accent and density, are left out.
  std::string s = R"({"active_broker":"kotak","credentials":)" + credentials +
                  R"(,"watchlist":)" + watchlist +
                  R"(,"amibroker_path":"C:\\AB","amibroker_db_path":"D","enable_ole_push":false,)"
                  R"("ole_push_interval_ms":200,"enable_plugin_ipc":true,"ipc_port":0,)"
                  R"("default_backfill_interval":"5m","default_backfill_days":10,)"
                  R"("tarvine_platform_url":"https://p","tarvine_telegram_url":"https://t")";
  // Extra members come last, so a key repeated through `extra` is the second occurrence, the one
  // reported as a duplicate.
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

// The required members only. The broker is fyers, which lets a test file these credentials under
// another broker's key and see that both names are kept.
constexpr const char* kSevenCreds =
    R"({"broker_type":"fyers","api_key":"k","api_secret":"s","access_token":"a",)"
    R"("pin_or_password":"p","totp_secret":"t","redirect_uri":"r"})";

// A complete row without `broker_bindings`, the one member that may be absent.
constexpr const char* kRow =
    R"({"broker_token":"NSE_EQ:1","broker_symbol":"X","amibroker_symbol":"X","exchange":"NSE",)"
    R"("instrument_type":"EQ","lot_size":1,"enabled":true})";

// Changes the first match only. The text must occur in `kRow`: otherwise `find` gives `npos` and
// `replace` throws, so a mistyped case stops the test instead of silently checking the unchanged
// row.
std::string row_with(const std::string& replace_from, const std::string& replace_to) {
  std::string r = kRow;
  r.replace(r.find(replace_from), replace_from.size(), replace_to);
  return r;
}

struct Case {
  const char* name;
  std::string json;
  std::string error_prefix;  // empty: the read must succeed
};

// `read` can be any of the deserializers, as all their results offer `ok()` and `error()`. The
// table is run in order, and a case that succeeds where an error was expected ends the helper,
// leaving the rest unchecked.
void expect_cases(const std::vector<Case>& cases, auto read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.json);
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      // `rfind` from position 0 matches only at the start, so this is a prefix test. The text
      // after the prefix, such as the position, may vary.
      EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
      // Each error must also say where in the JSON it arose.
      EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
  }
}

// With several keys missing, the first required one is named. A repeated known key is an error
// even if both values are equal, while unknown keys are skipped whatever they hold. One bad row
// fails the entire config.
TEST(ConfigCodec, AppConfigCases) {
  // The lengths 12 and 26 are those of `"ipc_port":0` and `"ole_push_interval_ms":200`. The offset
  // is found in a second `app()` text, which works because both calls give the same string.
  expect_cases(
      {
          {"empty object", "{}", "missing field `active_broker`"},
          {"thirteen required keys", app(), ""},
          {"capitalised theme", app(R"("theme_mode":"Dark")"),
           "unknown variant `Dark`, expected one of `dark`, `oled`, `light`"},
          {"null theme", app(R"("theme_mode":null)"), "invalid type: null"},
          {"unknown accent", app(R"("accent_color":"red")"),
           "unknown variant `red`, expected one of `cyan`, `emerald`, `violet`, `amber`, `rose`, "
           "`blue`"},
          {"unknown keys with object and array values", app(R"("x":{"a":[1]},"y":[{}])"), ""},
          {"ipc_port twice with equal values", app(R"("ipc_port":0)"), "duplicate field `ipc_port`"},
          {"ipc_port 65536", app().replace(app().find("\"ipc_port\":0"), 12, "\"ipc_port\":65536"),
           "invalid value: integer `65536`"},
          {"ipc_port -1", app().replace(app().find("\"ipc_port\":0"), 12, "\"ipc_port\":-1"),
           "invalid value: integer `-1`"},
          {"push period 500.0",
           app().replace(app().find("\"ole_push_interval_ms\":200"), 26,
                         "\"ole_push_interval_ms\":500.0"),
           "invalid type: floating point"},
          {"credentials key in capitals", app("", R"({"DHAN":)" + std::string(kSevenCreds) + "}"),
           "unknown variant `DHAN`, expected one of `dhan`, `fyers`, `upstox`, `aliceblue`, "
           "`kotak`, `mstock`, `zerodha`"},
          {"credentials not an object", app("", "[]"), "invalid type: sequence, expected a map"},
          {"watchlist null", app("", "{}", "null"), "invalid type: null, expected a sequence"},
          {"one bad row fails it all", app("", "{}", "[" + std::string(kRow) + "," +
                                                         row_with(",\"enabled\":true", "") + "]"),
           "missing field `enabled`"},
          {"top level string", R"("config")",
           "invalid type: string \"config\", expected struct AppConfig"},
          {"twelve elements",
           R"(["dhan",{},[],"a","b",true,1,true,1,"1m",1,"u"])",
           "invalid length 12, expected struct AppConfig with 16 elements"},
          {"seventeen elements",
           R"(["dhan",{},[],"a","b",true,1,true,1,"1m",1,"u","t","dark","cyan",false,1])",
           "invalid length 17, expected struct AppConfig with 16 elements"},
          {"byte-order mark", "\xEF\xBB\xBF" + app(), "unexpected byte-order mark"},
          {"text after the object", app() + "x", "JSON document ended early"},
          {"second value after the object", app() + " {}", "trailing characters"},
      },
      deserialize_app_config);
}

TEST(ConfigCodec, AppConfigValues) {
  auto object = deserialize_app_config(app());
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->active_broker, BrokerType::kotak);
  // These three were not in the JSON, so they show the defaults: light, cyan and not compact.
  EXPECT_EQ(object->theme_mode, ThemeMode::light);
  EXPECT_EQ(object->accent_color, AccentColor::cyan);
  EXPECT_FALSE(object->compact_density);
  EXPECT_TRUE(object->credentials.empty());
  EXPECT_EQ(object->amibroker_path, "C:\\AB");

  // Array elements are taken in field order. Thirteen elements cover the required fields and the
  // last three take their defaults, so the result equals the object form.
  auto array = deserialize_app_config(
      R"(["kotak",{},[],"C:\\AB","D",false,200,true,0,"5m",10,"https://p","https://t"])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, *object);

  // An enum value may also be written as an object with the variant as its only key and null as
  // its value. `ipc_port_x` is an unknown key and must not be taken for a repeated `ipc_port`.
  auto full = deserialize_app_config(app(
      R"("theme_mode":{"oled":null},"accent_color":"amber","compact_density":true,"ipc_port_x":1)"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->theme_mode, ThemeMode::oled);
  EXPECT_EQ(full->accent_color, AccentColor::amber);
  EXPECT_TRUE(full->compact_density);

  // The largest port that fits; 65536 is refused in the table above.
  auto port = deserialize_app_config(
      app().replace(app().find("\"ipc_port\":0"), 12, "\"ipc_port\":65535"));
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port->ipc_port, 65535);

  // "dhan" twice: the later entry wins; the key is not compared with broker_type.
  std::string second = kSevenCreds;
  // Only the API key differs between the two entries, so the value read back tells which of them
  // was kept.
  second.replace(second.find("\"k\""), 3, "\"k2\"");
  auto creds = deserialize_app_config(
      app("", "{\"dhan\":" + std::string(kSevenCreds) + ",\"dhan\":" + second + "}"));
  ASSERT_TRUE(creds.ok()) << creds.error();
  ASSERT_EQ(creds->credentials.size(), 1u);
  EXPECT_EQ(creds->credentials.at(BrokerType::dhan).api_key, "k2");
  // The map key says dhan and the record inside says fyers; both survive as written.
  EXPECT_EQ(creds->credentials.at(BrokerType::dhan).broker_type, BrokerType::fyers);
}

TEST(ConfigCodec, BrokerCredentialsCases) {
  std::string no_redirect = kSevenCreds;
  // 19 is the length of the member with its leading comma. As it is the last member, cutting it
  // out leaves valid JSON.
  no_redirect.replace(no_redirect.find(",\"redirect_uri\":\"r\""), 19, "");
  // An array needs the seven required values and may have up to 14. A value of the wrong type is
  // reported as soon as it is read, so `"api_key":null` gives a type error although later required
  // keys are missing too.
  expect_cases(
      {
          {"seven required keys", kSevenCreds, ""},
          {"without redirect_uri", no_redirect, "missing field `redirect_uri`"},
          {"without broker_type and api_key", R"({"api_secret":"s"})", "missing field `broker_type`"},
          {"array of seven", R"(["dhan","k","s","a","p","t","r"])", ""},
          {"array of six", R"(["dhan","k","s","a","p","t"])",
           "invalid length 6, expected struct BrokerCredentials with 14 elements"},
          {"array of fifteen", R"(["dhan","","","","","","","","","","","","","",""])",
           "invalid length 15, expected struct BrokerCredentials with 14 elements"},
          {"null text", R"({"broker_type":"dhan","api_key":null})", "invalid type: null"},
          {"number text", R"({"broker_type":"dhan","api_key":5})", "invalid type: integer `5`"},
          {"unknown broker", R"({"broker_type":"kite"})", "unknown variant `kite`"},
          {"value of wrong type", "true", "invalid type: boolean `true`, expected struct BrokerCredentials"},
          {"empty text", "", "EOF while parsing a value"},
      },
      deserialize_broker_credentials);

  auto seven = deserialize_broker_credentials(kSevenCreds);
  ASSERT_TRUE(seven.ok());
  // The seven members after the redirect address were not given and become empty strings.
  EXPECT_EQ(*seven, (BrokerCredentials{BrokerType::fyers, "k", "s", "a", "p", "t", "r", "", "", "",
                                       "", "", "", ""}));
  auto array = deserialize_broker_credentials(R"(["fyers","k","s","a","p","t","r"])");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*array, *seven);
}

TEST(ConfigCodec, WatchlistCases) {
  // Most cases append to or replace one member of `kRow`. Leaving out `broker_bindings` is fine,
  // but null is not the same as absent and is refused. `lot_size` takes whole numbers from 0 up to
  // 4294967295, so 0 passes and 4294967296 fails.
  expect_cases(
      {
          {"row without bindings", kRow, ""},
          {"bindings null", row_with("\"enabled\":true", R"("enabled":true,"broker_bindings":null)"),
           "invalid type: null, expected a map"},
          {"bindings array", row_with("\"enabled\":true", R"("enabled":true,"broker_bindings":[])"),
           "invalid type: sequence, expected a map"},
          {"binding key in capitals",
           row_with("\"enabled\":true",
                    R"("enabled":true,"broker_bindings":{"Dhan":{"broker_token":"a","broker_symbol":"b"}})"),
           "unknown variant `Dhan`"},
          {"lot_size -1", row_with("\"lot_size\":1", "\"lot_size\":-1"), "invalid value: integer `-1`"},
          {"lot_size 2^32", row_with("\"lot_size\":1", "\"lot_size\":4294967296"),
           "invalid value: integer `4294967296`"},
          {"lot_size 1.5", row_with("\"lot_size\":1", "\"lot_size\":1.5"), "invalid type: floating point"},
          {"lot_size 0", row_with("\"lot_size\":1", "\"lot_size\":0"), ""},
          {"enabled as text", row_with("\"enabled\":true", "\"enabled\":\"true\""),
           "invalid type: string \"true\", expected a boolean"},
          {"unknown key with object value", row_with("\"enabled\":true", R"("enabled":true,"x":{"y":1})"),
           ""},
          {"exchange twice", row_with("\"enabled\":true", R"("enabled":true,"exchange":"NSE")"),
           "duplicate field `exchange`"},
          {"array of seven", R"(["t","s","a","e","EQ",1,true])", ""},
          {"array of six", R"(["t","s","a","e","EQ",1])",
           "invalid length 6, expected struct WatchlistSymbol with 8 elements"},
          {"null", "null", "invalid type: null, expected struct WatchlistSymbol"},
      },
      deserialize_watchlist_symbol);

  // Covers three rules at once: a binding may be an array or an object, the members of the object
  // may come in either order, and the second `dhan` entry replaces the first.
  auto twice = deserialize_watchlist_symbol(row_with(
      "\"enabled\":true",
      R"("enabled":true,"broker_bindings":{"dhan":["a","b"],"zerodha":{"broker_symbol":"z","broker_token":"9"},"dhan":["c","d"]})"));
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice->broker_bindings,
            (BrokerBindings{{BrokerType::dhan, {"c", "d"}}, {BrokerType::zerodha, {"9", "z"}}}));

  EXPECT_TRUE(deserialize_watchlist("[]")->empty());
  // Equal rows are both kept; reading does not remove duplicates.
  auto two = deserialize_watchlist("[" + std::string(kRow) + "," + std::string(kRow) + "]");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->size(), 2u);
  auto not_seq = deserialize_watchlist("null");
  ASSERT_FALSE(not_seq.ok());
  EXPECT_EQ(not_seq.error().rfind("invalid type: null, expected a sequence", 0), 0u);
}

TEST(ConfigCodec, BrokerBindingAndEnums) {
  // A binding has no optional members, so an array must have exactly two elements, token first and
  // symbol second.
  expect_cases(
      {
          {"object", R"({"broker_symbol":"s","broker_token":"t"})", ""},
          {"array of two", R"(["t","s"])", ""},
          {"array of one", R"(["t"])", "invalid length 1, expected struct BrokerBinding with 2 elements"},
          {"array of three", R"(["t","s","x"])",
           "invalid length 3, expected struct BrokerBinding with 2 elements"},
          {"missing symbol", R"({"broker_token":"t"})", "missing field `broker_symbol`"},
      },
      deserialize_broker_binding);
  EXPECT_EQ(*deserialize_broker_binding(R"(["t","s"])"), (BrokerBinding{"t", "s"}));

  EXPECT_EQ(*deserialize_broker_type(" \"mstock\" "), BrokerType::mstock);
  // The object form names a variant only with null as its value; an empty object in its place is
  // refused.
  EXPECT_EQ(*deserialize_broker_type(R"({"upstox":null})"), BrokerType::upstox);
  EXPECT_FALSE(deserialize_broker_type(R"({"upstox":{}})").ok());
  EXPECT_FALSE(deserialize_broker_type("3").ok());
  EXPECT_EQ(*deserialize_theme_mode("\"dark\""), ThemeMode::dark);
  EXPECT_EQ(*deserialize_accent_color("\"emerald\""), AccentColor::emerald);
  // Takes each broker through writing and reading, so a name spelled differently in the two
  // directions shows up here.
  for (BrokerType b : kAllBrokerTypes) {
    EXPECT_EQ(*deserialize_broker_type(serialize_broker_type(b)), b);
  }
  // The written form includes the JSON quotes, which the reader needs in turn.
  EXPECT_EQ(serialize_broker_type(BrokerType::aliceblue), "\"aliceblue\"");
}

TEST(ConfigCodec, RenderedRecordsReadBack) {
  AppConfig c = default_app_config();
  // Relies on the default config having at least one watchlist row.
  c.watchlist[0].broker_bindings[BrokerType::fyers] = {"NSE:NIFTY50-INDEX", "NIFTY50"};
  // A three-byte UTF-8 character, a quote, a backslash and a line break. The last three must be
  // escaped when written, or the text would not parse again.
  c.credentials[BrokerType::kotak].ucc = "\xE0\xA4\x95\"\\\n";
  c.theme_mode = ThemeMode::oled;
  auto text = render_app_config(c);
  ASSERT_TRUE(text.ok()) << text.error();
  auto back = deserialize_app_config(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  // Compares the whole config, so a field that the writer leaves out or the reader drops is
  // noticed if it differs from its default.
  EXPECT_EQ(*back, c);
}

}  // namespace
}  // namespace tarvine
