#include "core/config/config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "core/base/codec.h"
#include "core/config/config_codec.h"
#include "tests/config/fake_protector.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/windows_test_support.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

fs::path data_file(const char* name) {
  const char* root = std::getenv("TARVINE_TEST_DATA");
  return fs::path(root ? root : "tests/data") / "config" / name;
}

std::string sealed(const std::string& plain) {
  return "enc:v1:" + base64_encode("sealed:" + std::string(plain.rbegin(), plain.rend()));
}

// A valid file holding only the given credentials object and watchlist array.
std::string config_text(const std::string& credentials, const std::string& watchlist = "[]") {
  return R"({"active_broker":"dhan","credentials":)" + credentials + R"(,"watchlist":)" + watchlist +
         R"(,"amibroker_path":"","amibroker_db_path":"","enable_ole_push":true,)"
         R"("ole_push_interval_ms":500,"enable_plugin_ipc":true,"ipc_port":19527,)"
         R"("default_backfill_interval":"1m","default_backfill_days":5,)"
         R"("tarvine_platform_url":"https://x","tarvine_telegram_url":"https://y"})";
}

std::string creds(const char* broker_type, const std::string& api_key = "",
                  const std::string& extra = "") {
  return std::string(R"({"broker_type":")") + broker_type + R"(","api_key":")" + api_key +
         R"(","api_secret":"","access_token":"","pin_or_password":"","totp_secret":"",)"
         R"("redirect_uri":"r")" + extra + "}";
}

class ConfigFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  const KnownFolders folders = known_folders_under(dir.path());
  const fs::path path = dir.path() / "roaming" / "TarvineFeeder" / "config.json";
  const test::FakeProtector protector;
};

TEST_F(ConfigFile, MissingFileGivesDefaultsAndCreatesTheFolder) {
  EXPECT_EQ(config_path(folders), path);
  fs::remove_all(path.parent_path());
  const LoadedConfig loaded = load_config(folders, protector);
  EXPECT_EQ(loaded.config, default_app_config());
  EXPECT_FALSE(loaded.moved_aside.has_value());
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
}

TEST_F(ConfigFile, UnreadableFileGivesDefaultsAndIsKeptAside) {
  std::string missing_enabled = config_text(
      "{}", R"([{"broker_token":"t","broker_symbol":"s","amibroker_symbol":"A","exchange":"NSE",)"
            R"("instrument_type":"EQ","lot_size":1}])");
  struct Case {
    const char* name;
    std::string bytes;
    bool kept_aside;
  };
  const Case cases[] = {
      {"empty file", "", false},
      {"white space only", " \n\t\r\n", false},
      {"byte-order mark", "\xEF\xBB\xBF" + config_text("{}"), true},
      {"row lacking enabled", missing_enabled, true},
      {"unknown broker name from a newer version", config_text("{\"kite2\":" + creds("dhan") + "}"),
       true},
      {"bytes that are not UTF-8", config_text("{\"dhan\":" + creds("dhan", "\xC3\x28") + "}"), true},
      {"truncated write", config_text("{}").substr(0, 40), true},
      // Deep enough to overflow the stack of a reader that recursed without bound.
      {"unknown member nested a million levels deep",
       "{\"zz\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "," +
           config_text("{}").substr(1),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path.parent_path());
    write_bytes(path, c.bytes);
    const LoadedConfig loaded = load_config_from(path, protector);
    EXPECT_EQ(loaded.config, default_app_config());
    EXPECT_TRUE(loaded.move_aside_error.empty()) << loaded.move_aside_error;
    if (!c.kept_aside) {
      EXPECT_FALSE(loaded.moved_aside.has_value());
      continue;
    }
    ASSERT_TRUE(loaded.moved_aside.has_value());
    EXPECT_EQ(loaded.moved_aside->parent_path(), path.parent_path());
    EXPECT_TRUE(std::regex_match(loaded.moved_aside->filename().string(),
                                 std::regex(R"(config\.json\.unreadable-\d{8}-\d{6})")))
        << *loaded.moved_aside;
    EXPECT_EQ(read_bytes(*loaded.moved_aside), c.bytes);
    EXPECT_FALSE(fs::exists(path));

    // The next save cannot touch the kept file; a second bad file gets its own name.
    ASSERT_TRUE(save_config_to(path, loaded.config, protector).ok());
    EXPECT_EQ(read_bytes(*loaded.moved_aside), c.bytes);
    write_bytes(path, c.bytes);
    const LoadedConfig again = load_config_from(path, protector);
    ASSERT_TRUE(again.moved_aside.has_value());
    EXPECT_NE(*again.moved_aside, *loaded.moved_aside);
    EXPECT_EQ(read_bytes(*loaded.moved_aside), c.bytes);
  }
}

