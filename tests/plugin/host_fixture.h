/*
 * Gives plugin tests a fixture that runs the host as a separate process and wraps its text
 * commands in typed calls. SetUp takes a temporary folder, the test may adjust env_ and then calls
 * start_host, and the helpers send their commands through host_, which is null until then.
 * Conditions that take time to come about are polled until kWait has passed. TearDown ends the
 * host before it deletes the folder.
 */
#pragma once
// What every plugin test does through plugin_host: start it, read the status
// record, count window messages, fill the quotation array and call GetQuotesEx.

#include <gtest/gtest.h>

#include "tests/fakes/temp_folder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/date_pack.h"
#include "tests/plugin/host_session.h"

namespace tarvine::testing {

namespace fs = std::filesystem;

inline constexpr auto kWait = std::chrono::seconds(15);
// wait_status compares these texts whole, after status() has cut off the "status " prefix, so any
// change of wording in the plugin must be made here too.
inline const char* kWaitingStatus = "1 300 1 0088FF 1 1 TARVINE WAIT|Waiting for TarvineFeeder.exe on 127.0.0.1:19527";
inline const char* kConnectedStatus =
    "1 300 0 00AA00 1 1 TARVINE OK|Connected to Tarvine Multi-Broker ZuriZure (Live Streaming Active)";

struct Quote {
  std::uint64_t date_time = 0;
  float close = 0, open = 0, high = 0, low = 0, volume = 0, open_interest = 0, aux1 = 0, aux2 = 0;
};

struct QuotesReply {
  // An empty first line leaves this value in place, which sets a missing answer apart from a
  // returned 0.
  int result = -999;
  std::vector<Quote> array;
};

// Sixteen digits with leading zeros and no 0x, the form fill sends; quotes() reads such keys back
// in base 16.
inline std::string hex(std::uint64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, "%016llX", static_cast<unsigned long long>(v));
  return s;
}

inline std::uint64_t intraday(std::uint32_t date, std::uint32_t time) { return plugin::pack_date_time(date, time, false); }
inline std::uint64_t daily(std::uint32_t date) { return plugin::pack_date_time(date, 0, true); }

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.release();
    ASSERT_FALSE(dir_.empty());
  }

  void TearDown() override {
    // The host runs with dir_ as its working directory, and Windows will not delete the current
    // directory of a live process, so it has to be gone first.
    host_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The port a feeder must listen on: 19527 for the Windows DLLs, any free
  // one for the Linux build (passed to it through the test-only setting).
  std::uint16_t wanted_port() const { return config_.fixed_port() ? 19527 : 0; }

  // `port` is where the feeder listens (or would listen) for a Linux plugin.
  void start_host(std::uint16_t port) {
    // The environment is handed over when the process starts; entries put into env_ after this
    // have no effect on a running host.
    if (!config_.fixed_port()) env_["TARVINE_PLUGIN_PORT"] = std::to_string(port);
    host_ = std::make_unique<HostSession>(config_, env_, dir_);
    // A failed ASSERT returns from this function only. The calling test goes on unless it checks
    // for a fatal failure itself.
    ASSERT_EQ(host_->greeting(), "ready");
  }

  std::string call(const std::string& command) { return host_->call(command); }

  std::string status() {
    const std::string s = call("status");
    return s.rfind("status ", 0) == 0 ? s.substr(7) : s;
  }

  // Asks before it looks at the clock, so a status that already matches returns at once. Each
  // question can itself block for the session's reply time-out, so kWait is not a hard limit.
  bool wait_status(const char* expected) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (status() != expected) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Streaming updates and any other messages the host window received.
  std::pair<int, int> messages() {
    std::istringstream in(call("messages"));
    std::string word;
    // Both stay -1 when the host gives no answer.
    int updates = -1, others = -1;
    in >> word >> updates >> others;
    return {updates, others};
  }

  // Waits for at least n updates but succeeds only on exactly n: with n = 2, a third update seen
  // in the same poll makes it false.
  bool wait_messages(int n) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (messages().first < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return messages().first == n;
  }

  // Sizes the array first, then sets its leading elements. Numbers go out with the stream's
  // default six significant digits, so 12345.67 would arrive as 12345.7; aux1 and aux2 are not
  // sent.
  void fill(int size, const std::vector<Quote>& existing) {
    ASSERT_EQ(call("array " + std::to_string(size)), "ok");
    for (std::size_t i = 0; i < existing.size(); ++i) {
      const Quote& q = existing[i];
      std::ostringstream cmd;
      cmd << "set " << i << ' ' << hex(q.date_time) << ' ' << q.close << ' ' << q.open << ' ' << q.high << ' '
          << q.low << ' ' << q.volume << ' ' << q.open_interest;
      ASSERT_EQ(call(cmd.str()), "ok");
    }
  }

  QuotesReply quotes(const std::string& ticker, int periodicity, int last_valid, int size,
                     const std::string& flags = "") {
    QuotesReply r;
    const auto lines = host_->call_until("quotes " + ticker + " " + std::to_string(periodicity) + " " +
                                             std::to_string(last_valid) + " " + std::to_string(size) + " " + flags,
                                         "end");
    std::istringstream head(lines.front());
    std::string word;
    head >> word >> r.result;
    // Skips the result line in front and the closing line, be it "end" or the empty line of a
    // time-out. Writing i + 1 on the left keeps a one-line reply from entering the loop.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      std::string q, index, packed;
      Quote v;
      in >> q >> index >> packed >> v.close >> v.open >> v.high >> v.low >> v.volume >> v.open_interest >> v.aux1 >>
          v.aux2;
      v.date_time = std::strtoull(packed.c_str(), nullptr, 16);
      r.array.push_back(v);
    }
    return r;
  }

  // Tells that the file exists, not that its writer has finished with it.
  bool file_appears(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // A copy of the host program that, under the feeder's name, leaves a marker.
  fs::path plant_feeder(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path target = folder / (config_.windows() ? "TarvineFeeder.exe" : "TarvineFeeder");
    // Returns the marker's path, not the program's; a test can hand it to file_appears to see
    // whether the planted program was run.
    fs::copy_file(config_.host, target, fs::copy_options::overwrite_existing);
    return folder / "feeder_started.txt";
  }

  HostConfig config_ = HostConfig::from_env();
  testing::TempFolder folder_{"plugin"};
  fs::path dir_;
  std::map<std::string, std::optional<std::string>> env_;
  std::unique_ptr<HostSession> host_;
};

}  // namespace tarvine::testing
