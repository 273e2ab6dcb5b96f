// The whole road with the real Windows programs under Wine: a fake DhanHQ
// master (HTTPS) and feed (WSS) here -> TarvineFeeder.exe, its secrets
// sealed with DPAPI and the fakes' CA trusted through the Windows certificate
// store -> the live feed started with a click on the window's Start button
// -> the plugin DLLs of both bitnesses in the Windows plugin host, one
// window message per tick and the one-minute bars from GetQuotesEx.
//
// scripts/test-windows runs it inside a network namespace of its own (the
// plugins' port is fixed) with a fresh Wine prefix and an Xvfb display.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/ist.h"
#include "core/config/config_codec.h"
#include "core/config/records.h"
#include "feeder/theme/palette.h"
#include "plugin/date_pack.h"
#include "tests/brokers_dhan/dhan_packets.h"
#include "tests/e2e/dhan_master.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/temp_folder.h"
#include "tests/fakes/test_ca.h"
#include "tests/plugin/host_session.h"
#include "tests/plugin/pe_image.h"
#include "tests/wine_road/programs.h"
#include "tests/wine_road/x_screen.h"

namespace tarvine::road {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Wine starts programs slowly on a busy machine: waits are generous, and
// every one of them ends as soon as its condition holds.
constexpr auto kWindowWait = 180s;
constexpr auto kWait = 90s;

constexpr const char* kToken = "road-feed-token";
constexpr const char* kClientId = "1100";
constexpr const char* kTitlePrefix = "Tarvine v";

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Where the Windows trees put what the road needs.
struct Trees {
  fs::path win64, win32, prefix;

  fs::path feeder() const { return win64 / "feeder/TarvineFeeder.exe"; }
  fs::path tool(const char* name) const { return win64 / "tests/wine_road" / name; }
  testing::HostConfig host(bool x64) const {
    const fs::path& tree = x64 ? win64 : win32;
    testing::HostConfig c;
    c.host = (tree / "tests/fakes/plugin_host/plugin_host.exe").string();
    c.library = (tree / "plugin/TarvineDataPlugin.dll").string();
    c.emulator = "wine";
    c.machine = x64 ? "8664" : "14C";
    return c;
  }

  static std::optional<Trees> from_env(std::string& why) {
    Trees t;
    for (const auto& [name, field] : {std::pair{"TARVINE_ROAD_WIN64_TREE", &t.win64},
                                      std::pair{"TARVINE_ROAD_WIN32_TREE", &t.win32},
                                      std::pair{"WINEPREFIX", &t.prefix}}) {
      const char* v = std::getenv(name);
      if (v == nullptr || *v == '\0') {
        why = std::string(name) + " is not set; scripts/test-windows runs this test with the Windows trees, "
                                  "a fresh Wine prefix and an X display";
        return std::nullopt;
      }
      *field = v;
    }
    if (std::getenv("DISPLAY") == nullptr) {
      why = "DISPLAY is not set: the feeder's window needs an X display";
      return std::nullopt;
    }
    return t;
  }
};

// One Windows plugin host with the plugin loaded, as AmiBroker holds it.
class PluginHost {
 public:
  PluginHost(const testing::HostConfig& config, const fs::path& cwd) : session_(config, {}, cwd) {}

  const std::string& greeting() const { return session_.greeting(); }
  std::string call(const std::string& command) { return session_.call(command); }
  bool connected() { return call("status").rfind("status 1 300 0 00AA00", 0) == 0; }
  // The streaming-update messages the host window received, and any others.
  std::pair<int, int> messages() {
    std::istringstream in(call("messages"));
    std::string word;
    int updates = -1, others = -1;
    in >> word >> updates >> others;
    return {updates, others};
  }
  int updates() { return messages().first; }

  struct Quote {
    std::uint64_t date_time = 0;
    float close = 0, open = 0, high = 0, low = 0, volume = 0;
  };
  // GetQuotesEx on an empty one-minute array of 100 quotations.
  std::vector<Quote> minute_bars(const std::string& ticker) {
    if (call("array 100") != "ok") return {};
    const auto lines = session_.call_until("quotes " + ticker + " 60 -1 100", "end");
    std::istringstream head(lines.front());
    std::string word;
    int count = 0;
    head >> word >> count;
    std::vector<Quote> bars;
    for (std::size_t i = 1; i + 1 < lines.size() && static_cast<int>(bars.size()) < count; ++i) {
      std::istringstream in(lines[i]);
      std::string q, index, packed;
      Quote v;
      in >> q >> index >> packed >> v.close >> v.open >> v.high >> v.low >> v.volume;
      v.date_time = std::strtoull(packed.c_str(), nullptr, 16);
      bars.push_back(v);
    }
    return bars;
  }

