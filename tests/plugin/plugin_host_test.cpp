// The plugin as AmiBroker sees it: plugin_host loads it and calls its exports
// while a scripted feeder answers on the loopback. The same cases run the
// Linux library (ctest) and, with TARVINE_PLUGIN_EMULATOR=wine, the Windows
// DLLs under Wine against this Linux-native feeder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/plugin_host/fake_feeder.h"
#include "tests/plugin/host_fixture.h"
#include "tests/plugin/pe_image.h"

namespace tarvine::testing {
namespace {

using fakes::FakeBar;
using fakes::FakeFeeder;
using fakes::RawReply;


// The three valid quotations the reply tests start from.
std::vector<Quote> three_quotes() {
  return {{intraday(20250101, 91500), 1, 1, 1, 1, 1, 0},
          {intraday(20250101, 91600), 2, 2, 2, 2, 1, 0},
          {intraday(20250101, 91700), 3, 3, 3, 3, 1, 0}};
}

class PluginHostTest : public HostFixture {
 protected:
  void TearDown() override {
    host_.reset();
    feeder_.reset();
    HostFixture::TearDown();
  }

  void start_feeder() {
    feeder_ = FakeFeeder::start(wanted_port());
    ASSERT_TRUE(feeder_) << "cannot listen on the feeder's port";
    port_ = feeder_->port();
  }

  void start_host() {
    if (port_ == 0 && !config_.fixed_port()) {  // no feeder wanted: a port nobody listens on
      start_feeder();
      feeder_.reset();
    }
    HostFixture::start_host(port_);
  }

  int bar_requests() const {
    const auto r = feeder_->requests();
    return static_cast<int>(std::count_if(r.begin(), r.end(), [](const std::string& s) {
      return s.rfind("GET_BARS", 0) == 0;
    }));
  }

