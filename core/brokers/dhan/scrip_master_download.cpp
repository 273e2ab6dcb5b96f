/*
 * Fetches the scrip master over HTTP and passes the body to the CSV parser. The coroutine creates
 * its own client and runs the blocking function inside run_blocking. A client that cannot be
 * created, a failed request and a non-success status each end the work with an error before any
 * parsing.
 */
#include "core/brokers/dhan/scrip_master_download.h"

#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/brokers/dhan/scrip_master_csv.h"
#include "core/net/http_client.h"

namespace tarvine {
namespace {
constexpr const char* kUserAgent = "Tarvine-AmiBroker-Feeder/1.0";
}

Result<std::vector<InstrumentRecord>> download_dhan_scrip_master_with(const HttpClient& client,
                                                                      const std::string& base,
                                                                      std::size_t max_rows) {
  auto reply = client.perform(
      HttpRequest::get(base + "/api-data/api-scrip-master.csv", {{"User-Agent", kUserAgent}}));
  if (!reply) return std::move(reply).take_error();
  if (!reply->is_success()) {
    return fail(fmt::format("Dhan Scrip Master HTTP error: {}", http_status_text(reply->status)));
  }
  return parse_dhan_scrip_master_csv(reply->body, max_rows);
}

boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> download_dhan_scrip_master(
    Runtime& runtime, DhanEndpoints endpoints, std::size_t max_rows) {
  // The lambda captures by reference: endpoints and max_rows live in the coroutine's frame, so
  // this relies on the coroutine staying suspended until the job has ended.
  co_return co_await runtime.run_blocking([&]() -> Result<std::vector<InstrumentRecord>> {
    HttpClientOptions options;
    options.timeout_secs = 90;
    options.user_agent = kUserAgent;
    options.extra_ca_file = endpoints.extra_ca_file;
    auto client = HttpClient::create(std::move(options));
    if (!client) return std::move(client).take_error();
    return download_dhan_scrip_master_with(*client, endpoints.scrip_master_base, max_rows);
  });
}

}  // namespace tarvine
