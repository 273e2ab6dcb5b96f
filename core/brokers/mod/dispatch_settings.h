#pragma once
// What the broker dispatchers (master download, history, live stream) take
// from their surroundings: the brokers' hosts (BrokerEndpoints, production
// by default, endpoints.json in the data folder), the masters cache folder
// and the clock. Tests point the hosts at fakes on 127.0.0.1 and set the clock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/ist.h"
#include "core/brokers/dhan/endpoints.h"
#include "core/net/endpoints.h"

namespace tarvine {

struct DispatchSettings {
  BrokerEndpoints endpoints;                  // every broker host
  std::optional<std::string> extra_ca_file;   // PEM trusted besides the system roots
  // Folder holding masters/<broker>.json; none: no cache is read or written.
  std::optional<std::filesystem::path> data_folder;
  std::function<std::int64_t()> clock;        // Unix seconds; empty: the system clock
  // Replaces every master download's own time-out (tests of the time-out path).
  std::optional<int> master_timeout_secs;
  // The line that says endpoints.json moved broker hosts (none: it did not).
  std::optional<std::string> endpoints_notice;

  DhanEndpoints dhan() const {
    DhanEndpoints dhan;
    dhan.rest_base = endpoints.dhan_rest_base;
    dhan.feed_base = endpoints.dhan_feed_base;
    dhan.extra_ca_file = extra_ca_file;
    return dhan;
  }
  std::int64_t now() const { return clock ? clock() : ist::now_unix_secs(); }
  ist::CivilDate today() const { return ist::date_of(now()); }
};

// The feeder's settings: the hosts of endpoints.json in the data folder
// (defaults without one), the system clock, the cache in the data folder.
inline DispatchSettings feeder_dispatch_settings(std::optional<std::filesystem::path> data_folder) {
  DispatchSettings settings;
  if (data_folder) {
    LoadedEndpoints loaded = load_endpoints_noted(*data_folder);
    settings.endpoints = std::move(loaded.endpoints);
    settings.endpoints_notice = std::move(loaded.notice);
  }
  settings.data_folder = std::move(data_folder);
  return settings;
}

}  // namespace tarvine