  std::uint16_t port_ = 0;
  std::unique_ptr<FakeFeeder> feeder_;
};

TEST_F(PluginHostTest, RecordsAndNullPointers) {
  start_host();
  const int id = ('T' << 24) + ('R' << 16) + ('V' << 8) + 'N';
  EXPECT_EQ(call("info"), "info 1 152 2 10101 " + std::to_string(id) +
                              " 0 5270000 1 1 Tarvine Free Multi-Broker ZuriZure|Tarvine (tarvine.com)");
  EXPECT_EQ(status(), kWaitingStatus);
  for (const char* command : {"info_null", "status_null", "notify null"}) EXPECT_EQ(call(command), "rc 0") << command;
  for (const char* command : {"timebase 60", "timebase 86400", "timebase 1"}) EXPECT_EQ(call(command), "rc 1");
}

TEST_F(PluginHostTest, StreamWakesTheHostOncePerTickLineAndFollowsTheConnection) {
  start_feeder();
  start_host();
  EXPECT_EQ(call("notify 1 1"), "rc 1");  // database loaded, with the main window
  ASSERT_TRUE(wait_status(kConnectedStatus));
  ASSERT_TRUE(feeder_->wait_until([&] { return feeder_->streams_active() == 1; }));
  EXPECT_EQ(feeder_->requests(), std::vector<std::string>{"STREAM"});

  for (const char* noise : {"TICK\n", "tick NIFTY\n", "TIC\n", "TICKER\n", "PONG\n", "\n"}) feeder_->push_line(noise);
  for (const char* ticker : {"NIFTY", "BANKNIFTY", "NIFTY"}) feeder_->push_tick(ticker);
  feeder_->push_line("TICK \n");  // five bytes: still an announcement
  ASSERT_TRUE(wait_messages(4));
  EXPECT_EQ(messages().second, 0);

  // The feeder drops the stream: waiting, then connected again after the pause.
  feeder_->drop_streams();
  ASSERT_TRUE(wait_status(kWaitingStatus));
  ASSERT_TRUE(wait_status(kConnectedStatus));
  // Connected once the socket is up; the feeder counts the stream when it has read the request.
  ASSERT_TRUE(feeder_->wait_until([&] { return feeder_->streams_total() == 2; }));
  feeder_->push_tick("SBIN");
  ASSERT_TRUE(wait_messages(5));

  // Init while running starts nothing more.
  EXPECT_EQ(call("init"), "rc 1");
  EXPECT_EQ(call("notify 1 1"), "rc 1");
  EXPECT_EQ(call("sleep 300"), "ok");
  EXPECT_EQ(feeder_->streams_max_concurrent(), 1);

  // Release ends the connection promptly although the feeder is silent.
  EXPECT_EQ(call("release"), "rc 1");
  EXPECT_EQ(status(), kWaitingStatus);
  ASSERT_TRUE(feeder_->wait_until([&] { return feeder_->streams_active() == 0; }, std::chrono::seconds(3)));

  // Init after Release: a new listener, never two at once.
  EXPECT_EQ(call("init"), "rc 1");
  ASSERT_TRUE(wait_status(kConnectedStatus));
  EXPECT_EQ(call("release"), "rc 1");
  EXPECT_EQ(call("init"), "rc 1");
  ASSERT_TRUE(wait_status(kConnectedStatus));
  EXPECT_EQ(call("sleep 500"), "ok");
  EXPECT_EQ(feeder_->streams_max_concurrent(), 1);
  EXPECT_LE(feeder_->streams_active(), 1);

  // Unloading right after Release leaves a host that keeps running.
  EXPECT_EQ(call("release"), "rc 1");
  EXPECT_EQ(call("unload"), "ok");
  EXPECT_EQ(call("sleep 2500"), "ok");
  EXPECT_EQ(call("ping"), "pong");
  EXPECT_TRUE(feeder_->wait_until([&] { return feeder_->streams_active() == 0; }, std::chrono::seconds(3)));
}

TEST_F(PluginHostTest, AnnouncementsNeedTheHostWindow) {
  start_feeder();
  start_host();
  EXPECT_EQ(call("init"), "rc 1");
  ASSERT_TRUE(wait_status(kConnectedStatus));
  feeder_->push_tick("NIFTY");  // no window known yet
  EXPECT_EQ(call("sleep 500"), "ok");
  EXPECT_EQ(messages().first, 0);

  EXPECT_EQ(call("notify 0 1"), "rc 1");
  feeder_->push_tick("NIFTY");
  ASSERT_TRUE(wait_messages(1));

  EXPECT_EQ(call("notify 2 1"), "rc 1");  // database unloaded clears the window, even one given with it
  feeder_->push_tick("NIFTY");
  EXPECT_EQ(call("sleep 500"), "ok");
  EXPECT_EQ(messages().first, 1);
  EXPECT_EQ(call("release"), "rc 1");
}

std::vector<FakeBar> minute_bars(std::uint32_t date, int count, double base) {
  std::vector<FakeBar> bars;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t minutes = 9 * 60 + 15 + static_cast<std::uint32_t>(i);
    const double p = base + i;
    bars.push_back({date, (minutes / 60) * 10000 + (minutes % 60) * 100, p, p + 2, p - 1, p + 0.5,
                    static_cast<std::uint64_t>(100 + i), static_cast<std::uint64_t>(i)});
  }
  return bars;
}

TEST_F(PluginHostTest, FeederBarsMergeIntoAHundredEntryArray) {
  start_feeder();
  auto bars = minute_bars(20250102, 5, 200);  // the first has the host's last date-time
  feeder_->set_bars("RELIANCE", bars);
  feeder_->set_bars("TCS", minute_bars(20250103, 150, 300));
  start_host();

  std::vector<Quote> existing;
  for (int i = 0; i < 10; ++i) {
    const float p = 100.0f + static_cast<float>(i);
    existing.push_back({intraday(20250101, static_cast<std::uint32_t>(100000 + i * 100)), p, p, p, p, 10, 0});
  }
  existing[9].date_time = intraday(20250102, 91500);
  fill(100, existing);

  const auto r = quotes("RELIANCE", 60, 9, 100);
  ASSERT_EQ(r.result, 14);
  ASSERT_EQ(r.array.size(), 100u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.array[i].date_time, existing[i].date_time);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Quote& q = r.array[9 + i];
    EXPECT_EQ(q.date_time, intraday(bars[i].date, bars[i].time));
    EXPECT_FLOAT_EQ(q.open, static_cast<float>(bars[i].open));
    EXPECT_FLOAT_EQ(q.high, static_cast<float>(bars[i].high));
    EXPECT_FLOAT_EQ(q.low, static_cast<float>(bars[i].low));
    EXPECT_FLOAT_EQ(q.close, static_cast<float>(bars[i].close));
    EXPECT_FLOAT_EQ(q.volume, static_cast<float>(bars[i].volume));
    EXPECT_FLOAT_EQ(q.open_interest, static_cast<float>(bars[i].open_interest));
    EXPECT_EQ(q.aux1, 0);
    EXPECT_EQ(q.aux2, 0);
  }
  EXPECT_EQ(r.array[14].date_time, 0u);
  EXPECT_EQ(feeder_->requests().back(), "GET_BARS RELIANCE 100");