 private:
  testing::HostSession session_;
};

// What a symbol's ticks add up to, whichever minutes they fell into.
struct Expected {
  const char* ticker;
  std::vector<float> prices;
  float volume;
};

void expect_bars(const std::vector<PluginHost::Quote>& bars, const Expected& e,
                 const std::set<std::uint64_t>& minutes) {
  SCOPED_TRACE(e.ticker);
  // A minute may turn while the ticks arrive: then two bars share them.
  ASSERT_GE(bars.size(), 1u);
  ASSERT_LE(bars.size(), 2u);
  float high = bars[0].high, low = bars[0].low, volume = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_TRUE(minutes.count(bars[i].date_time)) << "bar " << i << " is not of a minute of the test";
    if (i > 0) {
      EXPECT_GT(bars[i].date_time, bars[i - 1].date_time);
    }
    high = std::max(high, bars[i].high);
    low = std::min(low, bars[i].low);
    volume += bars[i].volume;
  }
  EXPECT_FLOAT_EQ(bars.front().open, e.prices.front());
  EXPECT_FLOAT_EQ(bars.back().close, e.prices.back());
  EXPECT_FLOAT_EQ(high, *std::max_element(e.prices.begin(), e.prices.end()));
  EXPECT_FLOAT_EQ(low, *std::min_element(e.prices.begin(), e.prices.end()));
  EXPECT_FLOAT_EQ(volume, e.volume);
}

// The packed one-minute keys of every India-time minute from `from` to `to`.
std::set<std::uint64_t> minute_keys(std::int64_t from, std::int64_t to) {
  std::set<std::uint64_t> keys;
  for (std::int64_t m = from / 60 * 60; m <= to; m += 60) {
    keys.insert(plugin::pack_date_time(ist::yyyymmdd(m), ist::hhmmss(m), false));
  }
  return keys;
}

bool near(Rgb a, Color32 b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The centre of the filled button of `fill` at the right end of the header:
// the rows that hold a long run of that colour in the window's right half.
std::optional<std::pair<int, int>> header_button(const Picture& window, Color32 fill) {
  int top = -1, bottom = -1, left = window.width, right = -1;
  for (int y = 6; y < std::min(window.height, 120); ++y) {
    int count = 0, row_left = window.width, row_right = -1;
    for (int x = window.width / 2; x < window.width; ++x) {
      if (!near(window.at(x, y), fill, 4)) continue;
      ++count;
      row_left = std::min(row_left, x);
      row_right = std::max(row_right, x);
    }
    if (count < 60) continue;
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, row_left);
    right = std::max(right, row_right);
  }
  if (top < 0 || bottom - top < 12 || right - left < 80) return std::nullopt;
  return std::pair{window.left + (left + right) / 2, window.top + (top + bottom) / 2};
}

bool click(int x, int y) {
  const Finished done = run_program(
      {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}, 30s);
  return done.exit_code == 0;
}

// Away from every widget, so no hover changes a colour the test looks for.
void park_pointer(const ScreenWindow& w) {
  (void)run_program(
      {"xdotool", "mousemove", "--sync", std::to_string(w.x + w.width / 2), std::to_string(w.y + w.height - 2)},
      30s);
}

AppConfig road_config(const std::string& platform_url) {
  AppConfig config = default_app_config();
  config.active_broker = BrokerType::dhan;
  BrokerCredentials& dhan = config.credentials[BrokerType::dhan];
  dhan.broker_type = BrokerType::dhan;
  dhan.api_key = kClientId;
  dhan.access_token = kToken;
  config.watchlist.clear();
  for (const auto& [ticker, kind] : {std::pair{"NIFTY", "INDEX"}, std::pair{"RELIANCE", "EQ"},
                                     std::pair{"NIFTY-I", "FUT"}}) {
    WatchlistSymbol row;
    row.amibroker_symbol = ticker;
    row.instrument_type = kind;
    row.enabled = true;
    config.watchlist.push_back(row);
  }
  config.enable_plugin_ipc = true;
  config.ipc_port = 19527;
  // The plugin's road only: no AmiBroker here to import into.
  config.enable_ole_push = false;
  config.tarvine_platform_url = platform_url;
  config.theme_mode = ThemeMode::light;
  config.accent_color = AccentColor::cyan;
  config.compact_density = false;
  return config;
}

class WineRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    trees_ = Trees::from_env(why);
    if (!trees_) GTEST_SKIP() << why;
    screen_ = XScreen::open();
    ASSERT_TRUE(screen_) << "cannot open the X display " << std::getenv("DISPLAY");
    ASSERT_FALSE(work_.path().empty());
    auto ca = fakes::TestCa::create("Tarvine Road CA");
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::move(*ca);
    auto master = fakes::FakeHttpServer::start_tls(*ca_);
    ASSERT_TRUE(master) << master.error();
    master_ = std::move(*master);
    auto feed = fakes::FakeWsServer::start_tls(*ca_);
    ASSERT_TRUE(feed) << feed.error();
    feed_ = std::move(*feed);
  }

  void TearDown() override {
    // The feeder's own account of the run, for a failure's reader: its
    // Activity Logs tab (the fifth tab of the tab bar).
    if (HasFailure() && window_ && feeder_ && feeder_->alive()) {
      park_pointer(*window_);
      if (click(window_->x + 625, window_->y + 80)) {
        std::this_thread::sleep_for(1s);  // a picture for a reader only; nothing is asserted on it
        (void)shot(*window_, "wine_road_logs.png");
      }
    }
    hosts_.clear();
    feeder_.reset();
    if (feed_) feed_->stop();
    if (master_) master_->stop();
  }

  // Runs a Windows program of the test to its end.
  Finished wine(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, 120s);
  }

  // The window's pixels now; kept as `name` beside the test for a reader.
  Picture shot(const ScreenWindow& w, const char* name) {
    Picture p = screen_->grab(w.x, w.y, w.width, w.height);
    (void)p.write_png(name);
    return p;
  }

  std::optional<Trees> trees_;
  std::unique_ptr<XScreen> screen_;
  testing::TempFolder work_{"wine-road"};
  std::unique_ptr<fakes::TestCa> ca_;
  std::unique_ptr<fakes::FakeHttpServer> master_;
  std::unique_ptr<fakes::FakeWsServer> feed_;
  std::unique_ptr<Running> feeder_;
  std::optional<ScreenWindow> window_;
  std::vector<std::unique_ptr<PluginHost>> hosts_;
};