TEST_F(ConfigFile, CompletesCredentialsAndKeepsMismatchedEntries) {
  write_bytes(path, config_text("{\"zerodha\":" + creds("zerodha", "z") + ",\"fyers\":" +
                                creds("dhan", "f") + "}"));
  const LoadedConfig loaded = load_config_from(path, protector);
  ASSERT_FALSE(loaded.moved_aside.has_value());
  const auto& c = loaded.config.credentials;
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c.at(BrokerType::zerodha).api_key, "z");
  EXPECT_EQ(c.at(BrokerType::zerodha).redirect_uri, "r");
  EXPECT_EQ(c.at(BrokerType::fyers).broker_type, BrokerType::dhan);  // key and field stay apart
  for (BrokerType b : {BrokerType::dhan, BrokerType::upstox, BrokerType::aliceblue,
                       BrokerType::kotak, BrokerType::mstock}) {
    EXPECT_EQ(c.at(b), default_broker_credentials(b));
  }
  ASSERT_TRUE(save_config_to(path, loaded.config, protector).ok());
  EXPECT_EQ(load_config_from(path, protector).config.credentials.at(BrokerType::fyers).broker_type,
            BrokerType::dhan);
}

TEST_F(ConfigFile, SecretFieldsAreOpenedOnLoadAndSealedOnSave) {
  const std::string extra = R"(,"session_sid":")" + sealed("sid") +
                            R"(","proxy_url":"http://proxy.local:3128")";
  std::string entry = creds("dhan", "plain-key", extra);
  entry.replace(entry.find(R"("api_secret":"")"), 15, R"("api_secret":"dpapi:v1:AAAA")");
  entry.replace(entry.find(R"("access_token":"")"), 17, R"("access_token":"enc:v1:%%%")");
  write_bytes(path, config_text("{\"dhan\":" + entry + "}"));

  const std::string original = read_bytes(path);
  const LoadedConfig loaded = load_config_from(path, protector);
  const AppConfig& c = loaded.config;
  const auto& d = c.credentials.at(BrokerType::dhan);
  EXPECT_EQ(d.api_key, "plain-key");  // plain text is read as it is
  EXPECT_EQ(d.api_secret, "");        // another build's form
  EXPECT_EQ(d.access_token, "");      // damaged own form
  EXPECT_EQ(d.session_sid, "sid");
  EXPECT_EQ(d.proxy_url, "http://proxy.local:3128");
  // Two sealed values did not open: the file as read is kept before a save can drop them.
  ASSERT_TRUE(loaded.secrets_kept_in.has_value());
  EXPECT_TRUE(std::regex_match(loaded.secrets_kept_in->filename().string(),
                               std::regex(R"(config\.json\.unopened-secrets-\d{8}-\d{6})")));
  EXPECT_EQ(read_bytes(*loaded.secrets_kept_in), original);
  EXPECT_EQ(read_bytes(path), original);

  AppConfig changed = c;
  changed.credentials[BrokerType::kotak].proxy_url = "http://bob:s3cret@proxy:8080";
  const AppConfig before = changed;
  ASSERT_TRUE(save_config_to(path, changed, protector).ok());
  EXPECT_EQ(changed, before);  // a save never changes the caller's configuration
  const std::string text = read_bytes(path);
  EXPECT_NE(text.find("\"api_key\": \"" + sealed("plain-key") + "\""), std::string::npos);
  EXPECT_NE(text.find("\"session_sid\": \"" + sealed("sid") + "\""), std::string::npos);
  EXPECT_NE(text.find("\"proxy_url\": \"http://proxy.local:3128\""), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("plain-key"), std::string::npos);
  const LoadedConfig reloaded = load_config_from(path, protector);
  EXPECT_EQ(reloaded.config, changed);
  EXPECT_FALSE(reloaded.secrets_kept_in.has_value());  // everything opened this time
}