  // More bars than fit: the newest hundred remain.
  fill(100, {});
  const auto full = quotes("TCS", 60, -1, 100);
  ASSERT_EQ(full.result, 100);
  EXPECT_EQ(full.array.front().date_time, intraday(20250103, 100500));  // bar 50 of 150
  EXPECT_FLOAT_EQ(full.array.front().open, 350);
  EXPECT_FLOAT_EQ(full.array.back().open, 449);
}

TEST_F(PluginHostTest, DailyBaseGivesOneQuotationPerDate) {
  start_feeder();
  feeder_->set_bars("NIFTY", {
                                 {20250101, 0, 90, 95, 88, 94, 70000, 1},       // daily back-fill
                                 {20250102, 0, 100, 103, 99, 102, 50000, 2},    // daily back-fill
                                 {20250102, 151500, 102, 106, 101, 105, 40, 3},  // live minute bars
                                 {20250102, 151600, 105, 105, 97, 98, 60, 4},
                             });
  feeder_->set_bars("SBIN", {{20250102, 91500, 10, 12, 9, 11, 5, 0}, {20250102, 91600, 11, 13, 10, 12, 7, 0}});
  start_host();
  fill(100, {});

  const auto r = quotes("NIFTY", 86400, -1, 100);
  ASSERT_EQ(r.result, 2);
  EXPECT_EQ(r.array[0].date_time, daily(20250101));
  EXPECT_FLOAT_EQ(r.array[0].volume, 70000);
  const Quote& today = r.array[1];
  EXPECT_EQ(today.date_time, daily(20250102));
  EXPECT_FLOAT_EQ(today.open, 100);
  EXPECT_FLOAT_EQ(today.high, 106);
  EXPECT_FLOAT_EQ(today.low, 97);
  EXPECT_FLOAT_EQ(today.close, 98);
  EXPECT_FLOAT_EQ(today.volume, 50000);

  // Minute rows alone: the day is built from all of them.
  fill(100, {});
  const auto s = quotes("SBIN", 86400, -1, 100);
  ASSERT_EQ(s.result, 1);
  EXPECT_EQ(s.array[0].date_time, daily(20250102));
  EXPECT_FLOAT_EQ(s.array[0].open, 10);
  EXPECT_FLOAT_EQ(s.array[0].high, 13);
  EXPECT_FLOAT_EQ(s.array[0].low, 9);
  EXPECT_FLOAT_EQ(s.array[0].close, 12);
  EXPECT_FLOAT_EQ(s.array[0].volume, 12);
}

