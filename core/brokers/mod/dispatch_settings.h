#pragma once
// What the broker dispatchers (master download, history, live stream) take
// from their surroundings: the brokers' hosts, the masters cache folder and
// the clock. Production hosts by default; tests point the hosts at fakes on
// 127.0.0.1 and set the clock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/ist.h"
#include "core/brokers/dhan/endpoints.h"

namespace tarvine {

// Base addresses of the public instrument masters; the fixed paths follow.
struct MasterSources {
  std::string dhan = "https://images.dhan.co";    // + "/api-data/api-scrip-master.csv"
  std::string fyers = "https://public.fyers.in";  // + "/sym_details/..."
  std::string upstox = "https://assets.upstox.com";
  std::string aliceblue = "https://v2api.aliceblueonline.com/restpy/static/contract_master/V2";
  std::string kotak = "https://lapi.kotaksecurities.com/wso2-scripmaster/v1/prod";
  std::string mstock = "https://api.mstock.trade/openapi/typeb";
  std::string zerodha = "https://api.kite.trade";
};

struct DispatchSettings {
  MasterSources masters;
  DhanEndpoints dhan;                         // REST and feed hosts of DhanHQ
  std::optional<std::string> extra_ca_file;   // PEM trusted for master downloads
  // Folder holding masters/<broker>.json; none: no cache is read or written.
  std::optional<std::filesystem::path> data_folder;
  std::function<std::int64_t()> clock;        // Unix seconds; empty: the system clock
  // Replaces every master download's own time-out (tests of the time-out path).
  std::optional<int> master_timeout_secs;

  std::int64_t now() const { return clock ? clock() : ist::now_unix_secs(); }
  ist::CivilDate today() const { return ist::date_of(now()); }
};

}  // namespace tarvine