TEST_F(ConfigFile, FailedSealingLeavesTheFileAsItWas) {
  AppConfig c = default_app_config();
  ASSERT_TRUE(save_config_to(path, c, protector).ok());
  const std::string before = read_bytes(path);
  c.credentials[BrokerType::mstock].totp_secret = "new";
  auto r = save_config_to(path, c, test::FakeProtector(true));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "sealing refused");
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(ConfigFile, WriteFailureReturnsTheSystemText) {
  write_bytes(dir.path() / "a-file", "x");
  auto r = save_config_to(dir.path() / "a-file" / "config.json", default_app_config(), protector);
  ASSERT_FALSE(r.ok());
#ifdef _WIN32
  EXPECT_NE(r.error().find("(os error 3)"), std::string::npos) << r.error();  // path not found
#else
  EXPECT_NE(r.error().find("Not a directory"), std::string::npos) << r.error();
#endif
}

TEST_F(ConfigFile, NoUserFolderMeansNoSaveAndNoWorkingFolderFile) {
  const KnownFolders none;
  EXPECT_FALSE(config_path(none).has_value());
  auto r = save_config(default_app_config(), none, protector);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("data folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::current_path() / "TarvineFeeder" / "config.json"));
  EXPECT_EQ(load_config(none, protector).config, default_app_config());
}

TEST_F(ConfigFile, SavedDefaultsReadBackEqualAndEndWithoutLineBreak) {
  const AppConfig c = default_app_config();
  ASSERT_TRUE(save_config(c, folders, protector).ok());
  const std::string text = read_bytes(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\n      \"broker_bindings\": {}\n"), std::string::npos);
  EXPECT_EQ(load_config(folders, protector).config, c);
}

// Loading cleans typed tickers; what it gives must survive a save and a
// second load unchanged, even for tickers whose cleaning takes more than one
// step (stacked exchange prefixes and series suffixes).
TEST_F(ConfigFile, LoadedWatchlistIsAFixedPointOfSaveAndLoad) {
  const struct {
    const char* ticker;
    const char* kind;
    const char* loaded;  // what the first load gives
  } cases[] = {
      {"NSE_EQ|NSE_EQ|E", "EQ", "E"},
      {"NSE_EQ|NSE_EQ|NSE_EQ|E", "EQ", "E"},
      {"NSE:NSE:X", "EQ", "X"},
      {"NSE:BSE:NSE:X", "EQ", "X"},
      {"nse_eq|INFY-EQ", "EQ", "INFY"},
      {"ABC-EQ-EQ", "EQ", "ABC"},
      {"NSE_EQ|NIFTY 50", "EQ", "NIFTY"},
      {"NSE_EQ|NSE_EQ|Nifty Bank", "INDEX", "BANKNIFTY"},
      {"nse:nse:nifty-i", "EQ", "NIFTY-I"},
      {"nifty 24500 ce 25 jan 24", "OPT", "NIFTY25JAN2424500CE"},
      {"RELIANCE", "EQ", "RELIANCE"},
      {"M&M", "EQ", "M&M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticker);
    const std::string row = std::string(R"([{"broker_token":"t","broker_symbol":"s","amibroker_symbol":")") +
                            c.ticker + R"(","exchange":"NSE","instrument_type":")" + c.kind +
                            R"(","lot_size":1,"enabled":true,"broker_bindings":{}}])";
    write_bytes(path, config_text("{}", row));
    const AppConfig first = load_config_from(path, protector).config;
    ASSERT_EQ(first.watchlist.size(), 1u);
    EXPECT_EQ(first.watchlist[0].amibroker_symbol, c.loaded);

    ASSERT_TRUE(save_config_to(path, first, protector).ok());
    const std::string saved = read_bytes(path);
    const AppConfig second = load_config_from(path, protector).config;
    ASSERT_EQ(second.watchlist.size(), 1u);
    EXPECT_EQ(second.watchlist[0].amibroker_symbol, first.watchlist[0].amibroker_symbol);
    EXPECT_TRUE(second == first);
    ASSERT_TRUE(save_config_to(path, second, protector).ok());
    EXPECT_TRUE(read_bytes(path) == saved) << "the second save wrote other bytes";
  }
}