TEST_F(PluginHostTest, RepliesAreReadAsFarAsTheyGo) {
  const std::string a = "20250102,91500,100.0000,101.0000,99.0000,100.5000,10,0\n";
  const std::string b = "20250102,91600,100.5000,102.0000,100.0000,101.5000,20,0,extra\n";
  struct Case {
    const char* ticker;
    RawReply reply;
    int result;  // the host holds 3 valid quotations
  };
  const Case cases[] = {
      {"EMPTY", {"BARS 0\nEND\n"}, 3},
      {"NOSPACE", {"BARS\n" + a + "END\n"}, 3},
      {"LOWER", {"bars 1\n" + a + "END\n"}, 3},
      {"SHORTHEAD", {"BAR\n"}, 3},
      {"SKIPPED", {"BARS 4\n20250102,91500,1,2,0.5,1.5,10\n0,91500,1,2,0.5,1.5,10,0\n"
                   "20250102,91500,1,2,0.5,0,10,0\nEND\n"}, 3},
      {"GOOD", {"BARS 2\n" + a + b + "END\n"}, 5},
      {"CLOSED", {"BARS 2\n" + a + b}, 5},
      {"SILENT", {"BARS 2\n" + a + b, true}, 5},  // no END: the read time-out ends the reply
      {"UNENDED", {"BARS 1\n" + a.substr(0, a.size() - 1)}, 4},
      {"AFTEREND", {"BARS 1\n" + a + "END\n" + b}, 4},
  };
  start_feeder();
  for (const Case& c : cases) feeder_->set_raw_reply(c.ticker, c.reply);
  start_host();
  const std::vector<Quote> existing = three_quotes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticker);
    fill(10, existing);
    const auto r = quotes(c.ticker, 60, 2, 10);
    EXPECT_EQ(r.result, c.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.array[i].date_time, existing[i].date_time);
    if (c.result == 3) {
      EXPECT_EQ(r.array[3].date_time, 0u);
    }
    if (c.result >= 4) {
      EXPECT_EQ(r.array[3].date_time, intraday(20250102, 91500));
    }
    if (c.result == 5) {
      EXPECT_FLOAT_EQ(r.array[4].close, 101.5f);
    }
  }
}

// A reply may hold at most the rows asked for: one more, or a peer that never
// stops, is a protocol error that leaves the host's data as it was.
TEST_F(PluginHostTest, MoreRowsThanAskedForAreRefused) {
  struct Case {
    const char* ticker;
    RawReply reply;
    int result;  // the host holds 3 valid quotations in an array of 10
  };
  std::string flood = FakeFeeder::format_bar_reply(minute_bars(20250102, 300, 100));
  flood.resize(flood.size() - 4);  // no "END\n": rows, then silence on an open connection
  const Case cases[] = {
      {"EXACT", {FakeFeeder::format_bar_reply(minute_bars(20250102, 10, 100))}, 10},
      {"ONEMORE", {FakeFeeder::format_bar_reply(minute_bars(20250102, 11, 100))}, 3},
      {"FLOOD", {flood, true}, 3},
  };
  start_feeder();
  for (const Case& c : cases) feeder_->set_raw_reply(c.ticker, c.reply);
  start_host();
  const std::vector<Quote> existing = three_quotes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticker);
    fill(10, existing);
    const auto r = quotes(c.ticker, 60, 2, 10);
    EXPECT_EQ(r.result, c.result);
    if (c.result == 3) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(r.array[i].date_time, existing[i].date_time);
      EXPECT_EQ(r.array[3].date_time, 0u);
    } else {
      EXPECT_EQ(r.array[0].date_time, intraday(20250102, 91500));
    }
  }
}

TEST_F(PluginHostTest, BadArgumentsNeverReachTheFeeder) {
  start_feeder();
  feeder_->set_bars("NIFTY", minute_bars(20250102, 3, 100));
  start_host();
  fill(10, {});
  struct Case {
    const char* ticker;
    int last_valid, size;
    const char* flags;
    int result;
  };
  const Case cases[] = {
      {"NIFTY", 2, 0, "", 3},         {"NIFTY", 2, -4, "", 3},       {"-", 2, 10, "", 3},
      {"NIFTY", 2, 10, "nullarray", 3}, {"%FF%FE", 2, 10, "", 3},   {"N%C0%AF", -1, 10, "", 0},
      {"NIFTY", 2147483647, 0, "", -2147483647 - 1},
      {"NIFTY%0ASTREAM", 2, 10, "", 3},  // a line break would add a request of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticker);
    EXPECT_EQ(quotes(c.ticker, 60, c.last_valid, c.size, c.flags).result, c.result);
  }
  EXPECT_EQ(bar_requests(), 0);

  // Without a feeder the array stays as it was.
  feeder_.reset();
  const auto r = quotes("NIFTY", 60, 2, 10);
  EXPECT_EQ(r.result, 3);
  EXPECT_EQ(r.array[0].date_time, 0u);
}

