/*
 * Checks the table of broker addresses: the built-in defaults, the overrides read from JSON, the
 * endpoints.json file in a data folder, and the notice of which hosts that file moves. Overrides
 * are judged entry by entry on top of the defaults, so a refused entry leaves its default in
 * place. The file tests write into a temporary folder and load from it once the stream is closed.
 */
#include "core/net/endpoints.h"

#include "tests/fakes/test_ca.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

namespace tarvine {
namespace {

TEST(BrokerEndpoints, DefaultsAreSecureAndKeysAreUnique) {
  const BrokerEndpoints defaults;
  std::set<std::string_view> keys;
  for (const auto& f : endpoint_fields()) {
    // The second member is false when the key is already in the set, so two fields sharing a key
    // fail here.
    EXPECT_TRUE(keys.insert(f.key).second) << f.key;
    const std::string& value = defaults.*f.member;
    EXPECT_TRUE(value.rfind("https://", 0) == 0 || value.rfind("wss://", 0) == 0) << f.key << " " << value;
    // Bases are joined with "/..."; the NorenWS address is used whole.
    if (f.key != "noren_ws_url") {
      // A base that ended in a slash would give "//" once a path is joined to it.
      EXPECT_NE(value.back(), '/') << f.key;
    }
  }
  EXPECT_EQ(defaults.dhan_rest_base, "https://api.dhan.co/v2");
  EXPECT_EQ(defaults.dhan_feed_base, "wss://api-feed.dhan.co");
}

TEST(BrokerEndpoints, JsonOverridesOnlyUsableEntries) {
  const BrokerEndpoints defaults;
  const struct {
    const char* json;
    // A pointer to member names the field each text aims at, so one loop can check different
    // fields.
    std::string BrokerEndpoints::*member;
    std::string expected;
  } cases[] = {
      {R"({"dhan_rest_base":"http://127.0.0.1:4567/v2"})", &BrokerEndpoints::dhan_rest_base, "http://127.0.0.1:4567/v2"},
      {R"({"dhan_feed_base":"ws://localhost:9"})", &BrokerEndpoints::dhan_feed_base, "ws://localhost:9"},
      {R"({"kite_api_base":"https://kite.example.org"})", &BrokerEndpoints::kite_api_base, "https://kite.example.org"},
      {R"({"kite_api_base":"http://kite.example.org"})", &BrokerEndpoints::kite_api_base, defaults.kite_api_base},
      {R"({"wss_url":"ws://10.0.0.1:80"})", &BrokerEndpoints::wss_url, defaults.wss_url},
      {R"({"wss_url":42})", &BrokerEndpoints::wss_url, defaults.wss_url},
      {R"({"fyers_hsm_url":"file:///etc/passwd"})", &BrokerEndpoints::fyers_hsm_url, defaults.fyers_hsm_url},
      {R"({"mstock_api_base":"https://a b"})", &BrokerEndpoints::mstock_api_base, defaults.mstock_api_base},
      {R"({"upstox_v3_base":"http://user@127.0.0.1.evil.com/v3"})", &BrokerEndpoints::upstox_v3_base, defaults.upstox_v3_base},
      {R"(["https://x"])", &BrokerEndpoints::dhan_rest_base, defaults.dhan_rest_base},
      {R"({"dhan_rest_base":"https://x")", &BrokerEndpoints::dhan_rest_base, defaults.dhan_rest_base},
      {"", &BrokerEndpoints::dhan_rest_base, defaults.dhan_rest_base},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoints_from_json(c.json).*c.member, c.expected) << c.json;
}

TEST(BrokerEndpoints, LoadsTheFileFromTheDataFolderWhenPresent) {
  auto dir = fakes::TestCa::create();  // only for its temporary folder
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(load_endpoints((*dir)->dir()).noren_ws_url, BrokerEndpoints{}.noren_ws_url);
  {
    // The block ends the stream's life, which flushes and closes the file before it is loaded.
    std::ofstream out((*dir)->dir() / "endpoints.json");
    out << R"({"noren_ws_url":"ws://127.0.0.1:7001/NorenWS/","unknown":"https://x"})";
  }
  const auto loaded = load_endpoints((*dir)->dir());
  EXPECT_EQ(loaded.noren_ws_url, "ws://127.0.0.1:7001/NorenWS/");
  EXPECT_EQ(loaded.kite_api_base, BrokerEndpoints{}.kite_api_base);
}

// A file that moves hosts is named with those hosts, never with user-info,
// paths or queries; one that moves none (or is absent) says nothing.
TEST(BrokerEndpoints, NoticeNamesTheFileAndTheHostsItMoves) {
  auto dir = fakes::TestCa::create();  // only for its temporary folder
  ASSERT_TRUE(dir.ok());
  const auto file = (*dir)->dir() / "endpoints.json";
  const std::string shown = file.string();
  // In the last case two entries make the same move and are named once, and "WS.Kite.Trade"
  // differs from the default host only in letter case, which is no move.
  const struct {
    const char* json;
    std::optional<std::string> notice;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"({})", std::nullopt},
      {R"({"dhan_rest_base":"https://api.dhan.co/v3"})", std::nullopt},  // path only
      {R"({"dhan_rest_base":"ftp://evil.example/v2"})", std::nullopt},   // refused value
      {R"({"dhan_rest_base":"http://127.0.0.1:4010/v2?token=T1","dhan_auth_host":"https://u:PW@auth.example:8443/x"})",
       "Broker hosts changed by " + shown +
           ": https://api.dhan.co -> http://127.0.0.1:4010, https://auth.dhan.co -> https://auth.example:8443"},
      {R"({"upstox_api_host":"https://127.0.0.1:9000","upstox_v3_base":"https://127.0.0.1:9000/v3","wss_url":"wss://WS.Kite.Trade/"})",
       "Broker hosts changed by " + shown + ": https://api.upstox.com -> https://127.0.0.1:9000"},
  };
  for (const auto& c : cases) {
    // Removes the previous case's file, so a null json really runs without one. When there is
    // nothing to remove, the call just returns false.
    std::filesystem::remove(file);
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before the load.
    if (c.json) std::ofstream(file) << c.json;
    const LoadedEndpoints loaded = load_endpoints_noted((*dir)->dir());
    EXPECT_EQ(loaded.notice, c.notice) << (c.json ? c.json : "no file");
    if (loaded.notice) {
      for (const char* secret : {"T1", "PW", "u:", "/v2", "/x"}) {
        // The search starts after the 24 characters of "Broker hosts changed by " and the file
        // path, because the folder's own path could contain "/x" or another of these strings.
        EXPECT_EQ(loaded.notice->find(secret, shown.size() + 24), std::string::npos) << secret;
      }
    }
  }
}

}  // namespace
}  // namespace tarvine
