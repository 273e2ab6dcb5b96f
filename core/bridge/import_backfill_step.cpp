/*
 * Runs the blocking back-fill import on a worker and turns an exception from it into a Failed
 * outcome whose text the log line can show; the shorter overload only adds the default host.
 */
#include "core/bridge/import_backfill_step.h"

#include <exception>
#include <utility>

namespace tarvine {

boost::asio::awaitable<ImportOutcome> import_backfill_on_worker(Runtime& runtime,
                                                                std::string amibroker_folder,
                                                                std::string ticker, std::vector<Bar> bars,
                                                                AmiBrokerHost host) {
  try {
    // Capturing by reference works because the parameters live in this coroutine's frame, which
    // stays suspended here until the worker is done. Without the co_await they could be gone while
    // the import still reads them.
    co_return co_await runtime.run_blocking([&] {
      return import_backfill_bars(amibroker_folder, ticker, bars, host);
    });
  } catch (const std::exception& e) {
    co_return ImportOutcome{ImportOutcome::State::Failed, 0, e.what()};
  } catch (...) {
    co_return ImportOutcome{ImportOutcome::State::Failed, 0, "the import worker failed"};
  }
}

boost::asio::awaitable<ImportOutcome> import_backfill_on_worker(Runtime& runtime,
                                                                std::string amibroker_folder,
                                                                std::string ticker, std::vector<Bar> bars) {
  co_return co_await import_backfill_on_worker(runtime, std::move(amibroker_folder), std::move(ticker),
                                               std::move(bars), default_amibroker_host());
}

}  // namespace tarvine