TEST_F(WineRoad, TicksFromDhanReachBothPluginsThroughTheWindowsFeeder) {
  const std::int64_t started = ist::now_unix_secs();
  master_->script("GET", "/api-data/api-scrip-master.csv", {200, {}, testing::kDhanRoadMasterCsv, "text/csv"});
  feed_->script(testing::dhan_road_feed());
  constexpr int kTicks = 8;
  const std::vector<Expected> expected = {
      {"NIFTY", {21500.5f, 21510.25f, 21495.75f}, 0},
      {"RELIANCE", {2950.25f, 2955.5f, 2948.0f}, 800},  // cumulative 1000 -> 1800
      {"NIFTY-I", {21600.5f, 21620.25f}, 0},            // the future's prices, not the index's
  };

  // The fakes' CA becomes a root of this Windows user, as its owner would
  // make it; the feeder has no setting that trusts it otherwise.
  const Finished trusted = wine({trees_->tool("road_trust_ca.exe").string(), windows_path(ca_->ca_cert_file())});
  ASSERT_EQ(trusted.exit_code, 0) << trusted.out << trusted.err;

  // config.json as the feeder itself writes it: secrets sealed with this
  // prefix's DPAPI. The plain form lives only for the tool's run.
  const fs::path plain = work_.path() / "plain-config.json";
  const auto rendered = render_app_config(road_config(master_->base_url()));
  ASSERT_TRUE(rendered) << rendered.error();
  std::ofstream(plain, std::ios::binary) << *rendered;
  const Finished sealed = wine({trees_->tool("road_seal_config.exe").string(), windows_path(plain)});
  fs::remove(plain);
  ASSERT_EQ(sealed.exit_code, 0) << sealed.out << sealed.err;
  const fs::path config_file = prefix_path(trees_->prefix, trimmed(sealed.out));
  const std::string config_text = text_of(config_file);
  ASSERT_FALSE(config_text.empty()) << "no config.json at " << config_file;
  EXPECT_EQ(config_text.find(kToken), std::string::npos) << "the token is stored in the clear";
  const auto stored = nlohmann::json::parse(config_text, nullptr, false);
  ASSERT_FALSE(stored.is_discarded());
  const auto field = [&](const char* pointer) {
    return stored.value(nlohmann::json::json_pointer(pointer), std::string());
  };
  const std::string stored_token = field("/credentials/dhan/access_token");
  const std::string stored_client = field("/credentials/dhan/api_key");
  EXPECT_EQ(stored_token.rfind("dpapi:v1:", 0), 0u) << stored_token;
  EXPECT_EQ(stored_client.rfind("dpapi:v1:", 0), 0u) << stored_client;
  // The broker addresses: the fakes on this machine.
  std::ofstream(config_file.parent_path() / "endpoints.json")
      << nlohmann::json{{"dhan_scrip_master_host", master_->base_url()},
                        {"dhan_feed_base", "wss://127.0.0.1:" + std::to_string(feed_->port())}}
             .dump();

  feeder_ = std::make_unique<Running>(std::vector<std::string>{"wine", trees_->feeder().string()},
                                      work_.path() / "feeder.log");
  ASSERT_TRUE(wait_for(
      [&] {
        window_ = screen_->find_window(kTitlePrefix);
        return window_.has_value() || !feeder_->alive();
      },
      kWindowWait))
      << "the feeder's window did not appear";
  ASSERT_TRUE(window_) << "the feeder ended before its window appeared";
  const ScreenWindow window = *window_;
  EXPECT_EQ(window.title, "Tarvine v1.1.1 \xE2\x80\x94 AmiBroker Multi-Broker Real-Time ZuriZure");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 680);

  // AmiBroker's two bitnesses, both streaming from the feeder's plugin server.
  for (const bool x64 : {true, false}) {
    const testing::HostConfig config = trees_->host(x64);
    const auto dll = testing::read_pe_facts(config.library);
    ASSERT_TRUE(dll) << config.library;
    EXPECT_EQ(dll->machine, x64 ? 0x8664 : 0x14C) << config.library;
    const fs::path cwd = work_.path() / (x64 ? "host64" : "host32");
    fs::create_directories(cwd);
    hosts_.push_back(std::make_unique<PluginHost>(config, cwd));
    ASSERT_EQ(hosts_.back()->greeting(), "ready") << config.host;
    EXPECT_EQ(hosts_.back()->call("notify 1 1"), "rc 1");
  }
  for (auto& host : hosts_) {
    ASSERT_TRUE(wait_for([&] { return host->connected(); }, kWait)) << "a plugin never reached the feeder";
  }

  // The user's click on "Start Live Feed".
  const ThemePalette palette = build_theme_palette(ThemeMode::light, AccentColor::cyan);
  std::optional<std::pair<int, int>> start;
  ASSERT_TRUE(wait_for(
      [&] {
        start = header_button(shot(window, "wine_road_start.png"), palette.primary);
        return start.has_value();
      },
      kWait))
      << "no Start button in the header (see wine_road_start.png)";
  ASSERT_TRUE(click(start->first, start->second));
  ASSERT_TRUE(wait_for(
      [&] {
        for (const auto& r : master_->requests()) {
          if (r.path == "/api-data/api-scrip-master.csv") return true;
        }
        return false;
      },
      kWait))
      << "the feeder never fetched the master over HTTPS: is the test CA trusted from the Windows store?";
  ASSERT_TRUE(feed_->wait_until([](const auto& c) { return !c.empty() && c[0].frames.size() >= 2; }, kWait))
      << "the feeder did not connect and subscribe after the click";

  for (auto& host : hosts_) {
    ASSERT_TRUE(wait_for([&] { return host->updates() >= kTicks; }, kWait))
        << "window messages: " << host->updates() << " of " << kTicks;
  }
  const std::set<std::uint64_t> minutes = minute_keys(started, ist::now_unix_secs());
  for (auto& host : hosts_) {
    SCOPED_TRACE(&host == &hosts_.front() ? "64-bit plugin" : "32-bit plugin");
    EXPECT_EQ(host->messages(), std::pair(kTicks, 0));  // one per tick, not one per bar
    for (const Expected& e : expected) expect_bars(host->minute_bars(e.ticker), e, minutes);
  }

  // The feeder opened its sealed secrets: they went out to the feed.
  const auto connections = feed_->connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_NE(connections[0].target.find(std::string("token=") + kToken + "&clientId=" + kClientId),
            std::string::npos);
  const auto index = nlohmann::json::parse(connections[0].frames[0].data);
  EXPECT_EQ(index["RequestCode"], 17);
  EXPECT_EQ(index["InstrumentList"][0]["SecurityId"], "13");
  const auto others = nlohmann::json::parse(connections[0].frames[1].data);
  EXPECT_EQ(others["RequestCode"], 21);
  EXPECT_EQ(others["InstrumentCount"], 2);

  // The same button now stops the feed, and the stream goes.
  park_pointer(window);
  std::optional<std::pair<int, int>> stop;
  ASSERT_TRUE(wait_for(
      [&] {
        stop = header_button(shot(window, "wine_road_stop.png"), palette.danger);
        return stop.has_value();
      },
      kWait))
      << "no Stop button in the header (see wine_road_stop.png)";
  ASSERT_TRUE(click(stop->first, stop->second));
  EXPECT_TRUE(feed_->wait_until([](const auto& c) { return c.size() == 1 && c[0].ended; }, kWait))
      << "the feed connection outlived the Stop click";
}

}  // namespace
}  // namespace tarvine::road