TEST_F(PluginHostTest, FeederStartsOnlyFromItsInstallationFolder) {
  const fs::path bin = dir_ / "bin";
  const fs::path cwd_marker = plant_feeder(dir_);
  const fs::path path_marker = plant_feeder(bin);
  fs::path install;
  if (config_.windows()) {
    install = dir_ / "install";
    env_["WINEPATH"] = config_.host_path(bin);
  } else {
    env_["HOME"] = (dir_ / "home").string();
    env_["XDG_DATA_HOME"] = std::nullopt;
    env_["PATH"] = bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    install = dir_ / "home" / ".local" / "share" / "Programs" / "TarvineFeeder";
  }
  start_feeder();
  start_host();
  if (config_.windows()) {
    ASSERT_EQ(call("unregister_install"), "ok");
  }

  // Nothing installed: a program of that name elsewhere on the search path is never run.
  EXPECT_EQ(call("configure"), "rc 1");
  EXPECT_EQ(call("notify 4 0"), "rc 1");
  EXPECT_EQ(call("sleep 1500"), "ok");
  EXPECT_FALSE(fs::exists(cwd_marker));
  EXPECT_FALSE(fs::exists(path_marker));

  if (config_.windows()) {
    // No uninstall entry: the setup program's default folder under LocalAppData.
    const std::string reply = call("local_app_data");
    ASSERT_EQ(reply.rfind("folder C:\\", 0), 0u) << reply;
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr);
    std::string folder = reply.substr(10);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const fs::path fallback = fs::path(prefix) / "drive_c" / folder / "Programs" / "TarvineFeeder";
    const fs::path fallback_marker = plant_feeder(fallback);
    EXPECT_EQ(call("configure"), "rc 1");
    EXPECT_TRUE(file_appears(fallback_marker));
    std::error_code ec;
    fs::remove_all(fallback, ec);
    ASSERT_EQ(call("register_install " + config_.host_path(install)), "ok");
  }
  const fs::path marker = plant_feeder(install);
  EXPECT_EQ(call("configure"), "rc 1");
  ASSERT_TRUE(file_appears(marker));
  EXPECT_TRUE(feeder_->wait_until([&] {
    std::ifstream in(marker);
    std::string text;
    std::getline(in, text);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text == "args=0";
  }));

  // Database loaded and settings changed at once: the listener and the feeder.
  fs::remove(marker);
  EXPECT_EQ(call("notify 5 1"), "rc 1");
  ASSERT_TRUE(file_appears(marker));
  ASSERT_TRUE(wait_status(kConnectedStatus));
  EXPECT_EQ(call("release"), "rc 1");
  if (config_.windows()) {
    EXPECT_EQ(call("unregister_install"), "ok");
  }
  EXPECT_FALSE(fs::exists(cwd_marker));
  EXPECT_FALSE(fs::exists(path_marker));
}

TEST(PluginImage, WindowsDllExportsTheEightNamesAndNeedsOnlySystemDlls) {
  const HostConfig config = HostConfig::from_env();
  if (!config.windows()) GTEST_SKIP() << "the Linux build has no PE image";
  const auto facts = read_pe_facts(config.library);
  ASSERT_TRUE(facts) << config.library;
  char machine[8];
  std::snprintf(machine, sizeof machine, "%X", facts->machine);
  EXPECT_EQ(machine, config.machine);
  auto names = facts->exports;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Configure", "GetPluginInfo", "GetQuotesEx", "GetStatus", "Init",
                                             "Notify", "Release", "SetTimeBase"}));
  const std::vector<std::string> system = {"advapi32.dll", "kernel32.dll", "msvcrt.dll",
                                           "shell32.dll",  "user32.dll",   "ws2_32.dll"};
  for (std::string dll : facts->imports) {
    for (char& c : dll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << dll;
  }
}

}  // namespace
}  // namespace tarvine::testing
