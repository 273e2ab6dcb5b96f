#pragma once
// The import step of a back-fill, for the back-fill task: the import runs on
// a blocking worker, and a worker that throws counts as a failed import, so
// the task can always log what happened:
//
//   const auto outcome = co_await import_backfill_on_worker(runtime, folder, ticker, bars);
//   log.send(backfill_import_log_line(ticker, bars.size(), outcome));

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/bridge/amibroker_host.h"
#include "core/bridge/ole_import.h"
#include "core/market/bar.h"
#include "core/runtime/runtime.h"

namespace tarvine {

boost::asio::awaitable<ImportOutcome> import_backfill_on_worker(Runtime& runtime,
                                                                std::string amibroker_folder,
                                                                std::string ticker, std::vector<Bar> bars,
                                                                AmiBrokerHost host);
boost::asio::awaitable<ImportOutcome> import_backfill_on_worker(Runtime& runtime,
                                                                std::string amibroker_folder,
                                                                std::string ticker, std::vector<Bar> bars);

}  // namespace tarvine