// The feeder's own calls on Windows: the shell's roaming folder (here in a
// profile with non-ASCII letters) and the real DPAPI protector.
TEST(ConfigFileOnWindows, SavesAndLoadsThroughTheShellsFolderWithRealDpapi) {
#ifndef _WIN32
  GTEST_SKIP() << "the shell's known folders and DPAPI exist only on Windows";
#else
  test::TempDir dir;
  const fs::path roaming =
      dir.path() / fs::path(u8"J\u00fcrgen \u0928\u092e\u0938\u094d\u0924\u0947") / "AppData" / "Roaming";
  fs::create_directories(roaming);
  const test::UserShellFolders shell;
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE(shell.point(L"AppData", roaming));

  const fs::path expected = roaming / "TarvineFeeder" / "config.json";
  EXPECT_EQ(config_path(), expected);
  EXPECT_TRUE(fs::is_directory(expected.parent_path()));
  EXPECT_EQ(load_config().config, default_app_config());

  const std::string secret = "p\xC3\xA4ss-\xE0\xA4\xA8\xE0\xA4\xAE-\xF0\x9F\x94\x91";
  AppConfig config = default_app_config();
  config.credentials[BrokerType::dhan].api_key = secret;
  config.credentials[BrokerType::kotak].access_token = "token-123";
  config.credentials[BrokerType::kotak].proxy_url = "http://bob:s3cret@proxy:8080";
  config.amibroker_path = "C:\\Program Files\\AmiBroker \xC3\xA9";
  ASSERT_TRUE(save_config(config).ok());

  const std::string text = read_bytes(expected);
  EXPECT_NE(text.find("\"api_key\": \"dpapi:v1:"), std::string::npos);
  EXPECT_NE(text.find("\"access_token\": \"dpapi:v1:"), std::string::npos);
  EXPECT_NE(text.find("\"proxy_url\": \"dpapi:v1:"), std::string::npos);
  EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_EQ(text.find("token-123"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find("AmiBroker \xC3\xA9"), std::string::npos);  // UTF-8 as it is

  const LoadedConfig loaded = load_config();
  EXPECT_EQ(loaded.config, config);
  EXPECT_FALSE(loaded.secrets_kept_in.has_value());
  EXPECT_FALSE(loaded.moved_aside.has_value());
#endif
}

TEST(DedupeWatchlist, KeepsTheFirstOfEqualTickersIgnoringAsciiCase) {
  auto row = [](const char* ticker, const char* token) {
    WatchlistSymbol w;
    w.amibroker_symbol = ticker;
    w.broker_token = token;
    return w;
  };
  std::vector<WatchlistSymbol> rows = {
      row("sbin", "1"),        row("", "2"),  row("SBIN", "3"), row("\xC3\xA9TF", "4"),
      row("\xC3\x89TF", "5"),  row("SbIn", "6"), row(" SBIN", "7"), row("TCS", "8"),
  };
  dedupe_watchlist(rows);
  std::vector<std::string> tokens;
  for (const auto& r : rows) tokens.push_back(r.broker_token);
  // Non-ASCII case differences and leading blanks make different tickers.
  EXPECT_EQ(tokens, (std::vector<std::string>{"1", "4", "5", "7", "8"}));
}

TEST(ConfigGolden, FixtureLoadsAndSavesToTheExpectedBytes) {
  test::TempDir dir;
  const test::FakeProtector protector;  // deterministic sealing, so bytes can be compared
  const fs::path in = dir.path() / "config.json";
  fs::copy_file(data_file("golden_input.json"), in);
  const LoadedConfig loaded = load_config_from(in, protector);
  ASSERT_FALSE(loaded.moved_aside.has_value());
  const fs::path out = dir.path() / "saved.json";
  ASSERT_TRUE(save_config_to(out, loaded.config, protector).ok());
  EXPECT_EQ(read_bytes(out), read_bytes(data_file("golden_expected.json")));
  // Saving what was loaded from the saved file changes nothing.
  ASSERT_TRUE(save_config_to(in, load_config_from(out, protector).config, protector).ok());
  EXPECT_EQ(read_bytes(in), read_bytes(out));
}

}  // namespace
}  // namespace tarvine
